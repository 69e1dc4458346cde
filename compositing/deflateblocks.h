#pragma once

#include <QByteArray>

// Raw deflate streams (RFC 1951) joined into one, as zlib's sync flush
// joins them: libdeflate compresses a buffer at a time and always ends with
// a final block, so a stream that others are to follow has its last block's
// final bit cleared and gets an empty stored block after it, which brings it
// to a byte boundary. The blocks themselves are not changed.

// Turns stream, a complete raw deflate stream, into one that another may
// follow. False, leaving stream alone, when it does not decode as deflate
// blocks ending within it.
bool openDeflateStream(QByteArray &stream);
