#include "matchdeflate.h"

#include "deflateformat.h"
#include "deflatewriter.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

using namespace deflateformat;
using namespace deflatewriter;

// The shortest copy taken.
constexpr int shortestCopy = 6;
// How far back copies reach: deflate's window.
constexpr size_t window = size_t(32) * 1024;
// Six bytes hashed to 17 bits: with fewer, most places tried on a
// photograph's rows are other bytes of the same hash.
constexpr int hashBits = 17;
// Searched by eight bytes (CopySearch::ByEight), every place is also
// chained by its first longKey bytes, hashed to as many bits. A copy of
// longKey bytes or more starts with the same longKey bytes, so it is looked
// for among those places only; the places of the same six bytes are then
// tried only for a copy shorter than longKey.
constexpr int longKey = 8;
// Earlier places with the same bytes tried for each copy, at most (as many
// as zlib tries at the toolkit's level; where nothing repeats, they are
// few, each of them six bytes the same), a quarter of them to better a copy
// of goodLength already found; a copy this long is taken without looking
// further; one shorter than lazyLength is weighed against the copy from the
// next byte on. The last two as zlib's at that level.
constexpr int chainLength = 128;
constexpr int goodLength = 8;
constexpr int niceLength = 258;
constexpr int lazyLength = 16;
// Symbols a block: its own code follows the statistics of that stretch.
constexpr size_t blockSymbols = 16384;

// A symbol: a literal (0-255) or a copy, its length << 16 | its distance.
constexpr uint32_t copySymbol(int length, int distance)
{
    return uint32_t(length) << 16 | uint32_t(distance);
}
static_assert(copySymbol(3, 0) > 255, "a copy is told from a literal by its length");
static_assert(window <= 0xffff + 1, "a distance fits in a symbol's low 16 bits");

uint64_t load64(const unsigned char *at)
{
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return qFromLittleEndian(value);
}

