// Raw deflate streams joined as the encoder joins a composite's rows: the
// first opened for another to follow, one zlib stream of both in the end;
// and the own coders (of literals, and of literals and long copies), whose
// streams are made to be joined.

#include "deflateblocks.h"
#include "fixtures.h"
#include "literaldeflate.h"
#include "matchdeflate.h"
#include "pngfilters.h"
#include "zlibstream.h"

#include <QTest>

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// What libdeflate (levels 1 to 12) or zlib (through the toolkit's
// qCompress(), -1 for its level 0: stored blocks; -9 for its level 9)
// makes of data, raw, without the zlib wrapper; empty if it fails.
QByteArray deflated(const QByteArray &data, int maker)
{
    if (maker < 0) {
        const QByteArray zlib = qCompress(data, maker == -1 ? 0 : 9);
        // qCompress()'s length, then the zlib header and, last, its Adler-32.
        return zlib.size() < 10 ? QByteArray() : zlib.mid(6, zlib.size() - 10);
    }
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor(
        libdeflate_alloc_compressor(maker), libdeflate_free_compressor);
    if (!compressor)
        return QByteArray();
    QByteArray out(int(libdeflate_deflate_compress_bound(compressor.get(), size_t(data.size()))),
        Qt::Uninitialized);
    const size_t made = libdeflate_deflate_compress(
        compressor.get(), data.constData(), size_t(data.size()), out.data(), size_t(out.size()));
    out.resize(int(made));
    return out;
}

// Raw deflate bits as the format packs them: fields least significant bit
// first, Huffman codes most significant first.
class DeflateBits
{
public:
    void put(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1);
    }
    void code(quint32 value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    QByteArray bytes() const { return out; }

private:
    void bit(quint32 b)
    {
        if (used % 8 == 0)
            out.append('\0');
        out[out.size() - 1] = char(uchar(out.at(out.size() - 1)) | (b << (used % 8)));
        ++used;
    }
    QByteArray out;
    int used = 0;
};

// A final block of the fixed codes: 'A', then a copy of length symbol
// lengthSymbol at distance code distanceCode, then the end of the block.
QByteArray fixedBlock(int lengthSymbol, int distanceCode)
{
    DeflateBits bits;
    bits.put(1, 1); // final
    bits.put(1, 2); // fixed codes
    bits.code(0x30 + 'A', 8); // literals 0-143: 8 bits from 0x30
    if (lengthSymbol < 280)
        bits.code(quint32(lengthSymbol - 256), 7);
    else
        bits.code(quint32(0xc0 + lengthSymbol - 280), 8);
    bits.code(quint32(distanceCode), 5);
    bits.code(0, 7); // end of block
    return bits.bytes();
}

// A dynamic block's header counting literalCount and distanceCount codes
// (each 257 or 1, or 11 more at least), then their lengths: the literals'
// code for 0 one bit long and that for the end of the block endBits long
// (complete when 1), one distance code; then 0 and the end of the block.
QByteArray dynamicBlock(int literalCount, int distanceCount, int endBits)
{
    DeflateBits bits;
    bits.put(1, 1);
    bits.put(2, 2); // dynamic codes
    bits.put(quint32(literalCount - 257), 5);
    bits.put(quint32(distanceCount - 1), 5);
    bits.put(18 - 4, 4); // code length codes sent, to that of 1
    // In the format's order (16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1):
    // 18 one bit (code 0), 2 and 1 two bits (codes 10 and 11).
    const int order[18] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1 };
    for (int symbol : order)
        bits.put(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    const auto length = [&bits](int value) { bits.code(value == 1 ? 2 : 3, 2); };
    const auto zeros = [&bits](int count) {
        for (; count > 0; count -= std::min(count, 138)) {
            bits.code(0, 1);
            bits.put(quint32(std::min(count, 138) - 11), 7);
        }
    };
    length(1); // literal 0
    zeros(255); // literals 1 .. 255
    length(endBits); // the end of the block
    zeros(literalCount - 257); // counted, never used (at least 11)
    length(1); // the one distance code
    zeros(distanceCount - 1);
    // 0, then the end of the block.
    bits.code(0, 1);
    bits.code(endBits == 1 ? 1 : 2, endBits);
    return bits.bytes();
}

