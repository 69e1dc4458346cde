#include "deflateblocks.h"

#include "deflateformat.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace deflateformat;

// The literal and length codes and the distance codes the format has.
constexpr int maxLiteralCodes = 286;
constexpr int maxDistanceCodes = 30;
// What a refill leaves in the buffer at least: a 64-bit word less the
// bits of a byte that may still be held.
constexpr int refillBits = 56;
static_assert(refillBits <= 64 - 7, "a refill takes whole bytes into 64 bits");

// Reads the stream's bits, least significant first, as deflate packs them.
class Bits
{
public:
    Bits(const unsigned char *data, size_t size) : data(data), size(size) {}

    // The next count bits (up to 24) without taking them; past the end, zeros.
    uint32_t peek(int count)
    {
        if (held < count)
            refill();
        return uint32_t(buffer & ((uint64_t(1) << count) - 1));
    }
    void skip(int count)
    {
        peek(count);
        buffer >>= count;
        held -= count;
        position += size_t(count);
    }
    uint32_t take(int count)
    {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    void toByteBoundary() { skip(int((8 - position % 8) % 8)); }
    size_t bitPosition() const { return position; }
    bool overrun() const { return position > size * 8; }

    // The walk's fast path: refilled once, then up to refillBits dropped
    // without another check.
    uint32_t low(int count) const { return uint32_t(buffer & ((uint64_t(1) << count) - 1)); }
    void drop(int count)
    {
        buffer >>= count;
        held -= count;
        position += size_t(count);
    }

    // At least refillBits held: eight bytes read at once where eight are
    // left (little-endian), a byte at a time near the end.
    void refill()
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        if (at + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + at, 8);
            buffer |= word << held;
            at += size_t(63 - held) / 8;
            held |= refillBits;
            return;
        }
#endif
        while (held <= refillBits) {
            const uint64_t byte = at < size ? data[at] : 0;
            buffer |= byte << held;
            held += 8;
            ++at;
        }
    }

    const unsigned char *data;
    size_t size;
    size_t at = 0;
    uint64_t buffer = 0;
    int held = 0;
    size_t position = 0;
};

// What a symbol asks of the walk.
enum Kind : uint32_t {
    Long = 0, // a code longer than the table's, decoded a bit at a time
    Plain = 1, // a literal, or a distance
    Length = 2, // a distance follows
    EndOfBlock = 3,
    Invalid = 4, // a symbol the format does not have
};

// A symbol's kind and extra bits, among literals and lengths, or distances.
Kind literalKind(int symbol, int *extra)
{
    *extra = symbol > 256 && symbol <= 285 ? lengthExtra[symbol - 257] : 0;
    return symbol < 256 ? Plain : symbol == 256 ? EndOfBlock : symbol <= 285 ? Length : Invalid;
}

Kind distanceKind(int symbol, int *extra)
{
    *extra = symbol <= 29 ? distanceExtra[symbol] : 0;
    return symbol <= 29 ? Plain : Invalid;
}

// A canonical Huffman code: a table indexed by the next fastBits bits for
// the codes that short (each entry the symbol and the code's length, 0 where
// a longer code starts), and the codes by length for the others.
class Code
{
public:
    // kindOf, when given, fills the walk's table too.
    // An incomplete code (some bit strings no code's) is refused, as zlib
    // refuses it, but for a single code of one bit among the literals or
    // the distances (lone is then true), and for no code at all.
    bool build(
        const uint8_t *lengths, int symbols, Kind (*kindOf)(int, int *) = nullptr, bool lone = true)
    {
        count.fill(0);
        for (int s = 0; s < symbols; ++s)
            ++count[lengths[s]];
        count[0] = 0;
        int left = 1, longest = 0;
        for (int bits = 1; bits <= maxCodeBits; ++bits) {
            left = 2 * left - count[bits];
            if (left < 0)
                return false; // more codes of this length than fit
            if (count[bits] != 0)
                longest = bits;
        }
        if (left > 0 && longest != 0 && !(lone && longest == 1))
            return false;
        std::array<uint32_t, maxCodeBits + 2> next {};
        std::array<int, maxCodeBits + 2> offset {};
        uint32_t code = 0;
        for (int bits = 1; bits <= maxCodeBits; ++bits) {
            code = (code + uint32_t(count[bits - 1])) << 1;
            next[bits] = code;
            offset[bits + 1] = offset[bits] + count[bits];
            if (code + uint32_t(count[bits]) > (1u << bits))
                return false; // more codes of this length than fit
        }
        kind = kindOf;
        sorted.resize(size_t(symbols));
        table.fill(0);
        skips.fill(Long);
        for (int s = 0; s < symbols; ++s) {
            const int bits = lengths[s];
            if (bits == 0)
                continue;
            sorted[size_t(offset[bits]++)] = uint16_t(s);
            const uint32_t c = next[bits]++;
            if (bits > fastBits)
                continue;
            const uint32_t reversed = reversedBits(c, bits);
            int extra = 0;
            const uint32_t k = kindOf ? kindOf(s, &extra) : Long;
            for (uint32_t i = reversed; i < table.size(); i += 1u << bits) {
                table[i] = uint32_t(s) << 8 | uint32_t(bits);
                skips[i] = k << 8 | uint32_t(bits + extra);
            }
        }
        return true;
    }

