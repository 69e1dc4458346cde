// The PNG decoder for the usual templates and wheels: the very picture the
// toolkit's reader gives, and the toolkit's reader for every file it declines.

#include "fixtures.h"
#include "imagefiles.h"
#include "pngbytes.h"
#include "pngdecoder.h"
#include "pngencoder.h"
#include "pngencoder_p.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <random>
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

namespace {

// Gives the reference picture for the comparisons, or a null image when the bytes cannot be read.
// QBuffer works on the array it is pointed at, so the local copy has to outlive the buffer and the
// reader.
QImage toolkitDecoded(const QByteArray &png)
{
    QByteArray bytes = png;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// How two decodings of one file differ: empty when they are the same
// picture (format, pixels, text keys, resolution, offset, colour space).
QString difference(const QImage &quick, const QImage &toolkit)
{
    if (quick.format() != toolkit.format())
        return QStringLiteral("format %1, not %2").arg(quick.format()).arg(toolkit.format());
    // QImage's == says nothing of text, resolution or offset, so those are compared one by one
    // below.
    if (quick != toolkit)
        return QStringLiteral("the pixels differ");
    if (quick.textKeys() != toolkit.textKeys())
        return QStringLiteral("text keys %1, not %2")
            .arg(
                quick.textKeys().join(QLatin1Char(',')), toolkit.textKeys().join(QLatin1Char(',')));
    // The key lists are equal by now, so walking one side's keys covers both.
    const QStringList keys = toolkit.textKeys();
    for (const QString &key : keys)
        if (quick.text(key) != toolkit.text(key))
            return QStringLiteral("text %1 differs").arg(key);
    if (quick.dotsPerMeterX() != toolkit.dotsPerMeterX()
        || quick.dotsPerMeterY() != toolkit.dotsPerMeterY())
        return QStringLiteral("resolution differs");
    if (quick.offset() != toolkit.offset())
        return QStringLiteral("offset differs");
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    if (quick.colorSpace() != toolkit.colorSpace())
        return QStringLiteral("the colour space differs");
#endif
    return QString();
}

// png with its chunk of that type moved to just before IEND.
QByteArray movedToEnd(const QByteArray &png, const char type[4])
{
    // The offset found is that of the chunk's length field, four bytes before its type. An absent
    // chunk gives an empty array, which sameAsToolkit() rejects at once.
    const int at = findChunk(png, type);
    if (at < 0)
        return QByteArray();
    const int length = int(qFromBigEndian<quint32>(png.constData() + at));
    // Twelve bytes surround the data: four of length, four of type and four of CRC.
    const QByteArray chunk = png.mid(at, 12 + length);
    QByteArray moved = png;
    moved.remove(at, chunk.size());
    // IEND is looked up again after the removal, since taking the chunk out moved it down by the
    // chunk's size.
    moved.insert(findChunk(moved, "IEND"), chunk);
    return moved;
}

// png with the byte at offset changed, or its chunk of that type's CRC broken.
QByteArray withByte(QByteArray png, int offset, char value)
{
    png[offset] = value;
    return png;
}

// The chunk must be present in png, as its offset is used directly.
QByteArray withBrokenCrc(const QByteArray &png, const char type[4])
{
    const int at = findChunk(png, type);
    const int length = int(qFromBigEndian<quint32>(png.constData() + at));
    // The CRC follows the length, the type and the data, so its first byte is at + 8 + length.
    // Flipping one bit makes sure it changes, whatever its value was.
    return withByte(png, at + 8 + length, char(png.at(at + 8 + length) ^ 1));
}

// png with its one IDAT chunk cut into chunks of at most bytes bytes.
QByteArray inChunksOf(const QByteArray &png, int bytes)
{
    const int at = findChunk(png, "IDAT");
    if (at < 0)
        return QByteArray();
    const int length = int(qFromBigEndian<quint32>(png.constData() + at));
    const QByteArray data = png.mid(at + 8, length);
    QByteArray cut = png.left(at);
    for (int i = 0; i < data.size(); i += bytes)
        cut += pngChunk("IDAT", data.mid(i, bytes));
    return cut + png.mid(at + 12 + length);
}

// A hand-made RGB file whose only image data row has filter type 5.
QByteArray unknownFilter()
{
    // PNG defines filter types 0 to 4. The six bytes after the filter byte are two pixels of three
    // bytes, so the row has the right length and only its filter is wrong.
    const QByteArray row = QByteArray(1, '\5') + QByteArray(6, '\x40');
    // qCompress() puts four bytes of uncompressed size before the zlib stream, and IDAT holds the
    // stream alone.
    return pngHeader(2, 1, 8, 2, false) + pngChunk("IDAT", qCompress(row).mid(4))
        + pngChunk("IEND", QByteArray());
}

// Alpha is (x + y) % 256, so it runs from fully transparent at the top left corner to opaque, and
// starts again where x + y reaches 256.
QImage translucent(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgba((x * 7) % 256, (y * 13) % 256, (x ^ y) % 256, (x + y) % 256));
    return image;
}

// Noise in every channel, alpha included: rows of each filter, four bytes a
// pixel, and translucent pixels that premultiplying rounds.
QImage rgbaNoise(QSize size, quint32 seed)
{
    QImage image = noiseImage(size, seed).convertToFormat(QImage::Format_ARGB32);
    std::mt19937 random(seed + 1);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The shift leaves only the low eight bits of the random number, as alpha; the mask keeps
        // the colour from noiseImage().
        for (int x = 0; x < size.width(); ++x)
            line[x] = (line[x] & 0xffffffu) | (QRgb(random()) << 24);
    }
    return image;
}