uint32_t load32(const unsigned char *at)
{
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The hash of shortestCopy bytes at at (eight readable).
uint32_t hashAt(const unsigned char *at)
{
    static_assert(shortestCopy <= 8, "the bytes hashed are read at once");
    const uint64_t bytes = load64(at) << (64 - 8 * shortestCopy);
    return uint32_t((bytes * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
}

// The hash of longKey bytes at at.
uint32_t longHashAt(const unsigned char *at)
{
    static_assert(longKey == 8, "the bytes hashed are read at once");
    return uint32_t((load64(at) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
}

// How many bytes at a and b are the same, at most limit (both readable that
// far).
int commonLength(const unsigned char *a, const unsigned char *b, int limit)
{
    int length = 0;
    while (length + 8 <= limit) {
        const uint64_t differ = load64(a + length) ^ load64(b + length);
        if (differ)
            return length + int(qCountTrailingZeroBits(differ) / 8);
        length += 8;
    }
    while (length < limit && a[length] == b[length])
        ++length;
    return length;
}

// The bytes from base on, with the earlier places of each shortestCopy
// bytes chained, most recent first, and searched by eight bytes those of
// each longKey bytes too. Places are kept as offset + place, the offset
// moved past each stream's end, so that a new stream's search stops at
// every place of the streams before it without the tables being emptied
// (the longKey bytes' chains too, which a stream searched by six leaves as
// they were).
class CopyFinder
{
public:
    // Made once a thread; readied for a stream of end bytes, history
    // included.
    bool begin(int32_t end, CopySearch search)
    {
        byEight = search == CopySearch::ByEight;
        if (!head)
            head.reset(new (std::nothrow) int32_t[2 * headSize]);
        if (!chain)
            chain.reset(new (std::nothrow) int32_t[2 * window]);
        if (!head || !chain)
            return false;
        if (!filled || int64_t(offset) + end > std::numeric_limits<int32_t>::max()) {
            std::fill(head.get(), head.get() + 2 * headSize, -1);
            offset = 0;
            filled = true;
        }
        inserted = 0;
        return true;
    }
    // Past the stream just searched, of end bytes.
    void finish(int32_t end) { offset += end; }
    // Places from inserted up to end (exclusive) chained; hashable is how
    // far places may be hashed (eight bytes readable from each).
    void insertUpTo(const unsigned char *base, int32_t end, int32_t hashable)
    {
        // Counted in a local: a store into the tables might otherwise be
        // this object's count, read back from memory at every place.
        int32_t *const heads = head.get();
        int32_t *const longHeads = heads + headSize;
        int32_t *const links = chain.get();
        int32_t *const longLinks = links + window;
        const int32_t shift = offset;
        int32_t place = inserted;
        const bool twice = byEight;
        for (end = std::min(end, hashable); place < end; ++place) {
            const uint32_t hash = hashAt(base + place);
            const int32_t kept = shift + place;
            const size_t link = size_t(kept) & (window - 1);
            links[link] = heads[hash];
            heads[hash] = kept;
            if (twice) {
                const uint32_t longHash = longHashAt(base + place);
                longLinks[link] = longHeads[longHash];
                longHeads[longHash] = kept;
            }
        }
        inserted = place;
    }
    // The longest copy for the bytes at place, at most limit long and at
    // least longer than shorter; its length (0 for none) and *distance.
    int longest(
        const unsigned char *base, int32_t place, int limit, int shorter, int *distance) const
    {
        const unsigned char *at = base + place;
        const int32_t oldest = offset + (place > int32_t(window) ? place - int32_t(window) : 0);
        // No earlier place with the same first six bytes' hash: none with
        // the same longKey bytes either.
        const int32_t sameSix = head[hashAt(at)];
        if (sameSix < oldest)
            return 0;
        const int tries = shorter >= goodLength ? chainLength / 4 : chainLength;
        Search search { base, at, offset, place, oldest, limit, shorter, 0, distance };
        if (!byEight) {
            search.walk(sameSix, chain.get(), tries);
            return search.found;
        }
        if (limit >= longKey) {
            search.walk(head[headSize + longHashAt(at)], chain.get() + window, tries);
            // A copy of longKey bytes or more starts at one of the places
            // just tried (as far as the tries reach): only a shorter one is
            // left to look for, among the places of the same six bytes.
            if (search.found > 0 || shorter >= longKey - 1)
                return search.found;
        }
        search.limit = std::min(limit, longKey - 1);
        search.walk(sameSix, chain.get(), tries);
        return search.found;
    }
    int32_t inserted = 0;

private:
    // The longest copy found so far for the bytes at place, and its
    // distance.
    struct Search
    {
        const unsigned char *base, *at;
        int32_t offset, place, oldest;
        int limit, best, found;
        int *distance;
        // The places from candidate on, each followed by links, tries of
        // them at most.
        void walk(int32_t candidate, const int32_t *links, int tries);
    };
    static constexpr size_t headSize = size_t(1) << hashBits;
    // The heads, then the links, of the six bytes' chains, then of the
    // longKey bytes' ones.
    std::unique_ptr<int32_t[]> head, chain;
    int32_t offset = 0;
    bool filled = false;
    bool byEight = false;
};

inline void CopyFinder::Search::walk(int32_t candidate, const int32_t *links, int tries)
{
    static_assert(shortestCopy - 1 >= 3, "the four bytes up to best are at place or past it");
    // Kept in locals while walked: distance might otherwise point at them.
    int best = this->best;
    int found = this->found;
    int bestDistance = 0;
    for (; candidate >= oldest && tries > 0; --tries) {
        const unsigned char *earlier = base + (candidate - offset);
        // A copy longer than best has the same first bytes and the
        // same bytes up to best: four of each compared at once turn
        // away most places before their bytes are compared one word
        // at a time (other bytes of the same hash among them).
        if (load32(earlier + best - 3) == load32(at + best - 3) && load32(earlier) == load32(at)) {
            const int length = commonLength(earlier, at, limit);
            if (length > best) {
                best = length;
                found = length;
                bestDistance = int(place - (candidate - offset));
                if (length >= niceLength || length == limit)
                    break;
            }
        }
        candidate = links[size_t(candidate) & (window - 1)];
    }
    if (found > this->found)
        *distance = bestDistance;
    this->best = best;
    this->found = found;
}

// One block of dynamic codes from symbols: its header, each symbol, the end
// of block.
void writeBlock(BitWriter &writer, const uint32_t *symbols, size_t count, bool final)
{
    uint32_t weights[codeSymbols] = {}, distanceWeights[distanceSymbols] = {};
    for (size_t k = 0; k < count; ++k) {
        const uint32_t symbol = symbols[k];
        if (symbol < 256) {
            ++weights[symbol];
        } else {
            ++weights[257 + lengthCodes.of[symbol >> 16]];
            ++distanceWeights[distanceCodes.codeOf(int(symbol & 0xffff))];
        }
    }
    weights[endOfBlock] = 1;
    int used = codeSymbols;
    while (used > 257 && weights[used - 1] == 0)
        --used;
    int distancesUsed = distanceSymbols;
    while (distancesUsed > 2 && distanceWeights[distancesUsed - 1] == 0)
        --distancesUsed;

    uint8_t lengths[codeSymbols + distanceSymbols];
    uint8_t *distanceLengths = lengths + used;
    limitedCodeLengths(weights, used, maxCodeBits, lengths);
    limitedCodeLengths(distanceWeights, distancesUsed, maxCodeBits, distanceLengths);
    uint32_t codes[codeSymbols], distanceCodeBits[distanceSymbols];
    canonicalCodes(lengths, used, codes);
    canonicalCodes(distanceLengths, distancesUsed, distanceCodeBits);
    writeDynamicHeader(writer, final, lengths, used, distancesUsed);

    // Three literals (15 bits at most each) or one copy (15 + 5 bits of its
    // length, 15 + 13 of its distance) between flushes.
    static_assert(3 * maxCodeBits <= 56 && 2 * maxCodeBits + 5 + 13 <= 56,
        "what is put between two flushes fits the writer's 56 bits");
    int pending = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint32_t symbol = symbols[k];
        if (symbol < 256) {
            writer.put(codes[symbol], lengths[symbol]);
            if (++pending == 3) {
                writer.flush();
                pending = 0;
            }
            continue;
        }
        writer.flush();
        putLength(writer, codes, lengths, int(symbol >> 16));
        const int distance = int(symbol & 0xffff);
        const int distanceCode = distanceCodes.codeOf(distance);
        writer.put(distanceCodeBits[distanceCode], distanceLengths[distanceCode]);
        writer.put(uint64_t(distance - distanceBase[distanceCode]), distanceExtra[distanceCode]);
        writer.flush();
        pending = 0;
    }
    writer.flush();
    writer.put(codes[endOfBlock], lengths[endOfBlock]);
    writer.flush();
}

} // namespace

bool deflateLongCopies(const unsigned char *data, size_t size, size_t historyBytes, bool final,
    CopySearch search, QByteArray *out)
{
    historyBytes = std::min(historyBytes, window);
    if (size + historyBytes > size_t(std::numeric_limits<int32_t>::max()) / 2)
        return false;
    static thread_local CopyFinder finder;
    static thread_local std::unique_ptr<uint32_t[]> symbols;
    if (!symbols)
        symbols.reset(new (std::nothrow) uint32_t[blockSymbols]);
    const auto end = int32_t(historyBytes + size);
    if (!symbols || !finder.begin(end, search))
        return false;
    // A block holds at least a byte a symbol; a copy's bits are fewer than
    // its bytes' as literals.
    unsigned char *start = startStream(size, size / blockSymbols + 1, out);
    if (!start)
        return false;
    BitWriter writer(start);

    const unsigned char *base = data - historyBytes;
    // Eight bytes are read from each place hashed.
    const int32_t hashable = end >= 8 ? end - 7 : 0;
    finder.insertUpTo(base, int32_t(historyBytes), hashable);
    size_t count = 0;
    const auto add = [&](uint32_t symbol) {
        symbols[count++] = symbol;
        if (count == blockSymbols) {
            writeBlock(writer, symbols.get(), count, false);
            count = 0;
        }
    };
    auto place = int32_t(historyBytes);
    while (place < end) {
        int limit = int(std::min<int32_t>(longestCopy, end - place));
        int distance = 0;
        int length = 0;
        if (place < hashable && limit >= shortestCopy) {
            finder.insertUpTo(base, place, hashable);
            length = finder.longest(base, place, limit, shortestCopy - 1, &distance);
            // A longer copy from the next byte on: this byte a literal.
            while (length > 0 && length < lazyLength && place + 1 < hashable && limit > length) {
                finder.insertUpTo(base, place + 1, hashable);
                int nextDistance = 0;
                const int nextLimit = int(std::min<int32_t>(longestCopy, end - place - 1));
                const int next = finder.longest(base, place + 1, nextLimit, length, &nextDistance);
                if (next == 0)
                    break;
                add(base[place]);
                ++place;
                limit = nextLimit;
                length = next;
                distance = nextDistance;
            }
        }
        if (length == 0) {
            add(base[place]);
            ++place;
            continue;
        }
        add(copySymbol(length, distance));
        place += length;
    }
    finder.finish(end);
    writeBlock(writer, symbols.get(), count, final);
    finishStream(writer, start, final, out);
    return true;
}