    // The walk's entry for the next bits: the symbol's kind, and how many
    // bits its code and extra bits take (24 at most); Long for a longer code.
    uint32_t skipEntry(const Bits &bits) const { return skips[bits.low(fastBits)]; }

    // The next symbol decoded a bit at a time (a code longer than the
    // table's), its extra bits taken: its kind.
    Kind slowSkip(Bits &bits) const
    {
        const int symbol = decode(bits);
        if (symbol < 0 || !kind)
            return Invalid;
        int extra = 0;
        const Kind k = kind(symbol, &extra);
        bits.skip(extra);
        return k;
    }
    // The next symbol, or -1 where no code is.
    int decode(Bits &bits) const
    {
        const uint32_t entry = table[bits.peek(fastBits)];
        if ((entry & 0xff) != 0) {
            bits.skip(int(entry & 0xff));
            return int(entry >> 8);
        }
        // A longer code: read it a bit at a time, as the format defines.
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= maxCodeBits; ++length) {
            code |= int(bits.take(1));
            const int n = count[length];
            if (code - n < first)
                return sorted[size_t(index) + size_t(code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -1;
    }

    static constexpr int fastBits = 11;

private:
    std::array<uint32_t, 1u << fastBits> table {};
    std::array<uint32_t, 1u << fastBits> skips {};
    Kind (*kind)(int, int *) = nullptr;
    std::array<int, maxCodeBits + 1> count {};
    std::vector<uint16_t> sorted;
};

// The fixed codes have 288 literals and lengths and 32 distances, of which
// the last two of each are no symbol: a stream that uses one is refused.
bool fixedCodes(Code *literals, Code *distances)
{
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    uint8_t distanceLengths[32];
    for (uint8_t &l : distanceLengths)
        l = 5;
    return literals->build(lengths, 288, literalKind)
        && distances->build(distanceLengths, 32, distanceKind);
}

bool dynamicCodes(Bits &bits, Code *literals, Code *distances)
{
    const int literalCount = int(bits.take(5)) + 257;
    const int distanceCount = int(bits.take(5)) + 1;
    const int lengthCodeCount = int(bits.take(4)) + 4;
    // The header can count up to 288 and 32; the format has 286 and 30.
    if (literalCount > maxLiteralCodes || distanceCount > maxDistanceCodes)
        return false;
    uint8_t lengthCodeLengths[19] = {};
    for (int i = 0; i < lengthCodeCount; ++i)
        lengthCodeLengths[codeLengthOrder[i]] = uint8_t(bits.take(3));
    Code lengthCode;
    if (!lengthCode.build(lengthCodeLengths, 19, nullptr, false))
        return false;
    uint8_t lengths[maxLiteralCodes + maxDistanceCodes] = {};
    for (int i = 0; i < literalCount + distanceCount;) {
        const int symbol = lengthCode.decode(bits);
        int repeat = 1;
        uint8_t value = 0;
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            value = uint8_t(symbol);
        } else if (symbol == 16) {
            if (i == 0)
                return false;
            value = lengths[i - 1];
            repeat = 3 + int(bits.take(2));
        } else {
            repeat = symbol == 17 ? 3 + int(bits.take(3)) : 11 + int(bits.take(7));
        }
        if (i + repeat > literalCount + distanceCount)
            return false;
        while (repeat-- > 0)
            lengths[i++] = value;
    }
    // A block must be able to end.
    return lengths[256] != 0 && literals->build(lengths, literalCount, literalKind)
        && distances->build(lengths + literalCount, distanceCount, distanceKind);
}

// Takes a Huffman block's symbols, up to and with its end: false where the
// stream holds a symbol the format does not have, or ends first. Refilled
// once a round, the buffer holds refillBits: literalsPerRefill literals of
// codes in the table, or a literal, a length and a distance from it, each
// with its extra bits.
constexpr int longestLengthExtra = 5, longestDistanceExtra = 13;
constexpr int literalsPerRefill = 4;
static_assert(literalsPerRefill * Code::fastBits <= refillBits, "literals from the table");
static_assert(
    Code::fastBits + (Code::fastBits + longestLengthExtra) + (Code::fastBits + longestDistanceExtra)
        <= refillBits,
    "a literal, a length and a distance from the tables, with their extra bits");
static_assert(Code::fastBits + longestDistanceExtra < 256, "a table entry's bits in a byte");

bool walkSymbols(Bits &bits, const Code &literals, const Code &distances)
{
    for (;;) {
        bits.refill();
        uint32_t entry = literals.skipEntry(bits);
        if ((entry >> 8) == Plain) {
            bits.drop(int(entry & 0xff));
            entry = literals.skipEntry(bits);
            if ((entry >> 8) == Plain) {
                // Literals on, as many as a refill holds: grain is mostly
                // literals.
                for (int n = 1; n < literalsPerRefill && (entry >> 8) == Plain; ++n) {
                    bits.drop(int(entry & 0xff));
                    entry = literals.skipEntry(bits);
                }
                if (bits.overrun())
                    return false;
                continue;
            }
        }
        Kind kind = Kind(entry >> 8);
        if (kind == Long)
            kind = literals.slowSkip(bits);
        else
            bits.drop(int(entry & 0xff));
        if (kind == Length) {
            const uint32_t distance = distances.skipEntry(bits);
            if ((distance >> 8) == Plain)
                bits.drop(int(distance & 0xff));
            else if ((distance >> 8) != Long || distances.slowSkip(bits) != Plain)
                return false;
        }
        if (kind == Invalid || bits.overrun())
            return false;
        if (kind == EndOfBlock)
            return true;
    }
}

// Walks the blocks of stream to its final one: where that block's header
// is and where the stream ends, in bits.
bool findFinalBlock(const unsigned char *stream, size_t size, size_t *finalHeader, size_t *end)
{
    Bits bits(stream, size);
    Code literals, distances;
    for (;;) {
        const size_t header = bits.bitPosition();
        const bool final = bits.take(1) != 0;
        const uint32_t type = bits.take(2);
        if (type == 0) {
            bits.toByteBoundary();
            const uint32_t length = bits.take(16);
            if ((length ^ bits.take(16)) != 0xffff)
                return false;
            for (uint32_t i = 0; i < length; ++i)
                bits.skip(8);
        } else {
            if (type == 3
                || !(type == 1 ? fixedCodes(&literals, &distances)
                               : dynamicCodes(bits, &literals, &distances)))
                return false;
            if (!walkSymbols(bits, literals, distances))
                return false;
        }
        if (bits.overrun())
            return false;
        if (final) {
            *finalHeader = header;
            *end = bits.bitPosition();
            return true;
        }
    }
}

} // namespace