// The texts differ in kind: short plain ASCII, a long one, and one with characters outside
// Latin-1, which a tEXt chunk cannot hold. The two resolutions differ so that swapped axes would
// show, and the offset has a negative part to test its sign.
QImage withMetadata(QImage image)
{
    image.setText(QStringLiteral("Title"), QStringLiteral("Jantes"));
    image.setText(QStringLiteral("Description"),
        QStringLiteral("Un modèle de présentation, assez long pour être compressé ")
            + QString(80, 'x'));
    image.setText(QStringLiteral("Author"), QStringLiteral("Zoë 漢字"));
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(5906);
    image.setOffset(QPoint(12, -3));
    return image;
}

} // namespace

class TestPngDecoder : public QObject
{
    Q_OBJECT

private slots:
    void sameAsToolkit_data();
    void sameAsToolkit();
    void withoutProcessorExtensions_data();
    void withoutProcessorExtensions();
};

void TestPngDecoder::sameAsToolkit_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<bool>("quick");

    // Written by the toolkit (every row filter, by libpng's choice) and by
    // the encoder (several IDAT chunks).
    QTest::newRow("RGB noise") << encodedImage(noiseImage(QSize(97, 61), 1)) << true;
    QTest::newRow("RGB gradient") << encodedImage(
        coordinateImage(QSize(300, 200)).convertToFormat(QImage::Format_RGB32))
                                  << true;
    QTest::newRow("RGBA translucent") << encodedImage(translucent(QSize(255, 90))) << true;
    QTest::newRow("RGBA noise") << encodedImage(rgbaNoise(QSize(83, 47), 3)) << true;
    QTest::newRow("RGBA, own encoder, several IDAT chunks")
        << encodePng(translucent(QSize(600, 400))) << true;
    QTest::newRow("1 x 1 RGBA") << encodedImage(filledImage(QSize(1, 1), Qt::transparent)) << true;
    QTest::newRow("7 x 3 RGB") << encodedImage(
        noiseImage(QSize(7, 3), 2).convertToFormat(QImage::Format_RGB888))
                               << true;
    QTest::newRow("hand-made RGBA, no filter") << encodePng(
        PngLayout { 9, 5, 8, 6, false }, [](int x, int y) {
            return QVector<int> { x * 20, y * 40, 7, (x + y) * 15 };
        }) << true;
    const QByteArray described = encodedImage(withMetadata(noiseImage(QSize(40, 30), 3)));
    QTest::newRow("text keys, resolution and offset") << described << true;

    // Grey and palette pictures, as image editors save them: the toolkit
    // reads them as a palette (or as grey), and so must this decoder.
    QImage greyNoise = noiseImage(QSize(91, 37), 5).convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("grey, as the toolkit writes it") << encodedImage(greyNoise) << true;
    QTest::newRow("grey, every filter") << encodePng(PngLayout { 31, 11, 8, 0, false, true },
        [](int x, int y) { return QVector<int> { (x * 37 + y * 11) % 256 }; })
                                        << true;
    QTest::newRow("grey with a transparent level")
        << encodePng(PngLayout { 31, 11, 8, 0, false, true },
               [](int x, int y) { return QVector<int> { (x * 5 + y) % 40 }; }, {}, { 0, 7 })
        << true;
    for (const int depth : { 2, 4 })
        QTest::addRow("grey, %d bits, every filter", depth)
            << encodePng(PngLayout { 29, 11, depth, 0, false, true },
                   [depth](int x, int y) { return QVector<int> { (x + 3 * y) % (1 << depth) }; })
            << true;
    QTest::newRow("grey of 2 bits with a transparent level")
        << encodePng(PngLayout { 29, 11, 2, 0, false, true },
               [](int x, int y) { return QVector<int> { (x + y) % 4 }; }, {}, { 0, 2 })
        << true;
    QTest::newRow("grey and alpha, every filter") << encodePng(
        PngLayout { 33, 12, 8, 4, false, true }, [](int x, int y) {
            return QVector<int> { (x * 9 + y) % 256, (x * 31 + y * 7) % 256 };
        }) << true;
    QImage indexed = noiseImage(QSize(67, 29), 6).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("palette, as the toolkit writes it") << encodedImage(indexed) << true;
    QTest::newRow("palette, in chunks of 5 bytes") << inChunksOf(encodedImage(indexed), 5) << true;
    QVector<int> colours;
    for (int i = 0; i < 256; ++i)
        colours << i << (i * 7) % 256 << 255 - i;
    QTest::newRow("palette of 256, every filter") << encodePng(
        PngLayout { 41, 13, 8, 3, false, true },
        [](int x, int y) { return QVector<int> { (x * 13 + y * 5) % 256 }; }, colours)
                                                  << true;
    QTest::newRow("palette with alphas, some") << encodePng(PngLayout { 41, 13, 8, 3, false, true },
        [](int x, int y) { return QVector<int> { (x + y) % 6 }; }, colours.mid(0, 18),
        { 0, 128, 255, 7 }) << true;
    for (const int depth : { 1, 2, 4 })
        QTest::addRow("palette, %d bits, every filter", depth) << encodePng(
            PngLayout { 27, 9, depth, 3, false, true },
            [depth](int x, int y) { return QVector<int> { (x + 2 * y) % (1 << depth) }; },
            colours.mid(0, 3 << depth), { 200 }) << true;
    QTest::newRow("palette of 3 colours on 2 bits") << encodePng(
        PngLayout { 27, 9, 2, 3, false, true },
        [](int x, int y) { return QVector<int> { (x + y) % 3 }; }, colours.mid(0, 9))
                                                    << true;
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    // 16 bits a channel, as photographs are often saved: every byte of a
    // sample its own (high and low differ), every filter.
    QTest::newRow("RGBA, 16 bits, every filter") << encodePng(
        PngLayout { 23, 11, 16, 6, false, true }, [](int x, int y) {
            return QVector<int> { x * 2801 + y, y * 5003 + 7 * x, (x * y * 977) % 65536,
                65535 - x * 97 };
        }) << true;
    QTest::newRow("RGB, 16 bits, every filter") << encodePng(
        PngLayout { 23, 11, 16, 2, false, true }, [](int x, int y) {
            return QVector<int> { x * 2801 + y, y * 5003 + 3, (x * y * 977) % 65536 };
        }) << true;
    // Turned to 8 bits a slice of rows (32 KiB of samples) at a time.
    QTest::newRow("RGB, 16 bits, several slices of rows") << encodePng(
        PngLayout { 301, 250, 16, 2, false, true }, [](int x, int y) {
            return QVector<int> { (x * 2801 + y * 13) % 65536, (y * 5003 + 3 * x) % 65536,
                (x * y * 977) % 65536 };
        }) << true;
    QTest::newRow("RGBA, 16 bits, opaque, several slices of rows") << encodePng(
        PngLayout { 301, 250, 16, 6, false, true }, [](int x, int y) {
            return QVector<int> { (x * 2801 + y * 13) % 65536, (y * 5003 + 3 * x) % 65536,
                (x * y * 977) % 65536, 65535 };
        }) << true;
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    QTest::newRow("grey, 16 bits, every filter")
        << encodePng(PngLayout { 23, 11, 16, 0, false, true },
               [](int x, int y) { return QVector<int> { (x * 2801 + y * 977) % 65536 }; })
        << true;
    QTest::newRow("grey, 16 bits, several slices of rows")
        << encodePng(PngLayout { 301, 250, 16, 0, false, true },
               [](int x, int y) { return QVector<int> { (x * 2801 + y * 13) % 65536 }; })
        << true;
