#include "deflatewriter.h"

#include "deflateformat.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace deflatewriter {

using namespace deflateformat;

namespace {

constexpr int maxLengthCodeBits = 7;

// Code lengths of at most limit bits for symbols occurring weights[i]
// times, two of them at least, that code them in the fewest bits
// (package-merge): for the rare blocks whose Huffman code is too long.
void packageMergeLengths(const uint32_t *weights, int count, int limit, uint8_t *lengths)
{
    std::vector<int> leaves;
    for (int i = 0; i < count; ++i) {
        if (weights[i])
            leaves.push_back(i);
    }
    std::stable_sort(
        leaves.begin(), leaves.end(), [&](int a, int b) { return weights[a] < weights[b]; });

    // Items are leaves (symbol >= 0) or packages of two earlier items.
    struct Item
    {
        uint64_t weight;
        int symbol, first, second;
    };
    std::vector<Item> items;
    std::vector<int> list, packages, merged;
    for (int leaf : leaves) {
        list.push_back(int(items.size()));
        items.push_back({ weights[leaf], leaf, -1, -1 });
    }
    // The leaves are the first items, lightest first.
    const size_t leafCount = list.size();
    for (int level = 1; level < limit; ++level) {
        packages.clear();
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            packages.push_back(int(items.size()));
            items.push_back({ items[size_t(list[i])].weight + items[size_t(list[i + 1])].weight, -1,
                list[i], list[i + 1] });
        }
        merged.clear();
        size_t l = 0, p = 0;
        while (l < leafCount || p < packages.size()) {
            if (p == packages.size()
                || (l < leafCount && items[l].weight <= items[size_t(packages[p])].weight))
                merged.push_back(int(l++));
            else
                merged.push_back(packages[p++]);
        }
        list.swap(merged);
    }
    std::fill(lengths, lengths + count, uint8_t(0));
    // Each leaf's length is how often it appears among the first
    // 2 * leaves - 2 items of the last list.
    std::vector<int> pending(list.begin(), list.begin() + std::ptrdiff_t(2 * leafCount - 2));
    while (!pending.empty()) {
        const Item &item = items[size_t(pending.back())];
        pending.pop_back();
        if (item.symbol >= 0) {
            ++lengths[item.symbol];
        } else {
            pending.push_back(item.first);
            pending.push_back(item.second);
        }
    }
}