// first and second joined into one zlib stream and inflated; a null array
// where it does not inflate to exactly expected's length.
QByteArray inflatedJoin(
    const QByteArray &first, const QByteArray &second, const QByteArray &expected)
{
    const quint32 adler = libdeflate_adler32(1, expected.constData(), size_t(expected.size()));
    QByteArray zlib("\x78\x9c", 2);
    zlib += first + second;
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib.append(char(adler >> shift));
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    QByteArray out(expected.size(), Qt::Uninitialized);
    size_t inflated = 0;
    if (!inflater
        || libdeflate_zlib_decompress(inflater.get(), zlib.constData(), size_t(zlib.size()),
               out.data(), size_t(out.size()), &inflated)
            != LIBDEFLATE_SUCCESS
        || inflated != size_t(expected.size()))
        return QByteArray();
    return out;
}

// Phrases repeated with small changes: matches of every length and distance.
QByteArray repeats(int count)
{
    QByteArray text;
    for (int i = 0; text.size() < count; ++i)
        text += "jante " + QByteArray::number(i % 97) + (i % 7 ? " alu " : " acier ")
            + QByteArray(i % 13, char('a' + i % 26));
    return text.left(count);
}

// Noise repeated, a byte changed every 240: matches of 227 to 257 bytes, the
// longest lengths' code with the most extra bits.
QByteArray longMatches(int count)
{
    const QByteArray noise = randomBytes(17 * 240, 8);
    QByteArray bytes;
    while (bytes.size() < count)
        bytes += noise;
    // Changed otherwise in each repetition: no match runs past it.
    for (int i = 0; i < bytes.size(); i += 240)
        bytes[i] = char(bytes.at(i) ^ (1 + i / noise.size() % 255));
    return bytes.left(count);
}

// Mostly zeros, now and then a random byte: the literals' codes run long.
QByteArray skewed(int count)
{
    QByteArray bytes(count, '\0');
    const QByteArray random = randomBytes(count / 50, 9);
    for (int i = 0; i < random.size(); ++i)
        bytes[i * 50 + i % 7] = random.at(i);
    return bytes;
}

// Noise of a few levels: the same six bytes come back every few hundred,
// most of them followed by other bytes.
QByteArray fewLevels(int count, int levels, quint32 seed)
{
    QByteArray bytes = randomBytes(count, seed);
    for (char &byte : bytes)
        byte = char(uchar(byte) % levels);
    return bytes;
}

// Noise, then pieces of it of seven bytes, each followed by three bytes of
// other noise: copies of seven bytes and next to none longer. The history
// and the bytes after it.
std::pair<QByteArray, QByteArray> sevenByteCopies()
{
    const QByteArray history = randomBytes(20000, 29), other = randomBytes(3000, 30);
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data += history.mid(i * 7919 % (history.size() - 7), 7) + other.mid(3 * i, 3);
    return { history, data };
}

// Small differences around zero, each channel its own, as row filters
// leave of grain: the bytes' codes are of many lengths.
QByteArray grain(int count)
{
    const QByteArray random = randomBytes(count, 10);
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const int r = uchar(random.at(i));
        // Roughly bell-shaped: the sum of two small uniform values, centred.
        bytes[i] = char((r % 16) + (r / 16) - 15 + 3 * (i % 3));
    }
    return bytes;
}

// Nineteen byte values occurring 1, 1, 3, 5, 9, 15, ... times (each the two
// before it and one more, 5167 the most), shuffled: the Huffman code
// without a limit would need 18 bits and more.
QByteArray fibonacciCounts()
{
    QByteArray bytes;
    int a = 1, b = 1;
    for (int value = 0; value < 19; ++value) {
        bytes += QByteArray(a, char(value * 7));
        const int next = a + b + 1;
        a = b;
        b = next;
    }
    const QByteArray random = randomBytes(bytes.size(), 11);
    char *shuffled = bytes.data();
    for (int i = bytes.size() - 1; i > 0; --i) {
        const auto pick = uchar(random.at(i)) * 257u + uchar(random.at(i - 1));
        std::swap(shuffled[i], shuffled[int(pick % unsigned(i + 1))]);
    }
    return bytes;
}

// Runs of one value, 1 to 300 bytes long and longer, each after a random
// byte: copies of every length, and what is left of a run beyond 258.
QByteArray runsOfEveryLength()
{
    const QByteArray random = randomBytes(400, 13);
    QByteArray bytes;
    for (int length = 1; length <= 300; ++length)
        bytes += random.at(length) + QByteArray(length, char(length % 5));
    for (int length : { 516, 517, 518, 519, 5000 })
        bytes += random.at(length % 400) + QByteArray(length, '\0');
    return bytes;
}