#endif
    QImage wide(QSize(64, 40), QImage::Format_RGBA64);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixelColor(x, y,
                QColor::fromRgba64(quint16(x * 1000 + y), quint16(y * 1600),
                    quint16(40000 - x * 300), quint16(65535 - y * 999)));
    QTest::newRow("RGBA, 16 bits, as the toolkit writes it") << encodedImage(wide) << true;
#endif
    QTest::newRow("text after the image data") << movedToEnd(described, "tEXt") << true;
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    const struct
    {
        const char *name;
        QColorSpace space;
    } spaces[] = {
        { "sRGB", QColorSpace(QColorSpace::SRgb) },
        { "Adobe RGB profile", QColorSpace(QColorSpace::AdobeRgb) },
        { "gamma 2.2", QColorSpace(QColorSpace::Primaries::SRgb, 2.2f) },
    };
    for (const auto &s : spaces) {
        QImage tagged = translucent(QSize(30, 20));
        tagged.setColorSpace(s.space);
        QTest::addRow("%s", s.name) << encodedImage(tagged) << true;
    }
#endif

    // Declined: the toolkit's reader decides.
    QTest::newRow("interlaced") << encodePng(PngLayout { 9, 5, 8, 6, true }, [](int x, int y) {
        return QVector<int> { x * 20, y * 40, 7, 200 };
    }) << false;
    QTest::newRow("grey, 1 bit") << encodePng(PngLayout { 13, 5, 1, 0, false, true },
        [](int x, int y) { return QVector<int> { (x + y) % 2 }; })
                                 << false;
    QTest::newRow("grey, 16 bits, a transparent level")
        << encodePng(PngLayout { 9, 5, 16, 0, false },
               [](int x, int y) { return QVector<int> { x * 2000 + y }; }, {}, { 0, 20 })
        << false;
    QTest::newRow("palette index past its colours") << encodePng(PngLayout { 9, 5, 8, 3, false },
        [](int x, int y) { return QVector<int> { (x + y) % 3 }; }, { 255, 0, 0, 0, 0, 255 })
                                                    << false;
    // Declined once its chunks are joined where the file was read: the
    // program's loading reads the file again for the toolkit.
    QTest::newRow("palette index past its colours, in chunks of 7 bytes") << inChunksOf(
        encodePng(PngLayout { 90, 20, 8, 3, false, true },
            [](int x, int y) { return QVector<int> { (x * y) % 3 }; }, { 255, 0, 0, 0, 0, 255 }),
        7) << false;
    QTest::newRow("palette, 2 bits, index past its colours") << encodePng(
        PngLayout { 9, 5, 2, 3, false }, [](int x, int) { return QVector<int> { x % 4 }; },
        { 255, 0, 0, 0, 0, 255, 9, 9, 9 }) << false;
    QTest::newRow("palette larger than its depth indexes") << encodePng(
        PngLayout { 9, 5, 1, 3, false }, [](int x, int) { return QVector<int> { x % 2 }; },
        { 255, 0, 0, 0, 0, 255, 9, 9, 9 }) << false;
    QTest::newRow("palette missing") << encodePng(
        PngLayout { 9, 5, 8, 3, false }, [](int x, int y) { return QVector<int> { (x + y) % 2 }; })
                                     << false;
    QTest::newRow("palette's alphas longer than the palette") << encodePng(
        PngLayout { 9, 5, 8, 3, false }, [](int x, int y) { return QVector<int> { (x + y) % 2 }; },
        { 255, 0, 0, 0, 0, 255 }, { 10, 20, 30 }) << false;
    QTest::newRow("grey with a transparent level too short") << encodePng(
        PngLayout { 9, 5, 8, 0, false }, [](int x, int y) { return QVector<int> { x * 20 + y }; },
        {}, { 0 }) << false;
    QTest::newRow("RGB with a transparent colour") << encodePng(PngLayout { 9, 5, 8, 2, false },
        [](int x, int) {
            return QVector<int> { x * 20, 0, 0 };
        },
        {}, { 0, 0, 0, 20, 0, 0 }) << false;
    QTest::newRow("text chunk's CRC wrong") << withBrokenCrc(described, "tEXt") << false;
    QTest::newRow("image data's CRC wrong") << withBrokenCrc(described, "IDAT") << false;
    QTest::newRow("unknown row filter") << unknownFilter() << false;
    const QByteArray plain = encodedImage(noiseImage(QSize(20, 10), 4));
    QTest::newRow("cut short") << plain.left(plain.size() - 30) << false;
    QTest::newRow("no end chunk") << plain.left(plain.size() - 12) << false;
    QTest::newRow("bytes after the end") << plain + QByteArray("trailing") << false;
    const int idat = findChunk(plain, "IDAT");
    QTest::newRow("image data short of the rows")
        << pngHeader(20, 11, 8, 2, false) + plain.mid(idat) << false;
    QTest::newRow("unknown critical chunk")
        << plain.left(idat) + pngChunk("ABCD", "x") + plain.mid(idat) << false;
    // The image data must be one run of chunks.
    QByteArray apart = ownEncoderPng(rgbaNoise(QSize(300, 200), 9));
    const int secondIdat = apart.indexOf("IDAT", findChunk(apart, "IDAT") + 8) - 4;
    QVERIFY(secondIdat > 0);
    apart.insert(secondIdat, pngChunk("tEXt", QByteArray("Comment\0entre", 13)));
    QTest::newRow("image data chunks apart") << apart << false;
    // One row of 65 RGBA pixels: a filter byte of 0, 'A' twice, then the
    // fixed code 286 at distance 1, which zlib refuses and libdeflate
    // inflates as a copy of 258 bytes.
    // The same with 285, the code the format has for 258: a stream of the
    // same length, walked first, which must not vouch for the other.
    const QByteArray allowed = QByteArray::fromHex("78016370741c0500a9fe4205");
    const QByteArray forbidden = QByteArray::fromHex("78016370741c0300a9fe4205");
    const QByteArray header = pngHeader(65, 1, 8, 6, false);
    QTest::newRow("fixed length code 285")
        << header + pngChunk("IDAT", allowed) + pngChunk("IEND", "") << true;
    QTest::newRow("fixed length code 286")
        << header + pngChunk("IDAT", forbidden) + pngChunk("IEND", "") << false;
    QByteArray emptyKey = plain;
    emptyKey.insert(idat, pngChunk("tEXt", QByteArray("\0Jantes", 7)));
    QTest::newRow("text with an empty key") << emptyKey << false;
    QTest::newRow("side of 2^31") << pngHeader(0x80000000u, 0x80000000u, 8, 2, false)
            + plain.mid(idat) << false;
}