bool isWellFormedDeflate(const unsigned char *stream, size_t size, size_t *bytes)
{
    size_t finalHeader = 0, end = 0;
    if (!findFinalBlock(stream, size, &finalHeader, &end))
        return false;
    *bytes = (end + 7) / 8;
    return true;
}

bool openDeflateStream(QByteArray &stream)
{
    size_t finalHeader = 0, end = 0;
    if (!findFinalBlock(reinterpret_cast<const unsigned char *>(stream.constData()),
            size_t(stream.size()), &finalHeader, &end))
        return false;
    // In place: the stream's own memory, kept by its array for the next.
    stream.resize(int((end + 7) / 8));
    char *bytes = stream.data();
    bytes[finalHeader / 8] = char(uchar(bytes[finalHeader / 8]) & ~(1u << (finalHeader % 8)));
    // The bits after the stream's end are zeros; so are the empty stored
    // block's three header bits (not final, stored), which then goes on to
    // the byte boundary: its lengths follow, 0 and its complement.
    if (end % 8 != 0)
        bytes[stream.size() - 1] = char(uchar(bytes[stream.size() - 1]) & ((1u << (end % 8)) - 1));
    if (end % 8 == 0 || end % 8 > 5)
        stream.append('\0'); // the three header bits need another byte
    stream.append("\x00\x00\xff\xff", 4);
    return true;
}