// The bits data's bytes need at least, each coded on its own with the
// code that suits the whole of data (their Shannon entropy).
double entropyBits(const QByteArray &data)
{
    double counts[256] = {};
    for (char c : data)
        ++counts[uchar(c)];
    double bits = 0;
    for (double count : counts) {
        if (count > 0)
            bits -= count * std::log2(count / data.size());
    }
    return bits;
}

// data deflated as literals, final or open; empty if that fails.
QByteArray literals(const QByteArray &data, bool final)
{
    QByteArray out;
    if (!deflateLiterals(reinterpret_cast<const unsigned char *>(data.constData()),
            size_t(data.size()), final, &out))
        return QByteArray();
    return out;
}

// The raw stream inflated by zlib (the toolkit's qUncompress()), which is
// stricter than libdeflate about codes; null unless exactly expected's length.
QByteArray zlibInflated(const QByteArray &raw, const QByteArray &expected)
{
    const auto size = quint32(expected.size());
    const quint32 adler = libdeflate_adler32(1, expected.constData(), size_t(expected.size()));
    QByteArray zlib;
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib.append(char(size >> shift));
    zlib += QByteArray("\x78\x9c", 2) + raw;
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib.append(char(adler >> shift));
    const QByteArray out = qUncompress(zlib);
    return out.size() == expected.size() ? out : QByteArray();
}

// data deflated by the coder of long copies, final or open, following
// history; empty if that fails.
QByteArray longCopies(
    const QByteArray &data, bool final, CopySearch search, const QByteArray &history = QByteArray())
{
    const QByteArray both = history + data;
    const auto *start = reinterpret_cast<const unsigned char *>(both.constData());
    QByteArray out;
    if (!deflateLongCopies(start + history.size(), size_t(data.size()), size_t(history.size()),
            final, search, &out))
        return QByteArray();
    return out;
}

// history deflated by libdeflate and opened, for a stream to follow it; empty
// for no history.
QByteArray openedHistory(const QByteArray &history)
{
    QByteArray stream = history.isEmpty() ? QByteArray() : deflated(history, 1);
    if (!stream.isEmpty() && !openDeflateStream(stream))
        return QByteArray();
    return stream;
}

// An RGB photograph's rows as the encoder gives them to the coders: a
// smooth scene with grain of amplitude up to grain in each channel,
// filtered as libpng filters them.
QByteArray filteredPhotograph(int width, int height, int grain, quint32 seed)
{
    const QByteArray random = randomBytes(width * height * 3, seed);
    const size_t rowBytes = size_t(width) * 3;
    PngRowFilter filter(rowBytes, 3);
    QByteArray rows(height * int(1 + rowBytes), Qt::Uninitialized);
    QByteArray row(int(rowBytes), Qt::Uninitialized), prior(int(rowBytes), Qt::Uninitialized);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double scene = 128 + 60 * std::sin(x / (23.0 + 7 * c) + y / 31.0)
                    + 40 * std::cos((x + 2 * y) / (57.0 - 5 * c));
                const int noise = uchar(random.at((y * width + x) * 3 + c)) % (grain + 1);
                row[x * 3 + c] = char(std::clamp(int(scene) + noise - grain / 2, 0, 255));
            }
        }
        filter.filter(reinterpret_cast<const uchar *>(row.constData()),
            y == 0 ? nullptr : reinterpret_cast<const uchar *>(prior.constData()),
            reinterpret_cast<uchar *>(rows.data()) + size_t(y) * (1 + rowBytes));
        std::swap(row, prior);
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(CopySearch)

class TestDeflateBlocks : public QObject
{
    Q_OBJECT

private slots:
    void joinsAnotherStream_data();
    void joinsAnotherStream();
    void refusesWhatIsNotDeflate_data();
    void refusesWhatIsNotDeflate();
    void handMadeBlocksWalk();
    void literalsInflate_data();
    void literalsInflate();
    void literalsJoin_data();
    void literalsJoin();
    void literalsCopyRuns();
    void longCopiesInflate_data();
    void longCopiesInflate();
    void longCopiesReachBack_data();
    void longCopiesReachBack();
    void longCopiesAgainstZlib_data();
    void longCopiesAgainstZlib();
};

