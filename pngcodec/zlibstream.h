#pragma once

#include <QByteArray>

#include <cstddef>

// zlib at the settings libpng gives it, which the toolkit's writer keeps:
// level 6, the strategy for filtered rows (which drops the shortest
// matches), a 32 KB window or a smaller one for a small picture. Both
// replace what *out held, and are false when memory runs out or the input
// is too large for zlib's counts.

// The zlib stream (RFC 1950) that the toolkit's writer makes of a whole
// picture's filtered rows, byte for byte; single: a picture of one pixel,
// whose row libpng leaves unfiltered and deflates with zlib's default
// strategy.
bool toolkitZlibStream(const unsigned char *data, size_t size, bool single, QByteArray *out);

// A raw deflate stream (RFC 1951) of size bytes at data, with a 32 KB
// window: a final stream when final, else one that ends on a byte with an
// empty stored block, so that another stream may follow it. history: the
// historySize bytes the stream follows where it is decoded (what the
// streams before it decode to, its last 32 KB are enough), which its
// matches may then reach back into; none when the stream may follow others.
bool zlibDeflated(const unsigned char *data, size_t size, bool final, QByteArray *out,
    const unsigned char *history = nullptr, size_t historySize = 0);
