#include "deflateblocks.h"

#include "deflateformat.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace deflateformat;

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

    // The walk's fast path: refilled once, then up to 56 bits dropped
    // without another check.
    uint32_t low(int count) const { return uint32_t(buffer & ((uint64_t(1) << count) - 1)); }
    void drop(int count)
    {
        buffer >>= count;
        held -= count;
        position += size_t(count);
    }

    // At least 56 bits held: eight bytes read at once where eight are left
    // (little-endian), a byte at a time near the end.
    void refill()
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        if (at + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, data + at, 8);
            buffer |= word << held;
            at += size_t(63 - held) / 8;
            held |= 56;
            return;
        }
#endif
        while (held <= 56) {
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
    bool build(const uint8_t *lengths, int symbols, Kind (*kindOf)(int, int *) = nullptr)
    {
        count.fill(0);
        for (int s = 0; s < symbols; ++s)
            ++count[lengths[s]];
        count[0] = 0;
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

private:
    static constexpr int fastBits = 11;
    std::array<uint32_t, 1u << fastBits> table {};
    std::array<uint32_t, 1u << fastBits> skips {};
    Kind (*kind)(int, int *) = nullptr;
    std::array<int, maxCodeBits + 1> count {};
    std::vector<uint16_t> sorted;
};

bool fixedCodes(Code *literals, Code *distances)
{
    uint8_t lengths[288];
    for (int s = 0; s < 288; ++s)
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    uint8_t distanceLengths[30];
    for (uint8_t &l : distanceLengths)
        l = 5;
    return literals->build(lengths, 288, literalKind)
        && distances->build(distanceLengths, 30, distanceKind);
}

bool dynamicCodes(Bits &bits, Code *literals, Code *distances)
{
    const int literalCount = int(bits.take(5)) + 257;
    const int distanceCount = int(bits.take(5)) + 1;
    const int lengthCodeCount = int(bits.take(4)) + 4;
    uint8_t lengthCodeLengths[19] = {};
    for (int i = 0; i < lengthCodeCount; ++i)
        lengthCodeLengths[codeLengthOrder[i]] = uint8_t(bits.take(3));
    Code lengthCode;
    if (!lengthCode.build(lengthCodeLengths, 19))
        return false;
    uint8_t lengths[286 + 30] = {};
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
    return literals->build(lengths, literalCount, literalKind)
        && distances->build(lengths + literalCount, distanceCount, distanceKind);
}

// Takes a Huffman block's symbols, up to and with its end: false where the
// stream holds a symbol the format does not have, or ends first. Refilled
// once a round, the buffer holds 56 bits: two literals of codes in the
// table (22), or a literal, a length (16) and a distance (24) from it.
bool walkSymbols(Bits &bits, const Code &literals, const Code &distances)
{
    for (;;) {
        bits.refill();
        uint32_t entry = literals.skipEntry(bits);
        if ((entry >> 8) == Plain) {
            bits.drop(int(entry & 0xff));
            entry = literals.skipEntry(bits);
            if ((entry >> 8) == Plain) {
                bits.drop(int(entry & 0xff));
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
bool findFinalBlock(const QByteArray &stream, size_t *finalHeader, size_t *end)
{
    Bits bits(reinterpret_cast<const unsigned char *>(stream.constData()), size_t(stream.size()));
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

bool openDeflateStream(QByteArray &stream)
{
    size_t finalHeader = 0, end = 0;
    if (!findFinalBlock(stream, &finalHeader, &end))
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