// Decoded by the program's own loading, the file gives what the toolkit's
// reader gives, whichever decoder took it; the quick decoder takes exactly
// the files it is for, and gives the very same picture.
void TestPngDecoder::sameAsToolkit()
{
    QFETCH(QByteArray, png);
    QFETCH(bool, quick);
    QVERIFY(!png.isEmpty());
    const QImage toolkit = toolkitDecoded(png);

    QImage decoded;
    QCOMPARE(decodePngQuickly(png, &decoded), quick);
    if (quick) {
        QVERIFY(!toolkit.isNull());
        const QString different = difference(decoded, toolkit);
        QVERIFY2(different.isEmpty(), qPrintable(different));
    } else {
        QVERIFY(decoded.isNull());
    }
    // As a pixmap holds it: premultiplied where there is alpha in four
    // bytes a pixel, 16 bits a channel at 8 as the toolkit converts it (RGB32
    // where every pixel is opaque), an 8-bit palette of opaque colours and
    // 8-bit grey as the pixmap converts them; other palettes stay ones, for
    // the pixmap to convert.
    QImage asPixmap;
    QCOMPARE(decodePngQuickly(png, &asPixmap, true), quick);
    if (quick) {
        QImage expected = toolkit;
        if (toolkit.format() == QImage::Format_ARGB32)
            expected = toolkit.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QVector<QRgb> colours = toolkit.colorTable();
        const bool opaqueColours = std::all_of(
            colours.begin(), colours.end(), [](QRgb colour) { return qAlpha(colour) == 255; });
        if (quint8(png.at(24)) == 8 // the header's bit depth
            && (toolkit.format() == QImage::Format_Grayscale8
                || (toolkit.format() == QImage::Format_Indexed8 && opaqueColours))) {
            const QImage held = QPixmap::fromImage(toolkit).toImage();
            expected = toolkit.convertToFormat(held.format());
            QCOMPARE(expected, held);
        }
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
        if (toolkit.format() == QImage::Format_RGBX64 || toolkit.format() == QImage::Format_RGBA64
            || toolkit.depth() == 16)
            expected = QPixmap::fromImage(toolkit).toImage();
#endif
        const QString different = difference(asPixmap, expected);
        QVERIFY2(different.isEmpty(), qPrintable(QStringLiteral("as a pixmap: ") + different));
    }

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(writeFile(path, png));
    const QImage loaded = loadPixmap(path).toImage();
    QCOMPARE(loaded.isNull(), toolkit.isNull());
    if (!toolkit.isNull()) {
        const QString different = difference(loaded, QPixmap::fromImage(toolkit).toImage());
        QVERIFY2(different.isEmpty(), qPrintable(different));
    }
}

