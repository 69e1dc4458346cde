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

// How the earlier places of the bytes at a place are looked up.
enum class CopySearch {
    // Among those with the same first six bytes: where bytes repeat little
    // (a photograph's grain), they are few.
    BySix,
    // For a copy of eight bytes or more, among those with the same first
    // eight: where bytes repeat a lot (fine shading, noise of few levels),
    // those with the same six are many and those with the same eight far
    // fewer. Every place is then chained twice, which costs more where
    // either way they are few.
    ByEight,
};

// data's size bytes deflated into *out (replacing what it held, keeping its
// memory): a final stream when final, else one that another may follow.
// The historyBytes before data (the stream's bytes just before it, the
// last 32 KB of which its copies may reach into) are not coded. False when
// memory runs out.
bool deflateLongCopies(const unsigned char *data, size_t size, size_t historyBytes, bool final,
    CopySearch search, QByteArray *out);
