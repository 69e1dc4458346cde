#pragma once

#include <cstdint>

// What RFC 1951 fixes, for the code that reads deflate streams
// (deflateblocks.cpp) and the code that writes them (literaldeflate.cpp).
namespace deflateformat {

// The longest Huffman code of the literals, lengths and distances.
constexpr int maxCodeBits = 15;
// The first length and the extra bits of each length code, 257 on.
constexpr int lengthBase[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
    51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr int lengthExtra[29]
    = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
// The first distance of each distance code, and its extra bits.
constexpr int distanceBase[30] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
    385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr int distanceExtra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
    9, 10, 10, 11, 11, 12, 12, 13, 13 };
// The order in which a dynamic block sends its code length code's lengths.
constexpr int codeLengthOrder[19]
    = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

// code's low bits in the other order: Huffman codes go into the stream
// most significant bit first, everything else least significant first.
inline uint32_t reversedBits(uint32_t code, int bits)
{
    uint32_t reversed = 0;
    for (int i = 0; i < bits; ++i, code >>= 1)
        reversed = (reversed << 1) | (code & 1);
    return reversed;
}

} // namespace deflateformat
