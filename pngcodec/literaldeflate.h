#pragma once

#include <QByteArray>

#include <cstddef>

// Raw deflate (RFC 1951) without a search for matches: every byte coded
// with a Huffman code of its block, but for runs of one byte value, copied
// at distance 1 (as zlib's run-length strategy does). On grain whose
// channels differ (photographs, textures) a match finder finds next to
// nothing further back, and this is as small as its streams for a fraction
// of the time, flat stretches included. Since the coder knows where its
// last bit went, a stream that others are to follow ends as an opened one
// does (openDeflateStream()), with no decoding to find it.

// data's size bytes deflated into *out (replacing what it held, keeping its
// memory): a final stream when final, else one that another may follow.
// False when memory runs out.
bool deflateLiterals(const unsigned char *data, size_t size, bool final, QByteArray *out);