namespace {

QVector<std::pair<const char *, QByteArray>> literalRows()
{
    return { { "noise, several blocks", randomBytes(300000, 12) }, { "grain", grain(200000) },
        { "mostly zeros, long codes", skewed(150000) },
        { "codes limited to 15 bits", fibonacciCounts() },
        { "one value only", QByteArray(70000, '\0') }, { "repeats", repeats(100000) },
        { "runs of every length", runsOfEveryLength() }, { "one byte", QByteArray("j") },
        { "four bytes", QByteArray("jant") }, { "nothing", QByteArray() } };
}

void addLiteralRows()
{
    QTest::addColumn<QByteArray>("data");
    for (const auto &row : literalRows())
        QTest::newRow(row.first) << row.second;
}

// Both ways the long copies look up earlier places, each named for a row.
const std::pair<const char *, CopySearch> copySearches[]
    = { { "by six", CopySearch::BySix }, { "by eight", CopySearch::ByEight } };

} // namespace

void TestDeflateBlocks::joinsAnotherStream_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("maker");
    const QByteArray noise = randomBytes(300000, 4);
    QTest::newRow("noise, level 1, several blocks") << noise << 1;
    QTest::newRow("noise, level 6") << noise << 6;
    QTest::newRow("repeats, level 2") << repeats(200000) << 2;
    QTest::newRow("repeats, level 12") << repeats(200000) << 12;
    QTest::newRow("long matches, level 6") << longMatches(200000) << 6;
    QTest::newRow("long codes, level 6") << skewed(400000) << 6;
    QTest::newRow("long codes, level 12") << skewed(400000) << 12;
    QTest::newRow("a few bytes, stored") << QByteArray("jantes") << 6;
    QTest::newRow("nothing") << QByteArray() << 6;
    QTest::newRow("zlib's stored blocks") << repeats(150000) << -1;
    QTest::newRow("zlib's fixed codes") << QByteArray("jante jante jante alu") << -9;
}

void TestDeflateBlocks::joinsAnotherStream()
{
    QFETCH(QByteArray, data);
    QFETCH(int, maker);
    QByteArray first = deflated(data, maker);
    QVERIFY(!first.isEmpty());
    QVERIFY(openDeflateStream(first));
    const QByteArray tail = repeats(5000);
    const QByteArray second = deflated(tail, 1);
    QCOMPARE(inflatedJoin(first, second, data + tail), data + tail);
    // Opened, it has no final block left to find.
    QByteArray again = first;
    QVERIFY(!openDeflateStream(again));
    QCOMPARE(again, first);
}

void TestDeflateBlocks::refusesWhatIsNotDeflate_data()
{
    QTest::addColumn<QByteArray>("stream");
    const QByteArray whole = deflated(repeats(100000), 6);
    QTest::newRow("cut short") << whole.left(whole.size() - 40);
    QByteArray reserved = whole;
    reserved[0] = char(uchar(reserved.at(0)) | 0x06); // block type 3
    QTest::newRow("reserved block type") << reserved;
    QTest::newRow("nothing") << QByteArray();
    QByteArray stored("\x01\x05\x00\xfb\xff", 5); // length and complement disagree
    stored += "jante";
    QTest::newRow("stored block's lengths disagree") << stored;
    // What zlib refuses and libdeflate inflates.
    QTest::newRow("fixed length code 286") << fixedBlock(286, 0);
    QTest::newRow("fixed length code 287") << fixedBlock(287, 0);
    QTest::newRow("fixed distance code 30") << fixedBlock(257, 30);
    QTest::newRow("fixed distance code 31") << fixedBlock(257, 31);
    QTest::newRow("288 literal codes") << dynamicBlock(288, 1, 1);
    QTest::newRow("32 distance codes") << dynamicBlock(257, 32, 1);
    QTest::newRow("incomplete literal code") << dynamicBlock(257, 1, 2);
}

void TestDeflateBlocks::refusesWhatIsNotDeflate()
{
    QFETCH(QByteArray, stream);
    QByteArray given = stream;
    QVERIFY(!openDeflateStream(given));
    QCOMPARE(given, stream);
    size_t bytes = 0;
    QVERIFY(!isWellFormedDeflate(
        reinterpret_cast<const uchar *>(stream.constData()), size_t(stream.size()), &bytes));
}

// The hand-made blocks above are right but for what each row breaks.
void TestDeflateBlocks::handMadeBlocksWalk()
{
    for (const QByteArray &stream : { fixedBlock(258, 0), dynamicBlock(257, 1, 1) }) {
        size_t bytes = 0;
        QVERIFY(isWellFormedDeflate(
            reinterpret_cast<const uchar *>(stream.constData()), size_t(stream.size()), &bytes));
        QCOMPARE(bytes, size_t(stream.size()));
    }
}

