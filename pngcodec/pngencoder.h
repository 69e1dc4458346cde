#pragma once

#include <QByteArray>

class QImage;

// Which encoder makes a picture's PNG bytes.
enum class PngEncoder {
    // The project's own: libpng's row filters (or none, where a band's
    // rows deflate clearly smaller unfiltered), deflate by its own coders
    // and libdeflate.
    Own,
    // The toolkit's writer at its default settings.
    Toolkit,
};

// The largest picture the own encoder takes: the picture budget. It
// filters and deflates a band of rows at a time, joining the bands'
// streams, so its working memory is a band's besides the file it makes.
constexpr long long maxOwnEncoderPixels = 128LL * 1000 * 1000;

// Own for an 8-bit RGB or RGBA picture (the formats a composite has) of at
// most maxOwnEncoderPixels; Toolkit for any other format (grey, indexed,
// 16 bits a channel) and for a larger picture.
PngEncoder pngEncoderFor(const QImage &picture);

// What a run knows of a composite it encodes: the rows its wheel was drawn
// on, wheelTop .. wheelBottom - 1 (the others are the template's own, the
// same on the run's other composites), and whether more composites follow.
// The own encoder deflates the rows a run's composites share once, and
// reuses them wherever the next composite's rows are the same bytes (it
// checks each time). Told nothing, it finds those rows by comparing a
// composite with the one before, so they are first kept for the second;
// told where they are, and that more composites follow, it keeps them from
// the first, which saves deflating the first composite's rows twice. The
// file is the same picture either way, whatever it is told.
struct CompositeRows
{
    int wheelTop = 0;
    int wheelBottom = 0;
    bool moreFollow = false;
};

// The bound tst_encoderbound measures: a file of at most 1 % more bytes
// than the toolkit's for the same pixels. A picture of at most 128 KiB of
// filtered rows is never larger than the toolkit's file at all.
constexpr bool withinEncoderBound(long long ownBytes, long long toolkitBytes)
{
    return ownBytes <= toolkitBytes + toolkitBytes / 100;
}

// The PNG file of picture that the toolkit's writer makes at its default
// settings, bar the compressed bytes: the same header
// (8-bit RGB for a picture without an alpha channel, RGBA for one with it),
// the same ancillary chunks with the same contents (resolution, text keys,
// colour space, offset), the same pixels once decoded. The own encoder's
// file where it is eligible (pngEncoderFor()): each band of rows filtered
// as libpng filters them, or left unfiltered where that deflates clearly
// smaller (a few colours dithered), and deflated
// by the coder that does better on its own bytes (libdeflate, the
// literals, or the literals and long copies only, as zlib's strategy for
// filtered rows takes them), and for a small picture zlib's stream at the
// toolkit's settings where that is smaller. The file is within
// withinEncoderBound() of the toolkit's (tst_encoderbound measures it on
// randomized runs).
// Returns an empty array when the picture is null or cannot be encoded
// (out of memory).
QByteArray encodePng(const QImage &picture, const CompositeRows &rows = CompositeRows());
