#include "literaldeflate.h"

#include "deflateformat.h"
#include "deflatewriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace deflateformat;
using namespace deflatewriter;

// Bytes a block: its own code follows the statistics of that stretch
// (rows filtered one way or another) and costs some 150 bytes of header.
constexpr size_t blockBytes = size_t(32) * 1024;

// data as deflate's symbols: each byte a literal, but for a run of one byte
// value four or more long (flat stretches, a row's filtered zeros), its
// first byte a literal and the rest copies at distance 1, 3 to 258 bytes
// each: literal(byte) and copy(length) called in order.
template<typename Literal, typename Copy>
void symbolsOf(const unsigned char *data, size_t size, Literal literal, Copy copy)
{
    const unsigned char *at = data, *end = data + size;
    while (at < end) {
        const unsigned char value = *at;
        if (end - at < 4 || at[1] != value || at[2] != value || at[3] != value) {
            literal(value);
            ++at;
            continue;
        }
        literal(value);
        const unsigned char *runEnd = ++at;
        while (runEnd < end && *runEnd == value)
            ++runEnd;
        // What is left under 3 bytes goes as literals.
        for (auto left = size_t(runEnd - at); left >= 3;) {
            const size_t length = std::min<size_t>(left, longestCopy);
            copy(int(length));
            left -= length;
            at += length;
        }
    }
}

// One block of dynamic codes: its header, every byte, the end of block.
void writeBlock(BitWriter &writer, const unsigned char *data, size_t size, bool final)
{
    uint32_t weights[codeSymbols] = {};
    symbolsOf(
        data, size, [&](unsigned char byte) { ++weights[byte]; },
        [&](int length) { ++weights[257 + lengthCodes.of[length]]; });
    weights[endOfBlock] = 1;
    int used = codeSymbols;
    while (used > 257 && weights[used - 1] == 0)
        --used;

    // The code's lengths, then the two distance codes' (distance 1 is code
    // 0; the format wants two codes, as zlib sends them, for a complete one).
    uint8_t lengths[codeSymbols + 2];
    limitedCodeLengths(weights, used, maxCodeBits, lengths);
    lengths[used] = lengths[used + 1] = 1;
    uint32_t codes[codeSymbols];
    canonicalCodes(lengths, used, codes);

    writeDynamicHeader(writer, final, lengths, used, 2);

    // Three literals (15 bits at most each) or one copy (its code, extra
    // bits and distance: 21 at most) between flushes.
    int pending = 0;
    symbolsOf(
        data, size,
        [&](unsigned char byte) {
            writer.put(codes[byte], lengths[byte]);
            if (++pending == 3) {
                writer.flush();
                pending = 0;
            }
        },
        [&](int length) {
            writer.flush();
            putLength(writer, codes, lengths, length);
            writer.put(0, 1); // distance code 0, distance 1
            writer.flush();
            pending = 0;
        });
    writer.flush();
    writer.put(codes[endOfBlock], lengths[endOfBlock]);
    writer.flush();
}

} // namespace

bool deflateLiterals(const unsigned char *data, size_t size, bool final, QByteArray *out)
{
    const size_t blocks = std::max<size_t>(1, (size + blockBytes - 1) / blockBytes);
    unsigned char *start = startStream(size, blocks, out);
    if (!start)
        return false;
    BitWriter writer(start);
    for (size_t at = 0, b = 0; b < blocks; ++b, at += blockBytes) {
        const size_t count = std::min(blockBytes, size - at);
        writeBlock(writer, data + at, count, final && b + 1 == blocks);
    }
    finishStream(writer, start, final, out);
    return true;
}
