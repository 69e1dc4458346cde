#pragma once

// The encoder's inner entry points, for its tests and the bench: which
// encoder wrote a file, and the own coders' file where encodePng() would
// hand back the one with zlib's stream.

#include "pngencoder.h"

#include <QByteArray>

struct EncodedPng
{
    QByteArray bytes;
    PngEncoder writer = PngEncoder::Toolkit;
    // How many of the picture's rows the own encoder deflated for it, the
    // others taken from the streams it kept (trials not counted).
    int rowsDeflated = 0;
    // Whether the stream is zlib's at the toolkit's settings, which beat
    // the own coders' on this small picture.
    bool zlibStream = false;
};

// What encodePng() returns, and which encoder wrote it.
EncodedPng encodePngTelling(const QImage &picture, const CompositeRows &rows = CompositeRows());

// The own encoder's file for picture, its rows deflated by the own coders
// even where encodePng() takes zlib's stream (small pictures); empty for a picture the own encoder
// does not take (pngEncoderFor()) and when memory runs out.
QByteArray ownEncoderPng(const QImage &picture);
