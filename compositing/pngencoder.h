#pragma once

#include <QByteArray>

class QImage;

// Which encoder makes a picture's PNG bytes.
enum class PngEncoder {
    // The project's own: libpng's row filters, deflate by libdeflate.
    Own,
    // The toolkit's writer at its default settings.
    Toolkit,
};

// The largest picture the own encoder takes: it holds the filtered rows and
// the compressed stream whole (libdeflate compresses one buffer at a time),
// about twice a picture's size besides the picture. Larger pictures, up to
// the picture budget's 128 million pixels, go to the toolkit's writer,
// which streams.
constexpr long long maxOwnEncoderPixels = 8LL * 1024 * 1024;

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

// The PNG file of picture that the toolkit's writer makes at its default
// settings, bar the compressed bytes: the same header
// (8-bit RGB for a picture without an alpha channel, RGBA for one with it),
// the same ancillary chunks with the same contents (resolution, text keys,
// colour space, offset), the same pixels once decoded. The own encoder's
// file where it is eligible (pngEncoderFor()), but for flat pictures (fills
// and smooth synthetic gradients, whose filtered rows are nearly all zeros)
// and small ones that zlib compresses better: those get the toolkit's file.
// The compressed bytes are mostly fewer (0.82 of the toolkit's for a run's
// composites on a noisy template, where the rows they share are deflated
// once at one of libdeflate's near-optimal levels), but some pictures come
// out larger: of 6,000 random pictures (noise, sparse alpha, noisy rows
// among flat ones, grain alike in the three channels, shading with noise of
// its own in each channel), 288 did, all but two of them noisy rows among
// flat ones, by 0.3 % on average and 1.2 % at most.
// Returns an empty array when the picture is null or cannot be encoded
// (out of memory).
QByteArray encodePng(const QImage &picture, const CompositeRows &rows = CompositeRows());