void TestDeflateBlocks::literalsInflate_data()
{
    addLiteralRows();
}

void TestDeflateBlocks::literalsInflate()
{
    QFETCH(QByteArray, data);
    const QByteArray stream = literals(data, true);
    QVERIFY(!stream.isEmpty());
    QCOMPARE(inflatedJoin(stream, QByteArray(), data), data);
    QCOMPARE(zlibInflated(stream, data), data);
    // Near the best any code of single bytes can do: under a bit a byte
    // more than their entropy, and the blocks' headers.
    const double bound = (entropyBits(data) + data.size()) / 8 + data.size() / 64.0 + 64;
    QVERIFY2(stream.size() <= bound,
        qPrintable(QStringLiteral("%1 bytes, at most %2").arg(stream.size()).arg(bound)));
}

void TestDeflateBlocks::literalsJoin_data()
{
    addLiteralRows();
}

void TestDeflateBlocks::literalsJoin()
{
    // As the encoder joins a composite: the head from libdeflate, opened;
    // the rows in between as literals, open; the tail, final.
    QFETCH(QByteArray, data);
    const QByteArray headData = repeats(40000), tailData = grain(30000);
    QByteArray head = deflated(headData, 10);
    QVERIFY(openDeflateStream(head));
    const QByteArray middle = literals(data, false);
    QVERIFY(!middle.isEmpty());
    // Open already: no final block in it.
    QByteArray again = middle;
    QVERIFY(!openDeflateStream(again));
    const QByteArray expected = headData + data + tailData;
    for (const QByteArray &tail : { literals(tailData, true), deflated(tailData, 1) }) {
        QVERIFY(!tail.isEmpty());
        QCOMPARE(inflatedJoin(head + middle, tail, expected), expected);
        QCOMPARE(zlibInflated(head + middle + tail, expected), expected);
    }
}

// Flat stretches (a fill, a row's filtered zeros) cost next to nothing: a
// picture's noisy rows among flat ones take about what the noisy ones alone
// take.
void TestDeflateBlocks::literalsCopyRuns()
{
    QByteArray noisy, mixed;
    for (int row = 0; row < 40; ++row) {
        const QByteArray noise = randomBytes(3000, 14 + quint32(row));
        noisy += noise;
        mixed += noise + QByteArray(3 * 3000, '\0');
    }
    const QByteArray alone = literals(noisy, true), together = literals(mixed, true);
    QVERIFY(!alone.isEmpty() && !together.isEmpty());
    QCOMPARE(inflatedJoin(together, QByteArray(), mixed), mixed);
    const int flatBytes = mixed.size() - noisy.size();
    QVERIFY2(together.size() <= alone.size() + flatBytes / 100,
        qPrintable(QStringLiteral("%1 bytes, %2 without the flat rows")
                       .arg(together.size())
                       .arg(alone.size())));
}

void TestDeflateBlocks::longCopiesInflate_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<CopySearch>("search");
    auto rows = literalRows();
    rows.append({ { "long matches", longMatches(200000) }, { "repeats", repeats(300000) },
        { "a photograph's filtered rows", filteredPhotograph(400, 150, 12, 21) },
        { "noise of three levels", fewLevels(200000, 3, 28) } });
    for (const auto &search : copySearches) {
        for (const auto &row : rows)
            QTest::addRow("%s, %s", row.first, search.first) << row.second << search.second;
    }
}

void TestDeflateBlocks::longCopiesInflate()
{
    QFETCH(QByteArray, data);
    QFETCH(CopySearch, search);
    const QByteArray stream = longCopies(data, true, search);
    QVERIFY(!stream.isEmpty());
    QCOMPARE(inflatedJoin(stream, QByteArray(), data), data);
    QCOMPARE(zlibInflated(stream, data), data);
    size_t bytes = 0;
    QVERIFY(isWellFormedDeflate(
        reinterpret_cast<const uchar *>(stream.constData()), size_t(stream.size()), &bytes));
    QCOMPARE(bytes, size_t(stream.size()));
    // Open, with others after it, as a band among a composite's.
    const QByteArray middle = longCopies(data, false, search), tailData = grain(20000);
    QVERIFY(!middle.isEmpty());
    QByteArray again = middle;
    QVERIFY(!openDeflateStream(again));
    const QByteArray tail = longCopies(tailData, true, search, data);
    QVERIFY(!tail.isEmpty());
    QCOMPARE(inflatedJoin(middle, tail, data + tailData), data + tailData);
    QCOMPARE(zlibInflated(middle + tail, data + tailData), data + tailData);
}

