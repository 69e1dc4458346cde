#pragma once

#include "deflateformat.h"

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the project's deflate coders share: the bit writer, the Huffman
// codes of a block (limited to deflate's 15 bits), a dynamic block's header
// and the end of a stream that another may follow.
namespace deflatewriter {

// The bytes, the end of block and the 29 length codes (3 to 258 bytes).
constexpr int codeSymbols = 286;
constexpr int distanceSymbols = 30;
constexpr int endOfBlock = 256;
constexpr int longestCopy = 258;

// Writes bits least significant first, as deflate packs them, into memory
// known to be large enough (with eight bytes to spare).
class BitWriter
{
public:
    explicit BitWriter(unsigned char *out) : out(out) {}
    // Up to 56 bits may be put between two flushes.
    void put(uint64_t value, int count)
    {
        bits |= value << held;
        held += count;
    }
    void flush()
    {
        const uint64_t little = qToLittleEndian(bits);
        std::memcpy(out, &little, sizeof little);
        const int bytes = held / 8;
        out += bytes;
        held -= 8 * bytes;
        bits = bytes == 8 ? 0 : bits >> (8 * bytes);
    }
    // The bits held, ending at a byte boundary; the end of what was written.
    unsigned char *finish()
    {
        flush();
        if (held > 0) {
            *out++ = static_cast<unsigned char>(bits);
            held = 0;
            bits = 0;
        }
        return out;
    }

private:
    unsigned char *out;
    uint64_t bits = 0;
    int held = 0;
};

// Code lengths, at most limit bits, that code symbols occurring
// weights[i] times in the fewest bits. At least two symbols get a code, so
// that the code is complete, as every inflater accepts. count is at most
// codeSymbols.
void limitedCodeLengths(const uint32_t *weights, int count, int limit, uint8_t *lengths);

// The canonical codes for those lengths, bit-reversed as deflate sends them.
void canonicalCodes(const uint8_t *lengths, int count, uint32_t *codes);

// A dynamic block's header: whether it is the stream's last, then the code
// lengths of literalCount literals and lengths (257 to 286) and of
// distanceCount distances (1 to 30), one after the other in lengths, as
// the code length code's run-length symbols.
void writeDynamicHeader(
    BitWriter &writer, bool final, const uint8_t *lengths, int literalCount, int distanceCount);

// *out made ready for a stream of size bytes in at most blocks blocks:
// sized to the most it can take (fifteen bits a byte, under 512 bytes of
// header a block, the empty stored block and the writer's spare eight
// bytes), its memory kept from before. Its start, or null when that is too
// large or memory runs out.
unsigned char *startStream(size_t size, size_t blocks, QByteArray *out);

// Ends what writer wrote from start into *out: as it is when final, else
// with an empty stored block after it (the end of a stream that another
// may follow, as openDeflateStream() leaves one), and *out cut to its
// length.
void finishStream(BitWriter &writer, const unsigned char *start, bool final, QByteArray *out);

// The length code (0 for 257) of each length of a copy, 3 to 258.
struct LengthCodes
{
    uint8_t of[longestCopy + 1] = {};
    LengthCodes();
};
extern const LengthCodes lengthCodes;

// A copy's length, 3 to 258: its code among the literals' and lengths'
// (codes and lengths, 257 on), then its extra bits; 20 bits at most.
inline void putLength(BitWriter &writer, const uint32_t *codes, const uint8_t *lengths, int length)
{
    const int code = lengthCodes.of[length];
    writer.put(codes[257 + code], lengths[257 + code]);
    writer.put(
        uint64_t(length - deflateformat::lengthBase[code]), deflateformat::lengthExtra[code]);
}

// The distance code of each distance of a copy, 1 to 32768: codeOf().
struct DistanceCodes
{
    // Distances 1 to 256 one by one, then 257 on by 128.
    uint8_t near[256] = {};
    uint8_t far[256] = {};
    DistanceCodes();
    int codeOf(int distance) const
    {
        return distance <= 256 ? near[distance - 1] : far[(distance - 1) >> 7];
    }
};
extern const DistanceCodes distanceCodes;

} // namespace deflatewriter
