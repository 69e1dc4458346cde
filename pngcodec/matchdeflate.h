#pragma once

#include <QByteArray>

#include <cstddef>

// Raw deflate (RFC 1951) of filtered rows that takes only the long copies:
// those of at least six bytes, as zlib's strategy for filtered data does,
// each byte else coded as a literal with a Huffman code of its block. On
// photographs and fine shading the short copies a general match finder
// takes cost more bits than the literals they stand for; leaving them out
// gives zlib's smaller streams, and looking up six bytes at a time (not
// three, as zlib does) leaves next to nothing to try where nothing
// matches, so it takes a fraction of zlib's time.

// data's size bytes deflated into *out (replacing what it held, keeping its
// memory): a final stream when final, else one that another may follow.
// The historyBytes before data (the stream's bytes just before it, the
// last 32 KB of which its copies may reach into) are not coded. False when
// memory runs out.
bool deflateLongCopies(
    const unsigned char *data, size_t size, size_t historyBytes, bool final, QByteArray *out);