void TestPngDecoder::withoutProcessorExtensions_data()
{
    QTest::addColumn<QByteArray>("png");

    // Rows of each filter, Paeth on three rows running (two undone as a
    // pair, one alone), at each size of pixel the vector paths take; at 16
    // bits, both bytes of a sample vary.
    const auto samples = [](int channels, int range) {
        const int spread = range > 256 ? 251 : 1;
        return [channels, range, spread](int x, int y) {
            QVector<int> pixel;
            for (int c = 0; c < channels; ++c)
                pixel << (x * (7 + c) + y * (3 + 2 * c) + ((x ^ y) & (4 << c)) * 5) * spread
                        % range;
            return pixel;
        };
    };
    QTest::newRow("RGB") << encodePng(PngLayout { 41, 15, 8, 2, false, true }, samples(3, 256));
    QTest::newRow("RGBA") << encodePng(PngLayout { 37, 15, 8, 6, false, true }, samples(4, 256));
    QTest::newRow("RGB, 16 bits") << encodePng(
        PngLayout { 29, 15, 16, 2, false, true }, samples(3, 65536));
    QTest::newRow("RGBA, 16 bits")
        << encodePng(PngLayout { 23, 15, 16, 6, false, true }, samples(4, 65536));
    QTest::newRow("RGB noise, libpng's filters") << encodedImage(noiseImage(QSize(97, 61), 1));
}

// The paths that processors without SSSE3 or SSE4.1 take, on this one: the
// same pictures as the toolkit's reader gives, and as a pixmap holds them.
void TestPngDecoder::withoutProcessorExtensions()
{
    QFETCH(QByteArray, png);
    const QImage toolkit = toolkitDecoded(png);
    QVERIFY(!toolkit.isNull());

    allowProcessorExtensions(false);
    const auto allowed = qScopeGuard([] { allowProcessorExtensions(true); });
    QImage decoded, asPixmap;
    QVERIFY(decodePngQuickly(png, &decoded));
    QVERIFY(decodePngQuickly(png, &asPixmap, true));
    const QString different = difference(decoded, toolkit);
    QVERIFY2(different.isEmpty(), qPrintable(different));
    const QString differentAsPixmap = difference(asPixmap, QPixmap::fromImage(toolkit).toImage());
    QVERIFY2(differentAsPixmap.isEmpty(),
        qPrintable(QStringLiteral("as a pixmap: ") + differentAsPixmap));
}

// Pixmaps need a GUI application object, which this macro creates.
QTEST_MAIN(TestPngDecoder)
#include "tst_pngdecoder.moc"
