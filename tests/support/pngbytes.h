#pragma once

#include <QByteArray>
#include <QVector>

#include <functional>

// Hand-made PNG files, for the kinds the toolkit's writer does not make
// (16-bit, palette with transparency, grey with alpha, interlaced) and for
// damaged ones.
struct PngLayout
{
    int width = 8;
    int height = 8;
    int bitDepth = 8; // 1, 2, 4 (grey and palette), 8 or 16
    int colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    // Rows filtered in turn by each of the five filters, Paeth on three
    // rows running (None, Sub, Up, Average, Paeth, Paeth, Paeth), else all
    // unfiltered; not for interlaced files.
    bool filtered = false;
};

// Each sample of pixel (x, y), in the order of the colour type (palette:
// one index). Samples are 0..255, or 0..65535 at 16 bits.
using PngPixels = std::function<QVector<int>(int x, int y)>;

// palette: RGB triplets; alphas: tRNS entries for those colours (may be short).
QByteArray encodePng(const PngLayout &layout, const PngPixels &pixels,
    const QVector<int> &palette = QVector<int>(), const QVector<int> &alphas = QVector<int>());

// The CRC-32 a PNG chunk carries over its type and data.
quint32 pngCrc(const char *bytes, int size);

// One chunk, with its length and CRC.
QByteArray pngChunk(const char type[4], const QByteArray &data);
QByteArray pngHeader(quint32 width, quint32 height, int bitDepth, int colourType, bool interlaced);
// The offset of the first chunk of that type in png, or -1.
int findChunk(const QByteArray &png, const char type[4]);
