// Raw deflate streams joined as the encoder joins a composite's rows: the
// first opened for another to follow, one zlib stream of both in the end.

#include "deflateblocks.h"
#include "fixtures.h"

#include <QTest>

#include <libdeflate.h>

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

} // namespace

class TestDeflateBlocks : public QObject
{
    Q_OBJECT

private slots:
    void joinsAnotherStream_data();
    void joinsAnotherStream();
    void refusesWhatIsNotDeflate_data();
    void refusesWhatIsNotDeflate();
};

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
}

void TestDeflateBlocks::refusesWhatIsNotDeflate()
{
    QFETCH(QByteArray, stream);
    QByteArray given = stream;
    QVERIFY(!openDeflateStream(given));
    QCOMPARE(given, stream);
}

QTEST_APPLESS_MAIN(TestDeflateBlocks)
#include "tst_deflateblocks.moc"