// The copies reach back into the rows a band follows, as far as deflate's
// window (32 KB) and no further.
void TestDeflateBlocks::longCopiesReachBack_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<QByteArray>("data");
    // How large the stream may be (a negative figure: how small at least).
    QTest::addColumn<int>("bytes");
    QTest::addColumn<CopySearch>("search");
    const QByteArray noise = randomBytes(40000, 22), more = randomBytes(2000, 23);
    const auto sevenCopies = sevenByteCopies();
    for (const auto &search : copySearches) {
        const char *by = search.first;
        QTest::addRow("no history, a copy within the band, %s", by)
            << QByteArray() << noise.left(3000) + noise.left(3000) << 3300 << search.second;
        QTest::addRow("the window's length back, %s", by)
            << noise.left(32768) << noise.left(3000) + more << 2300 << search.second;
        QTest::addRow("a byte past the window: literals, %s", by)
            << noise.left(32769) << noise.left(3000) << -2900 << search.second;
        QTest::addRow("history longer than the window, %s", by)
            << noise << noise.mid(40000 - 32768, 3000) + noise.left(3000) << 3300 << search.second;
        QTest::addRow("six bytes of history, %s", by)
            << noise.left(6) << noise.left(6).repeated(500) << 60 << search.second;
        // Found among the places of the same six bytes only, when searched
        // by eight: 10,000 bytes, 7,000 of them copied.
        QTest::addRow("copies of seven bytes, %s", by)
            << sevenCopies.first << sevenCopies.second << 7000 << search.second;
    }
}

void TestDeflateBlocks::longCopiesReachBack()
{
    QFETCH(QByteArray, history);
    QFETCH(QByteArray, data);
    QFETCH(int, bytes);
    QFETCH(CopySearch, search);
    const QByteArray first = openedHistory(history);
    QCOMPARE(first.isEmpty(), history.isEmpty());
    const QByteArray second = longCopies(data, true, search, history);
    QVERIFY(!second.isEmpty());
    QCOMPARE(inflatedJoin(first, second, history + data), history + data);
    QCOMPARE(zlibInflated(first + second, history + data), history + data);
    if (bytes >= 0)
        QVERIFY2(second.size() <= bytes, qPrintable(QString::number(second.size())));
    else
        QVERIFY2(second.size() >= -bytes, qPrintable(QString::number(second.size())));
}

// On what the toolkit's zlib settings are made for (filtered rows of
// photographs and shading), the long copies do as well as zlib at those
// settings, which the encoder's bound is measured against.
void TestDeflateBlocks::longCopiesAgainstZlib_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<CopySearch>("search");
    const std::pair<const char *, QByteArray> kinds[] = {
        { "smooth", filteredPhotograph(600, 200, 0, 24) },
        { "fine grain", filteredPhotograph(600, 200, 4, 25) },
        { "grain", filteredPhotograph(600, 200, 16, 26) },
        { "coarse grain", filteredPhotograph(600, 200, 60, 27) },
    };
    for (const auto &search : copySearches) {
        for (const auto &kind : kinds)
            QTest::addRow("%s, %s", kind.first, search.first) << kind.second << search.second;
    }
}

void TestDeflateBlocks::longCopiesAgainstZlib()
{
    QFETCH(QByteArray, rows);
    QFETCH(CopySearch, search);
    // The band under the first rows, which both reach back into.
    const int historyBytes = rows.size() / 4;
    const auto *start = reinterpret_cast<const unsigned char *>(rows.constData());
    QByteArray zlib;
    QVERIFY(zlibDeflated(start + historyBytes, size_t(rows.size() - historyBytes), true, &zlib,
        start, size_t(historyBytes)));
    const QByteArray own
        = longCopies(rows.mid(historyBytes), true, search, rows.left(historyBytes));
    QVERIFY(!own.isEmpty());
    QCOMPARE(inflatedJoin(openedHistory(rows.left(historyBytes)), own, rows), rows);
    QVERIFY2(own.size() <= zlib.size(),
        qPrintable(QStringLiteral("%1 bytes, zlib %2").arg(own.size()).arg(zlib.size())));
}

QTEST_APPLESS_MAIN(TestDeflateBlocks)
#include "tst_deflateblocks.moc"
