#pragma once

#include <QByteArray>

// Raw deflate streams (RFC 1951) joined into one, as zlib's sync flush
// joins them: libdeflate compresses a buffer at a time and always ends with
// a final block, so a stream that others are to follow has its last block's
// final bit cleared and gets an empty stored block after it, which brings it
// to a byte boundary. The blocks themselves are not changed.

// Whether the size bytes at stream start with a raw deflate stream that
// zlib would inflate: every block of a type the format has, its codes
// complete and within the format's counts, no symbol the format lacks
// (libdeflate takes the fixed codes' 286 and 287, and headers counting 288
// literal or 32 distance codes, which zlib refuses). *bytes gets the
// stream's length, its last byte included.
bool isWellFormedDeflate(const unsigned char *stream, size_t size, size_t *bytes);

// Turns stream, a complete raw deflate stream, into one that another may
// follow. False, leaving stream alone, when it does not decode as deflate
// blocks ending within it.
bool openDeflateStream(QByteArray &stream);