// The Huffman code's lengths for weights sorted ascending, in place, each
// weight replaced by its symbol's length (Moffat and Katajainen's in-place
// method); n is 2 at least.
void huffmanLengthsInPlace(uint32_t *a, int n)
{
    a[0] += a[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        // Each internal node takes the two lightest of the leaves left and
        // the nodes made, and the nodes point to their parents.
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = uint32_t(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = uint32_t(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        a[next] = a[a[next]] + 1;
    // Leaves are hung where internal nodes leave room, depth by depth.
    int available = 1, used = 0, depth = 0, internal = n - 2, next = n - 1;
    while (available > 0) {
        while (internal >= 0 && int(a[internal]) == depth) {
            ++used;
            --internal;
        }
        while (available > used) {
            a[next--] = uint32_t(depth);
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// The code lengths of the literals and copies and of the distances as the
// run-length symbols of the code length code: 0-15 a length, 16 the last one 3-6 times more,
// 17 and 18 zeros, 3-10 and 11-138 of them; extras the symbols' extra bits.
struct LengthRuns
{
    // A symbol at most for each length (286 literals and lengths, 30
    // distances): held in place, a block's code costs no allocation.
    std::array<uint8_t, 286 + 30> symbols {}, extras {};
    size_t count = 0;
    void add(int symbol, int extra = 0)
    {
        symbols[count] = uint8_t(symbol);
        extras[count] = uint8_t(extra);
        ++count;
    }
};

LengthRuns lengthRuns(const uint8_t *lengths, int count)
{
    LengthRuns runs;
    for (int i = 0; i < count;) {
        const uint8_t length = lengths[i];
        int run = 1;
        while (i + run < count && lengths[i + run] == length)
            ++run;
        i += run;
        if (length == 0) {
            while (run >= 11) {
                const int n = std::min(run, 138);
                runs.add(18, n - 11);
                run -= n;
            }
            if (run >= 3) {
                runs.add(17, run - 3);
                run = 0;
            }
        } else {
            runs.add(length);
            --run;
            while (run >= 3) {
                const int n = std::min(run, 6);
                runs.add(16, n - 3);
                run -= n;
            }
        }
        for (; run > 0; --run)
            runs.add(length);
    }
    return runs;
}

} // namespace

void limitedCodeLengths(const uint32_t *givenWeights, int count, int limit, uint8_t *lengths)
{
    uint32_t weights[codeSymbols];
    std::copy(givenWeights, givenWeights + count, weights);
    int used = int(std::count_if(weights, weights + count, [](uint32_t w) { return w != 0; }));
    for (int i = 0; i < count && used < 2; ++i) {
        if (weights[i] == 0) {
            weights[i] = 1;
            ++used;
        }
    }
    // Sorted by weight, then symbol: one key each.
    uint64_t keys[codeSymbols];
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (weights[i])
            keys[n++] = uint64_t(weights[i]) << 16 | uint64_t(i);
    }
    std::sort(keys, keys + n);
    uint32_t sorted[codeSymbols] = {};
    for (int i = 0; i < n; ++i)
        sorted[i] = uint32_t(keys[i] >> 16);
    huffmanLengthsInPlace(sorted, n);
    if (int(sorted[0]) > limit) {
        packageMergeLengths(weights, count, limit, lengths);
        return;
    }
    std::fill(lengths, lengths + count, uint8_t(0));
    for (int i = 0; i < n; ++i)
        lengths[keys[i] & 0xffff] = uint8_t(sorted[i]);
}

void canonicalCodes(const uint8_t *lengths, int count, uint32_t *codes)
{
    int perLength[maxCodeBits + 1] = {};
    for (int i = 0; i < count; ++i)
        ++perLength[lengths[i]];
    perLength[0] = 0;
    uint32_t next[maxCodeBits + 1] = {};
    uint32_t code = 0;
    for (int bits = 1; bits <= maxCodeBits; ++bits) {
        code = (code + uint32_t(perLength[bits - 1])) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < count; ++i)
        codes[i] = lengths[i] ? reversedBits(next[lengths[i]]++, lengths[i]) : 0;
}

void writeDynamicHeader(
    BitWriter &writer, bool final, const uint8_t *lengths, int literalCount, int distanceCount)
{
    const LengthRuns runs = lengthRuns(lengths, literalCount + distanceCount);
    uint32_t runWeights[19] = {};
    for (size_t k = 0; k < runs.count; ++k)
        ++runWeights[runs.symbols[k]];
    uint8_t runLengths[19];
    limitedCodeLengths(runWeights, 19, maxLengthCodeBits, runLengths);
    uint32_t runCodes[19];
    canonicalCodes(runLengths, 19, runCodes);
    int sent = 19;
    while (sent > 4 && runLengths[codeLengthOrder[sent - 1]] == 0)
        --sent;

    writer.put(final ? 1 : 0, 1);
    writer.put(2, 2); // dynamic codes
    writer.put(uint64_t(literalCount - 257), 5);
    writer.put(uint64_t(distanceCount - 1), 5);
    writer.put(uint64_t(sent - 4), 4);
    writer.flush();
    for (int k = 0; k < sent; ++k) {
        writer.put(runLengths[codeLengthOrder[k]], 3);
        writer.flush();
    }
    static constexpr int extraBits[19]
        = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7 };
    for (size_t k = 0; k < runs.count; ++k) {
        const int symbol = runs.symbols[k];
        writer.put(runCodes[symbol], runLengths[symbol]);
        writer.put(runs.extras[k], extraBits[symbol]);
        writer.flush();
    }
}

unsigned char *startStream(size_t size, size_t blocks, QByteArray *out)
{
    const size_t bound = size / 8 * 15 + 15 + blocks * 512 + 16;
    if (bound > size_t(std::numeric_limits<int>::max()))
        return nullptr;
    out->resize(0);
    out->reserve(int(bound));
    out->resize(int(bound));
    if (out->size() != int(bound))
        return nullptr;
    return reinterpret_cast<unsigned char *>(out->data());
}

void finishStream(BitWriter &writer, const unsigned char *start, bool final, QByteArray *out)
{
    if (!final) {
        // An empty stored block, not final: three bits, then to the byte
        // boundary, its length 0 and the length's complement.
        writer.put(0, 3);
        unsigned char *end = writer.finish();
        const unsigned char empty[4] = { 0x00, 0x00, 0xff, 0xff };
        std::memcpy(end, empty, sizeof empty);
        out->resize(int(end + sizeof empty - start));
    } else {
        out->resize(int(writer.finish() - start));
    }
}

LengthCodes::LengthCodes()
{
    for (int code = 0; code < 29; ++code) {
        const int last = code == 28 ? longestCopy : lengthBase[code + 1] - 1;
        for (int length = lengthBase[code]; length <= last; ++length)
            of[length] = uint8_t(code);
    }
    of[longestCopy] = 28; // 258 has a code of its own, not 284's last
}
const LengthCodes lengthCodes;

DistanceCodes::DistanceCodes()
{
    int base = 1;
    for (int code = 0; code < distanceSymbols; ++code) {
        const int last = base + (1 << distanceExtra[code]) - 1;
        for (int distance = base; distance <= last; ++distance) {
            if (distance <= 256)
                near[distance - 1] = uint8_t(code);
            else
                far[(distance - 1) >> 7] = uint8_t(code);
        }
        base = last + 1;
    }
}
const DistanceCodes distanceCodes;

} // namespace deflatewriter
