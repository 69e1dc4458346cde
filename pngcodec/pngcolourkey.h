#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// 16-bit RGB PNGs can mark one colour transparent (a tRNS chunk). The
// toolkit's PNG reader decodes them into shifted stripes and uninitialised
// memory (Qt 5.15 and Qt 6.4 alike), so such a file is read without its tRNS
// chunk and the colour made transparent afterwards. (16-bit grey ones, with
// a key of one sample, it decodes right.)
struct ColourKey
{
    bool present = false;
    quint16 red = 0, green = 0, blue = 0;
};

// Whether the first bytes of a file (its signature and header, 33 bytes)
// announce a 16-bit RGB PNG, the kind whose colour key is read here.
bool mayHaveSixteenBitKey(const QByteArray &head);

// The picture size a PNG's header declares (from its first 24 bytes), or an
// invalid size when head holds no PNG header.
QSize pngDeclaredSize(const QByteArray &head);

// The same PNG without its tRNS chunk, and the colour it named, when png is
// a 16-bit RGB PNG with a well-formed one before its image data;
// otherwise png itself and no key.
QByteArray withoutColourKey(const QByteArray &png, ColourKey *key);

// The decoded picture with every pixel of exactly the key's colour fully
// transparent, as a 16-bit RGBA image; unchanged when there is no key.
QImage withColourKeyApplied(const QImage &image, const ColourKey &key);
