// The PNG encoder: the toolkit writer's file, bar the compressed bytes,
// which are no larger.

#include "composewheel.h"
#include "fixtures.h"
#include "imagefiles.h"
#include "outputfolder.h"
#include "pngbytes.h"
#include "pngencoder.h"
#include "pngencoder_p.h"
#include "zlibstream.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

#include <cstring>

Q_DECLARE_METATYPE(PngEncoder)

namespace {

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// Samples a pixel has in a PNG of that colour type.
int channelsOf(int colourType)
{
    return colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1;
}

// The chunks of png in order, or the reason it is no well-formed PNG: the
// signature, every chunk whole with its CRC right, IHDR first, IEND last
// and empty, the IDAT chunks in one run, and their zlib stream inflating
// to exactly height * (1 + rowBytes) bytes with its checksum right. Those
// filtered rows go to *filtered when given.
QString readChunks(const QByteArray &png, QVector<Chunk> *chunks, QByteArray *filtered = nullptr)
{
    chunks->clear();
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return QStringLiteral("no PNG signature");
    const auto *bytes = reinterpret_cast<const uchar *>(png.constData());
    const auto word = [bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8
            | bytes[at + 3];
    };
    QByteArray stream;
    for (int at = 8; at < png.size();) {
        if (at + 12 > png.size() || word(at) > quint32(png.size() - at - 12))
            return QStringLiteral("chunk at %1 runs past the end").arg(at);
        const int length = int(word(at));
        Chunk chunk { png.mid(at + 4, 4), png.mid(at + 8, length) };
        const quint32 crc = pngCrc(reinterpret_cast<const char *>(bytes) + at + 4, 4 + length);
        if (crc != word(at + 8 + length))
            return QStringLiteral("%1 chunk's CRC is wrong").arg(QString::fromLatin1(chunk.type));
        if (chunk.type == "IDAT")
            stream += chunk.data;
        chunks->append(chunk);
        at += 12 + length;
    }
    if (chunks->isEmpty() || chunks->first().type != "IHDR" || chunks->first().data.size() != 13)
        return QStringLiteral("IHDR not first");
    if (chunks->last().type != "IEND" || !chunks->last().data.isEmpty())
        return QStringLiteral("IEND not last, or not empty");
    int firstIdat = -1, lastIdat = -1;
    for (int i = 0; i < chunks->size(); ++i)
        if (chunks->at(i).type == "IDAT") {
            if (lastIdat >= 0 && lastIdat != i - 1)
                return QStringLiteral("IDAT chunks apart");
            firstIdat = firstIdat < 0 ? i : firstIdat;
            lastIdat = i;
        }
    if (firstIdat < 0)
        return QStringLiteral("no IDAT chunk");

    // The header's fields, right after the signature and IHDR's length and type.
    const quint64 width = word(16), height = word(20);
    const quint64 rowBytes = (width * channelsOf(bytes[25]) * bytes[24] + 7) / 8;
    // Inflated by the toolkit's zlib, not by the encoder's libdeflate.
    const quint64 expected = height * (1 + rowBytes);
    QByteArray prefixed(4, '\0');
    qToBigEndian(quint32(expected), reinterpret_cast<uchar *>(prefixed.data()));
    const QByteArray rows = qUncompress(prefixed + stream);
    if (rows.isEmpty())
        return QStringLiteral("the IDAT stream does not inflate");
    if (quint64(rows.size()) != expected)
        return QStringLiteral("the IDAT stream holds %1 bytes, not %2")
            .arg(rows.size())
            .arg(expected);
    for (quint64 y = 0; y < height; ++y)
        if (uchar(rows.at(int(y * (1 + rowBytes)))) > 4)
            return QStringLiteral("row %1 has filter type %2")
                .arg(y)
                .arg(int(uchar(rows.at(int(y * (1 + rowBytes))))));
    if (filtered)
        *filtered = rows;
    return QString();
}

// Everything but the compressed pixels: the header and every other chunk,
// in order, with its contents; the IDAT run stands as one entry.
QVector<Chunk> withoutPixelData(const QVector<Chunk> &chunks)
{
    QVector<Chunk> kept;
    for (const Chunk &chunk : chunks)
        if (chunk.type != "IDAT")
            kept.append(chunk);
        else if (kept.isEmpty() || kept.last().type != "IDAT")
            kept.append(Chunk { chunk.type, QByteArray() });
    return kept;
}

QString describe(const QVector<Chunk> &chunks)
{
    QStringList parts;
    for (const Chunk &chunk : chunks)
        parts << QStringLiteral("%1(%2)").arg(
            QString::fromLatin1(chunk.type), QString::fromLatin1(chunk.data.toHex()));
    return parts.join(QLatin1Char(' '));
}

// Semi-transparent everywhere but a row and a column of each extreme:
// every alpha and many colours, where unpremultiplying rounds.
QImage translucentImage(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgba((x * 37) % 256, (y * 53) % 256, (x * y) % 256, (x + 7 * y) % 256));
    return image.convertToFormat(format);
}

QImage withMetadata(QImage image)
{
    image.setText(QStringLiteral("Title"), QStringLiteral("Jantes"));
    image.setText(QStringLiteral("Description"),
        QStringLiteral("Un modèle de présentation, assez long pour être compressé"));
    image.setText(QStringLiteral("Author"), QStringLiteral("Zoë 漢字"));
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(5906);
    return image;
}

// The zlib stream of a PNG's IDAT chunks, or nothing for a malformed file.
QByteArray idatStream(const QByteArray &png)
{
    QVector<Chunk> chunks;
    if (!readChunks(png, &chunks).isEmpty())
        return QByteArray();
    QByteArray stream;
    for (const Chunk &chunk : qAsConst(chunks))
        if (chunk.type == "IDAT")
            stream += chunk.data;
    return stream;
}

QImage decoded(const QByteArray &png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

// Within the encoder's bound on the toolkit's file, or any size.
enum class Size { NoLarger, Any };

// Compares a file made of picture with the toolkit writer's file at its
// default settings. Empty when they agree, else how they differ.
QString differenceFromToolkit(const QByteArray &own, const QImage &picture, Size size)
{
    const QByteArray toolkit = encodedImage(picture);
    if (toolkit.isEmpty())
        return QStringLiteral("the toolkit cannot write the picture");
    QVector<Chunk> ownChunks, toolkitChunks;
    const QString malformed = readChunks(own, &ownChunks);
    if (!malformed.isEmpty())
        return QStringLiteral("own file: ") + malformed;
    if (!readChunks(toolkit, &toolkitChunks).isEmpty())
        return QStringLiteral("the toolkit's file does not read back");
    const QString ownList = describe(withoutPixelData(ownChunks));
    const QString toolkitList = describe(withoutPixelData(toolkitChunks));
    if (ownList != toolkitList)
        return QStringLiteral("chunks differ:\n  own     %1\n  toolkit %2")
            .arg(ownList, toolkitList);
    const QImage ownPixels = decoded(own), toolkitPixels = decoded(toolkit);
    if (ownPixels.isNull() || toolkitPixels.isNull())
        return QStringLiteral("a file does not decode");
    if (ownPixels.format() != toolkitPixels.format())
        return QStringLiteral("decodes to format %1, not %2")
            .arg(ownPixels.format())
            .arg(toolkitPixels.format());
    if (ownPixels != toolkitPixels)
        return QStringLiteral("the pixels differ");
    if (size == Size::NoLarger && !withinEncoderBound(own.size(), toolkit.size()))
        return QStringLiteral("%1 bytes, past the bound on the toolkit's %2")
            .arg(own.size())
            .arg(toolkit.size());
    return QString();
}

// The same for what encodePng() makes of picture, the file a run writes.
QString differenceFromToolkit(const QImage &picture)
{
    return differenceFromToolkit(encodePng(picture), picture, Size::NoLarger);
}

// What a run tells the encoder of its composites.
enum class Told {
    Nothing,
    Truth, // the rows the wheel was drawn on
    Lie, // some of them only
};

// Every pixel's four samples at random.
QImage translucentNoise(QSize size, QImage::Format format)
{
    QImage image = noiseImage(size, 41);
    quint32 state = 99;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1103515245u + 12345u;
            line[x] = (line[x] & 0x00ffffffu) | (state & 0xff000000u);
        }
    }
    return image.reinterpretAsFormat(QImage::Format_ARGB32) ? image.convertToFormat(format)
                                                            : QImage();
}

// A photograph's kind of content: smooth shading with grain, different in
// each channel, where the choice of row filter matters; the grain between
// -amplitude and amplitude.
QImage grainyImage(QSize size, QImage::Format format, int amplitude = 4)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 state = 12345;
    const auto grain = [&state, amplitude] {
        state = state * 1103515245u + 12345u;
        return int(state >> 16) % (2 * amplitude + 1) - amplitude;
    };
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const auto channel = [&](int base) { return qBound(0, base + grain(), 255); };
            image.setPixel(x, y,
                qRgba(channel(x * 200 / size.width() + 20), channel(y * 200 / size.height() + 20),
                    channel((x + y) % 200 + 20), channel(255 - (x * y) % 120)));
        }
    return image.convertToFormat(format);
}

// A few colours dithered, as a template saved with a small palette is: each
// pixel one of four colours, at random. The colours are close: libpng
// filters the rows (their differences measure less than the samples
// themselves), where unfiltered they deflate smaller.
QImage ditheredImage(QSize size, quint32 seed)
{
    const QRgb colours[]
        = { qRgb(100, 100, 100), qRgb(110, 100, 100), qRgb(100, 110, 100), qRgb(100, 100, 110) };
    QImage image(size, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1103515245u + 12345u;
            line[x] = colours[(state >> 16) % 4];
        }
    }
    return image;
}

// png's rows unfiltered: each its filter type 0, then its samples as the
// file holds them, 8-bit RGB or RGBA.
QByteArray unfilteredRows(const QByteArray &png)
{
    const QImage image = decoded(png);
    const bool alpha = image.hasAlphaChannel();
    const QImage samples
        = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int rowBytes = samples.width() * (alpha ? 4 : 3);
    QByteArray rows;
    for (int y = 0; y < samples.height(); ++y) {
        rows.append('\0');
        rows.append(reinterpret_cast<const char *>(samples.constScanLine(y)), rowBytes);
    }
    return rows;
}

// Empty when each of own's filtered rows is the toolkit file's, or the same
// row unfiltered (where the encoder finds a band's rows deflate smaller
// so); else the first row that is neither. When given, *unfiltered counts
// own's rows that are unfiltered, *otherwise those not filtered as the
// toolkit's.
QString filteredRowsDiffer(const QByteArray &own, const QByteArray &toolkitFile,
    int *unfiltered = nullptr, int *otherwise = nullptr)
{
    QVector<Chunk> chunks;
    QByteArray ownRows, toolkitRows;
    QString malformed = readChunks(own, &chunks, &ownRows);
    if (!malformed.isEmpty())
        return malformed;
    if (!readChunks(toolkitFile, &chunks, &toolkitRows).isEmpty())
        return QStringLiteral("the toolkit's file does not read back");
    const QByteArray plain = unfilteredRows(toolkitFile);
    const int height = decoded(toolkitFile).height();
    if (height == 0 || ownRows.size() != toolkitRows.size() || plain.size() != ownRows.size())
        return QStringLiteral("the rows' lengths differ");
    const int rowBytes = ownRows.size() / height;
    int plainCount = 0, otherCount = 0;
    for (int y = 0; y < height; ++y) {
        const QByteArray row = ownRows.mid(y * rowBytes, rowBytes);
        const QByteArray libpng = toolkitRows.mid(y * rowBytes, rowBytes);
        const bool isPlain = row == plain.mid(y * rowBytes, rowBytes);
        if (row != libpng && !isPlain)
            return QStringLiteral("row %1: filter %2, libpng's %3")
                .arg(y)
                .arg(int(uchar(row.at(0))))
                .arg(int(uchar(libpng.at(0))));
        plainCount += isPlain ? 1 : 0;
        otherCount += row != libpng ? 1 : 0;
    }
    if (unfiltered)
        *unfiltered = plainCount;
    if (otherwise)
        *otherwise = otherCount;
    return QString();
}

// Whether the encoder always makes zlib's stream of picture too: its
// filtered rows within 128 KiB.
bool zlibAlwaysTried(const QImage &picture)
{
    const int channels = picture.hasAlphaChannel() ? 4 : 3;
    return qint64(picture.height()) * (1 + qint64(picture.width()) * channels)
        <= qint64(128) * 1024;
}

} // namespace

Q_DECLARE_METATYPE(Told)

class TestPngEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameFileAsToolkit_data();
    void sameFileAsToolkit();
    void zlibStreamWhereSmaller_data();
    void zlibStreamWhereSmaller();
    void rowsFilteredAsLibpng_data();
    void rowsFilteredAsLibpng();
    void afterComposition_data();
    void afterComposition();
    void acceptedByPngcheck();
    void metadataChangingBetweenPictures();
    void earlierFilesKept();
    void oneChangedPixelNoticed_data();
    void oneChangedPixelNoticed();
    void compositesOfOneRun_data();
    void compositesOfOneRun();
    void unfilteredWhereSmaller_data();
    void unfilteredWhereSmaller();
    void unfilteredAcrossComposites_data();
    void unfilteredAcrossComposites();
    void zlibStreamAcrossComposites();
    void zlibPrefixSameStream_data();
    void zlibPrefixSameStream();
    void nothingCarriedOver_data();
    void nothingCarriedOver();
    void formatChangedBetweenComposites();
    void savedByRun();
};

void TestPngEncoder::initTestCase()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 refuses to decode a picture over 256 MB, as the budget's edge is.
    QImageReader::setAllocationLimit(0);
#endif
}

void TestPngEncoder::sameFileAsToolkit_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<PngEncoder>("encoder");

    const auto own = PngEncoder::Own;
    // Every picture of the formats a composite has: the own encoder's file,
    // whatever its metadata.
    const QSize large(200, 120);
    QTest::newRow("opaque noise") << noiseImage(large, 1) << own;
    const QImage::Format alphaFormats[]
        = { QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888,
              QImage::Format_RGBA8888_Premultiplied };
    for (const auto format : alphaFormats)
        QTest::addRow("translucent noise, format %d", int(format))
            << translucentNoise(large, format) << own;
    for (const auto format : { QImage::Format_RGB888, QImage::Format_RGBX8888 })
        QTest::addRow("opaque, format %d", int(format))
            << noiseImage(large, 2).convertToFormat(format) << own;
    QTest::newRow("text keys and resolution") << withMetadata(noiseImage(large, 5)) << own;
    QImage offset = noiseImage(large, 6);
    offset.setOffset(QPoint(12, -3));
    QTest::newRow("offset") << offset << own;
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QImage srgb = noiseImage(large, 7);
    srgb.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QTest::newRow("sRGB colour space") << srgb << own;
    QImage gamma = translucentNoise(large, QImage::Format_ARGB32_Premultiplied);
    gamma.setColorSpace(QColorSpace(QColorSpace::Primaries::SRgb, 2.2f));
    QTest::newRow("gamma 2.2 colour space") << gamma << own;
#endif
    // Small pictures, where zlib's stream is made too and the smaller kept.
    QTest::newRow("1 x 1 opaque") << filledImage(QSize(1, 1), Qt::red, QImage::Format_RGB32) << own;
    QTest::newRow("1 x 1 transparent") << filledImage(QSize(1, 1), Qt::transparent) << own;
    QTest::newRow("1 x 9") << noiseImage(QSize(1, 9), 3) << own;
    QTest::newRow("3 x 3 translucent")
        << translucentImage(QSize(3, 3), QImage::Format_ARGB32_Premultiplied) << own;
    QTest::newRow("255 x 2") << noiseImage(QSize(255, 2), 4) << own;
    // Every alpha and many colours, where unpremultiplying rounds.
    for (const auto format : alphaFormats)
        QTest::addRow("translucent, format %d", int(format))
            << translucentImage(QSize(256, 19), format) << own;
    QTest::newRow("small noise") << noiseImage(QSize(97, 61), 1) << own;
    // Flat pictures, deflated at the thorough level their own rows call for:
    // the own encoder's file too.
    QTest::newRow("opaque gradient")
        << coordinateImage(QSize(300, 200)).convertToFormat(QImage::Format_RGB32) << own;
    QImage board(QSize(1200, 800), QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y)
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x / 8 + y / 8) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QTest::newRow("checkerboard") << board << own;
    QImage smooth(QSize(600, 300), QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x)
            smooth.setPixel(x, y, qRgb(x * 255 / 600, y * 255 / 300, 128));
    QTest::newRow("smooth gradient") << smooth << own;
    QTest::newRow("straight alpha disc")
        << discImage(QSize(400, 250), qRgba(10, 200, 30, 255)) << own;
    // The formats a composite never has go to the toolkit.
    QTest::newRow("grey") << noiseImage(QSize(20, 10), 8).convertToFormat(QImage::Format_Grayscale8)
                          << PngEncoder::Toolkit;
    QTest::newRow("indexed")
        << noiseImage(QSize(20, 10), 9).convertToFormat(QImage::Format_Indexed8)
        << PngEncoder::Toolkit;
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    QTest::newRow("16 bits a channel")
        << translucentImage(QSize(20, 10), QImage::Format_RGBA64_Premultiplied)
        << PngEncoder::Toolkit;
#endif
    // Several bands of rows, their streams joined; and the budget's edge,
    // the own encoder's too.
    QTest::newRow("three bands of noise") << noiseImage(QSize(2048, 1100), 12) << own;
    QTest::newRow("picture budget's edge")
        << filledImage(QSize(maxPictureSide, int(maxPicturePixels / maxPictureSide)),
               QColor(20, 40, 60, 128), QImage::Format_ARGB32_Premultiplied)
        << own;
}

// The file a run writes: written by the encoder the row names, and the
// toolkit's file bar the compressed bytes, which are within the bound; a
// picture whose filtered rows are few enough for zlib's stream always to
// be made too gets a file no larger than the toolkit's at all. Where the own
// encoder takes the picture, the own coders' file, asked for whatever
// encodePng() hands back, is the toolkit's bar the compressed bytes too.
void TestPngEncoder::sameFileAsToolkit()
{
    QFETCH(QImage, picture);
    QFETCH(PngEncoder, encoder);
    QVERIFY(!picture.isNull());
    QCOMPARE(pngEncoderFor(picture), encoder);

    const EncodedPng made = encodePngTelling(picture);
    QCOMPARE(made.bytes, encodePng(picture));
    QCOMPARE(made.writer, encoder);
    const QByteArray own = ownEncoderPng(picture);
    QCOMPARE(own.isEmpty(), encoder == PngEncoder::Toolkit);
    const QByteArray toolkit = encodedImage(picture);
    QVERIFY(!toolkit.isEmpty());
    const QString difference = differenceFromToolkit(made.bytes, picture, Size::NoLarger);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (encoder == PngEncoder::Toolkit)
        return;
    if (made.zlibStream)
        QVERIFY(made.bytes.size() < own.size());
    else
        QCOMPARE(made.bytes, own);
    if (zlibAlwaysTried(picture) || made.zlibStream)
        QVERIFY2(made.bytes.size() <= toolkit.size(),
            qPrintable(QStringLiteral("%1 bytes against the toolkit's %2")
                           .arg(made.bytes.size())
                           .arg(toolkit.size())));
    const QString ownDifference = differenceFromToolkit(own, picture, Size::Any);
    QVERIFY2(ownDifference.isEmpty(), qPrintable(QStringLiteral("own file: ") + ownDifference));
}

void TestPngEncoder::zlibStreamWhereSmaller_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("zlibs");
    // A single pixel, where zlib's fixed codes take fewer bytes than the own
    // coders' codes; noise, where the literals beat it, and a flat picture
    // with a patch of noise, where the long copies do.
    QTest::newRow("one transparent pixel") << filledImage(QSize(1, 1), Qt::transparent) << true;
    QImage patched = filledImage(QSize(30, 161), QColor(255, 68, 208), QImage::Format_ARGB32);
    QPainter painter(&patched);
    painter.drawImage(0, 80, noiseImage(QSize(20, 20), 3));
    painter.end();
    QTest::newRow("flat, a patch of noise") << patched << false;
    QTest::newRow("noise") << noiseImage(QSize(300, 200), 31) << false;
}

// zlib's stream is taken where it is smaller, and only there: the file is
// then smaller than the own coders' and no larger than the toolkit's.
void TestPngEncoder::zlibStreamWhereSmaller()
{
    QFETCH(QImage, picture);
    QFETCH(bool, zlibs);
    const EncodedPng made = encodePngTelling(picture);
    const QByteArray own = ownEncoderPng(picture);
    const QByteArray toolkit = encodedImage(picture);
    QCOMPARE(made.zlibStream, zlibs);
    if (zlibs) {
        QVERIFY(made.bytes.size() < own.size());
        QVERIFY(made.bytes.size() <= toolkit.size());
    } else {
        QCOMPARE(made.bytes, own);
    }
    QCOMPARE(decoded(made.bytes), picture.convertToFormat(decoded(made.bytes).format()));
}

// The own encoder filters each row as libpng does by default (the toolkit's
// writer): the rows it compresses are the toolkit's, byte for byte, so its
// files are no larger than the toolkit's for as long as libdeflate does no
// worse than zlib on the same bytes.
void TestPngEncoder::rowsFilteredAsLibpng_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::newRow("grainy shading, RGB") << grainyImage(QSize(480, 320), QImage::Format_RGB32);
    QTest::newRow("grainy shading, RGBA")
        << grainyImage(QSize(480, 320), QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("noise") << noiseImage(QSize(300, 200), 31);
    QTest::newRow("translucent") << translucentImage(
        QSize(256, 80), QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("flat gradient")
        << coordinateImage(QSize(300, 200)).convertToFormat(QImage::Format_RGB32);
    // Every other pixel half the one before it, where the filter by the
    // average of the pixels above and to the left would win, but libpng
    // leaves it out.
    const auto halves = [](QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, (x + y) % 2 ? qRgb(60, 60, 60) : qRgb(120, 120, 120));
        }
        return picture;
    };
    QTest::newRow("one pixel wide") << halves(QSize(1, 120));
    QTest::newRow("one row") << halves(QSize(160, 1));
    QTest::newRow("one pixel") << halves(QSize(1, 1));
}

void TestPngEncoder::rowsFilteredAsLibpng()
{
    QFETCH(QImage, picture);
    QVector<Chunk> chunks;
    QByteArray ownRows, toolkitRows;
    const QString ownMalformed = readChunks(ownEncoderPng(picture), &chunks, &ownRows);
    QVERIFY2(ownMalformed.isEmpty(), qPrintable(ownMalformed));
    QVERIFY(readChunks(encodedImage(picture), &chunks, &toolkitRows).isEmpty());
    QCOMPARE(ownRows.size(), toolkitRows.size());
    const int rowBytes = ownRows.size() / picture.height();
    for (int y = 0; y < picture.height(); ++y) {
        const int at = y * rowBytes;
        QVERIFY2(ownRows.mid(at, rowBytes) == toolkitRows.mid(at, rowBytes),
            qPrintable(QStringLiteral("row %1: filter %2, libpng's %3")
                           .arg(y)
                           .arg(int(uchar(ownRows.at(at))))
                           .arg(int(uchar(toolkitRows.at(at))))));
    }
}

// Templates and wheels of every colour type and depth, as files hold them,
// composed as a run composes them: what is written is what the toolkit
// would have written of that composite.
void TestPngEncoder::afterComposition_data()
{
    QTest::addColumn<QByteArray>("templateFile");
    QTest::addColumn<QByteArray>("wheelFile");

    const auto gradient = [](int channels, int maximum) {
        return [channels, maximum](int x, int y) {
            QVector<int> samples;
            for (int c = 0; c < channels; ++c)
                samples << ((x * 31 + y * 17 + c * 70) * maximum / 255) % (maximum + 1);
            return samples;
        };
    };
    const auto ring = [](int channels, int maximum) {
        return [channels, maximum](int x, int y) {
            QVector<int> samples;
            for (int c = 0; c + 1 < channels; ++c)
                samples << ((x * 13 + c * 90) * maximum / 255) % (maximum + 1);
            const int d = (x - 8) * (x - 8) + (y - 6) * (y - 6);
            samples << (d < 16 ? maximum : d < 36 ? maximum / 3 : 0);
            return samples;
        };
    };
    const QByteArray rgbaWheel = encodePng(PngLayout { 17, 13, 8, 6, false }, ring(4, 255));

    const struct
    {
        const char *name;
        PngLayout layout;
    } templates[] = {
        { "grey 8", { 31, 21, 8, 0, false } },
        { "grey 16", { 31, 21, 16, 0, false } },
        { "grey and alpha 8", { 31, 21, 8, 4, false } },
        { "RGB 8", { 31, 21, 8, 2, false } },
        { "RGB 16", { 31, 21, 16, 2, false } },
        { "RGBA 8", { 31, 21, 8, 6, false } },
        { "RGBA 16", { 31, 21, 16, 6, false } },
        { "RGB 8 interlaced", { 31, 21, 8, 2, true } },
    };
    for (const auto &t : templates) {
        const int channels = channelsOf(t.layout.colourType);
        const int maximum = t.layout.bitDepth == 16 ? 65535 : 255;
        QTest::addRow("template %s", t.name)
            << encodePng(t.layout, gradient(channels, maximum)) << rgbaWheel;
    }
    const QVector<int> palette { 255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250 };
    const auto indices = [](int x, int y) { return QVector<int> { (x + y) % 4 }; };
    QTest::newRow("template palette")
        << encodePng(PngLayout { 31, 21, 8, 3, false }, indices, palette) << rgbaWheel;
    QTest::newRow("template palette with transparency")
        << encodePng(PngLayout { 31, 21, 8, 3, false }, indices, palette, { 0, 128 }) << rgbaWheel;
    const QByteArray rgbTemplate = encodePng(PngLayout { 31, 21, 8, 2, false }, gradient(3, 255));
    QTest::newRow("wheel grey and alpha")
        << rgbTemplate << encodePng(PngLayout { 17, 13, 8, 4, false }, ring(2, 255));
    QTest::newRow("wheel RGBA 16")
        << rgbTemplate << encodePng(PngLayout { 17, 13, 16, 6, false }, ring(4, 65535));
    QTest::newRow("wheel palette with transparency")
        << rgbTemplate
        << encodePng(PngLayout { 17, 13, 8, 3, false }, indices, palette, { 0, 60, 255, 200 });
    QTest::newRow("wheel RGBA interlaced")
        << rgbTemplate << encodePng(PngLayout { 17, 13, 8, 6, true }, ring(4, 255));
}

void TestPngEncoder::afterComposition()
{
    QFETCH(QByteArray, templateFile);
    QFETCH(QByteArray, wheelFile);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    const QString wheelPath = dir.filePath(QStringLiteral("wheel.png"));
    QVERIFY(writeFile(templatePath, templateFile));
    QVERIFY(writeFile(wheelPath, wheelFile));
    const QPixmap templ = loadPixmap(templatePath);
    const QPixmap wheel = loadPixmap(wheelPath);
    QVERIFY(!templ.isNull());
    QVERIFY(!wheel.isNull());
    const QPixmap composite
        = composeWheel(wheel, templatePath, templ.width(), templ.height(), true, 400, 210);
    QVERIFY(!composite.isNull());
    const QString difference = differenceFromToolkit(composite.toImage());
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestPngEncoder::metadataChangingBetweenPictures()
{
    // The chunks the toolkit writes for a picture's metadata are kept from
    // one picture to the next while it stays the same: each picture of this
    // sequence must still get its own, as the toolkit writes them.
    QImage plain = noiseImage(QSize(200, 150), 21);
    QImage described = withMetadata(noiseImage(QSize(200, 150), 22));
    QImage moved = noiseImage(QSize(200, 150), 23);
    moved.setOffset(QPoint(5, 7));
    QImage retitled = withMetadata(noiseImage(QSize(200, 150), 24));
    retitled.setText(QStringLiteral("Title"), QStringLiteral("Enjoliveurs"));
    // Each next to one that differs from it in one piece only.
    QVector<QImage> sequence { plain, moved, plain, described, described, retitled, described };
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    QImage wide = noiseImage(QSize(200, 150), 25);
    wide.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    QImage p3 = noiseImage(QSize(200, 150), 26);
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    sequence << plain << wide << p3 << wide << plain;
#endif
    for (int i = 0; i < sequence.size(); ++i) {
        // Written by the own encoder, not handed the toolkit's file.
        QVERIFY2(encodePngTelling(sequence.at(i)).writer == PngEncoder::Own,
            qPrintable(QStringLiteral("picture %1").arg(i)));
        const QString difference = differenceFromToolkit(sequence.at(i));
        QVERIFY2(
            difference.isEmpty(), qPrintable(QStringLiteral("picture %1: ").arg(i) + difference));
    }
}

// A run's composites share the template's rows above and below the wheel,
// which the encoder deflates once and reuses while they stay the same: each
// file must still be whole and right, its rows exactly the toolkit's, as
// wheels of other sizes come and the template changes between two of them.
// The encoder reuses its memory from one file to the next: a file the
// caller still holds keeps its bytes as later ones are made.
void TestPngEncoder::earlierFilesKept()
{
    const QImage first = grainyImage(QSize(300, 200), QImage::Format_RGB32);
    const QImage second = noiseImage(QSize(300, 200), 77).convertToFormat(QImage::Format_RGB32);
    const QByteArray held = encodePng(first);
    const QByteArray copy(held.constData(), held.size()); // bytes of its own
    QCOMPARE(encodePngTelling(first).writer, PngEncoder::Own);
    QVERIFY(!encodePng(second).isEmpty());
    QVERIFY(!encodePng(second).isEmpty());
    QCOMPARE(held, copy);
    QCOMPARE(decoded(held), first);
}

void TestPngEncoder::oneChangedPixelNoticed_data()
{
    // Where the template changes: rows are compared 64 bytes at a time,
    // 16 of them in each of four lanes, then the bytes past the last 64.
    QTest::addColumn<QPoint>("changed");
    QTest::newRow("first lane") << QPoint(1, 2);
    QTest::newRow("second lane") << QPoint(6, 2);
    QTest::newRow("third lane") << QPoint(10, 2);
    QTest::newRow("fourth lane") << QPoint(13, 2);
    QTest::newRow("past the last 64 bytes") << QPoint(401, 2);
    QTest::newRow("last row") << QPoint(13, 99);
}

// A template changed by one pixel, above or below the wheel, between two
// composites of a run (their wheels differ too): the rows kept from the
// first must not serve the second. The same composite twice reuses them all.
void TestPngEncoder::oneChangedPixelNoticed()
{
    QFETCH(QPoint, changed);
    // 403 pixels: a row of 1,612 bytes, 12 past the last 64.
    const QImage templ = grainyImage(QSize(403, 100), QImage::Format_RGB32);
    QImage other = templ.copy();
    other.setPixel(changed, templ.pixel(changed) ^ 0x00010101u);
    const auto composite = [](const QImage &base, QRgb wheel) {
        QImage picture = base.copy();
        QPainter painter(&picture);
        painter.fillRect(QRect(150, 30, 100, 40), QColor(wheel));
        painter.end();
        return picture;
    };
    const CompositeRows rows { 30, 70, true };
    const QImage first = composite(templ, qRgb(20, 40, 60));
    const QImage second = composite(other, qRgb(60, 40, 20));
    QVERIFY(!ownEncoderPng(noiseImage(QSize(50, 40), 5)).isEmpty()); // nothing kept of use
    EncodedPng made = encodePngTelling(first, rows);
    QCOMPARE(made.writer, PngEncoder::Own);
    QCOMPARE(decoded(made.bytes), first);
    made = encodePngTelling(first, rows);
    QCOMPARE(made.rowsDeflated, 41); // the wheel's rows and the one below
    QCOMPARE(decoded(made.bytes), first);
    made = encodePngTelling(second, rows);
    QCOMPARE(made.rowsDeflated, 100);
    QCOMPARE(decoded(made.bytes), second);
}

void TestPngEncoder::compositesOfOneRun_data()
{
    QTest::addColumn<QImage>("templ");
    QTest::addColumn<Told>("told");
    // Grain of a few levels, and strong noise of its own in each channel,
    // whose rows libdeflate's level 1 deflates smaller than its level 6: the
    // wheel's rows joined to the kept ones at either level.
    const QImage grainy = grainyImage(QSize(400, 300), QImage::Format_RGB32);
    const QImage noisy = grainyImage(QSize(400, 300), QImage::Format_RGB32, 127);
    QTest::newRow("grainy shading") << grainy << Told::Nothing;
    QTest::newRow("grainy shading, rows told") << grainy << Told::Truth;
    QTest::newRow("grainy shading, rows told wrongly") << grainy << Told::Lie;
    QTest::newRow("noise in each channel") << noisy << Told::Nothing;
    QTest::newRow("noise in each channel, rows told") << noisy << Told::Truth;
}

void TestPngEncoder::compositesOfOneRun()
{
    QFETCH(QImage, templ);
    QFETCH(Told, told);
    // A wheel of that size drawn centred, its first clearRows rows transparent.
    const auto composite = [](const QImage &templ, QSize size, int clearRows, quint32 seed) {
        QImage wheel
            = translucentNoise(size, QImage::Format_ARGB32_Premultiplied).mirrored(seed % 2 != 0);
        for (int y = 0; y < clearRows; ++y)
            std::fill_n(reinterpret_cast<QRgb *>(wheel.scanLine(y)), size.width(), 0u);
        QImage picture = templ.copy();
        QPainter painter(&picture);
        painter.drawImage(
            (templ.width() - size.width()) / 2, (templ.height() - size.height()) / 2, wheel);
        painter.end();
        return picture;
    };
    QImage changed = templ.copy();
    changed.setPixel(5, 3, qRgb(1, 2, 3)); // a row above every wheel
    QImage changedBelow = templ.copy();
    changedBelow.setPixel(390, 296, qRgb(1, 2, 3)); // a row below every wheel
    const struct
    {
        const QImage *templ;
        QSize wheel;
        int clearRows = 0;
    } sequence[] = {
        { &templ, QSize(120, 80) },
        { &templ, QSize(120, 80) },
        { &templ, QSize(120, 80) },
        // Changing the row just above the rows kept below the wheel, which
        // the first of those is filtered against.
        { &templ, QSize(120, 82), 1 },
        { &templ, QSize(100, 60) }, // inside the rows kept
        { &templ, QSize(120, 200) }, // taller than them
        { &templ, QSize(120, 200) },
        { &changed, QSize(120, 200) },
        { &changed, QSize(120, 200) },
        { &changedBelow, QSize(120, 200) },
        { &templ, QSize(400, 300) }, // the whole template
        { &templ, QSize(120, 80) },
        { &templ, QSize(120, 80) },
    };
    // A picture of another size first: nothing the rows before kept is of use.
    QVERIFY(!ownEncoderPng(noiseImage(QSize(50, 40), 5)).isEmpty());
    const int steps = int(std::size(sequence));
    for (int i = 0; i < steps; ++i) {
        const auto &step = sequence[i];
        const QImage picture = composite(*step.templ, step.wheel, step.clearRows, quint32(i));
        const QString at = QStringLiteral("picture %1: ").arg(i + 1);
        // Where the run drew the wheel; a lie leaves rows of it out.
        const int top = (templ.height() - step.wheel.height()) / 2;
        const int lie = told == Told::Lie ? 3 : 0;
        CompositeRows rows { top + lie, top + step.wheel.height() - lie, i + 1 < steps };
        if (told == Told::Nothing)
            rows = CompositeRows();
        const EncodedPng made = encodePngTelling(picture, rows);
        QVERIFY2(made.writer == PngEncoder::Own, qPrintable(at));
        // The first two of the same size: told the wheel's rows, the
        // encoder keeps the others from the first and deflates only the
        // wheel's for the second (and the row below them, which the first
        // kept row is filtered against); told nothing, or wrongly, it
        // deflates the second's whole to keep the rows it finds the same.
        const int wheelRows = step.wheel.height() + 1;
        if (i == 1)
            QCOMPARE(made.rowsDeflated, told == Told::Truth ? wheelRows : picture.height());
        if (i == 2)
            QCOMPARE(made.rowsDeflated, wheelRows);
        const QString rowsDiffer = filteredRowsDiffer(made.bytes, encodedImage(picture));
        QVERIFY2(rowsDiffer.isEmpty(), qPrintable(at + rowsDiffer));
        const QString different = differenceFromToolkit(made.bytes, picture, Size::Any);
        QVERIFY2(different.isEmpty(), qPrintable(at + different));
    }
}

void TestPngEncoder::unfilteredWhereSmaller_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("unfiltered");
    // A few colours dithered: the filters turn them into differences that
    // repeat less than the colours' own bytes. Deflated whole, tried on
    // samples, and in several bands, each reaching back into the one before.
    QTest::newRow("dithered, small") << ditheredImage(QSize(200, 100), 1) << true;
    QTest::newRow("dithered") << ditheredImage(QSize(600, 400), 2) << true;
    QTest::newRow("dithered, several bands") << ditheredImage(QSize(1400, 1100), 3) << true;
    // What the filters are made for: shading, a photograph's grain.
    QTest::newRow("grainy shading") << grainyImage(QSize(480, 320), QImage::Format_RGB32) << false;
    QTest::newRow("flat gradient")
        << coordinateImage(QSize(300, 200)).convertToFormat(QImage::Format_RGB32) << false;
}

// The rows of a band are left unfiltered where that deflates clearly
// smaller, and filtered as libpng filters them elsewhere: the same pixels,
// within the bound either way.
void TestPngEncoder::unfilteredWhereSmaller()
{
    QFETCH(QImage, picture);
    QFETCH(bool, unfiltered);
    const QByteArray file = ownEncoderPng(picture);
    const QByteArray toolkit = encodedImage(picture);
    int plainRows = 0, notLibpngs = 0;
    const QString rowsDiffer = filteredRowsDiffer(file, toolkit, &plainRows, &notLibpngs);
    QVERIFY2(rowsDiffer.isEmpty(), qPrintable(rowsDiffer));
    const QString different = differenceFromToolkit(file, picture, Size::NoLarger);
    QVERIFY2(different.isEmpty(), qPrintable(different));
    if (!unfiltered) {
        QCOMPARE(notLibpngs, 0);
        return;
    }
    // Nearly all: libpng leaves some rows unfiltered too, and a band of
    // those deflates about as well either way.
    QVERIFY2(plainRows * 10 >= picture.height() * 9,
        qPrintable(
            QStringLiteral("%1 rows of %2 unfiltered").arg(plainRows).arg(picture.height())));
    QVERIFY2(file.size() * 10 < toolkit.size() * 9,
        qPrintable(
            QStringLiteral("%1 bytes, the toolkit's %2").arg(file.size()).arg(toolkit.size())));
}

void TestPngEncoder::unfilteredAcrossComposites_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("wheelTop");
    // The rows above the wheel deflated whole, or past 256 KiB tried on
    // samples.
    QTest::newRow("rows above tried whole") << 300 << 150;
    QTest::newRow("rows above tried on samples") << 500 << 200;
}

// Composites of a dithered template, its rows kept unfiltered for the
// run: the wheel's rows, deflated afresh for each, reach back into them as
// they are in the stream, and each file has the composite's pixels.
void TestPngEncoder::unfilteredAcrossComposites()
{
    QFETCH(int, height);
    QFETCH(int, wheelTop);
    const QImage templ = ditheredImage(QSize(500, height), 7);
    // A wheel of 9 rows, 10 deflated afresh with the row below: under 16 KiB,
    // too few to be tried unfiltered themselves.
    const int wheelRows = 9;
    for (int i = 0; i < 4; ++i) {
        // Rows of the last 20 kept above the wheel (within deflate's window
        // of them), repeated over the wheel's: their bytes as libpng filters
        // them are not those kept, unfiltered, above; the wheel's stream
        // reaches back into those.
        QImage picture = templ.copy();
        for (int y = wheelTop; y < wheelTop + wheelRows; ++y)
            std::memcpy(picture.scanLine(y),
                templ.constScanLine(wheelTop - 20 + (y - wheelTop + 3 * i) % 20),
                size_t(picture.bytesPerLine()));
        picture.setPixel(250, wheelTop + i, qRgb(0, 0, 0));
        const CompositeRows rows { wheelTop, wheelTop + wheelRows, i < 3 };
        const EncodedPng made = encodePngTelling(picture, rows);
        const QString at = QStringLiteral("composite %1: ").arg(i + 1);
        QVERIFY2(made.writer == PngEncoder::Own, qPrintable(at));
        if (i > 0)
            QCOMPARE(made.rowsDeflated, wheelRows + 1);
        const QString rowsDiffer = filteredRowsDiffer(made.bytes, encodedImage(picture));
        QVERIFY2(rowsDiffer.isEmpty(), qPrintable(at + rowsDiffer));
        const QString different = differenceFromToolkit(made.bytes, picture, Size::NoLarger);
        QVERIFY2(different.isEmpty(), qPrintable(at + different));
    }
}

// Composites of one small template, the rows above the wheel deflated by
// zlib once for them all: where the file has zlib's stream, it is still the
// toolkit's stream of that picture byte for byte, whether the template
// changed above the wheel or not.
void TestPngEncoder::zlibStreamAcrossComposites()
{
    const QImage templ = filledImage(QSize(30, 161), QColor(255, 68, 208), QImage::Format_ARGB32);
    QImage changed = templ.copy();
    changed.setPixel(7, 5, qRgb(1, 2, 3));
    const struct
    {
        const QImage *templ;
        quint32 seed;
    } sequence[] = { { &templ, 1 }, { &templ, 2 }, { &templ, 3 }, { &changed, 4 }, { &changed, 5 },
        { &templ, 6 } };
    const CompositeRows rows { 80, 100, true };
    QVERIFY(!ownEncoderPng(noiseImage(QSize(50, 40), 5)).isEmpty()); // nothing kept of use
    int zlibs = 0;
    for (const auto &step : sequence) {
        QImage picture = step.templ->copy();
        QPainter painter(&picture);
        painter.drawImage(0, rows.wheelTop, noiseImage(QSize(20, 20), step.seed));
        painter.end();
        const QString at = QStringLiteral("picture %1: ").arg(step.seed);
        const EncodedPng made = encodePngTelling(picture, rows);
        QVERIFY2(decoded(made.bytes) == picture, qPrintable(at + QStringLiteral("other pixels")));
        if (!made.zlibStream)
            continue;
        ++zlibs;
        QVERIFY2(idatStream(made.bytes) == idatStream(encodedImage(picture)),
            qPrintable(at + QStringLiteral("not the toolkit's stream")));
    }
    QVERIFY(zlibs > 0);
}

void TestPngEncoder::zlibPrefixSameStream_data()
{
    QTest::addColumn<int>("first"); // bytes the pictures share
    QTest::newRow("nothing shared") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("more than a window") << 40000;
    QTest::newRow("all but one byte") << 99999;
}

// zlib's state after the bytes pictures share, kept and deflated on for
// each picture: every stream is the one its bytes make whole.
void TestPngEncoder::zlibPrefixSameStream()
{
    QFETCH(int, first);
    // Runs and noise, as filtered rows have them.
    QByteArray a = randomBytes(100000, 7);
    for (int i = 0; i < a.size(); i += 3000)
        std::fill_n(a.data() + i, std::min(1500, int(a.size()) - i), char(i / 3000));
    QByteArray b = a;
    std::reverse(b.begin() + first, b.end()); // another picture past the shared bytes
    const auto *bytesA = reinterpret_cast<const unsigned char *>(a.constData());
    const auto *bytesB = reinterpret_cast<const unsigned char *>(b.constData());
    ToolkitZlibPrefix prefix;
    QVERIFY(prefix.start(bytesA, size_t(first), size_t(a.size())));
    for (const auto *bytes : { bytesA, bytesB, bytesA }) {
        QByteArray whole, continued;
        QVERIFY(toolkitZlibStream(bytes, size_t(a.size()), false, &whole));
        QVERIFY(prefix.finish(bytes + first, size_t(a.size() - first), &continued));
        QCOMPARE(continued, whole);
    }
    // One byte more than the pictures have: refused.
    const QByteArray longer = a + 'x';
    QByteArray wrong;
    QVERIFY(!prefix.finish(reinterpret_cast<const unsigned char *>(longer.constData()),
        size_t(a.size() - first + 1), &wrong));
}

void TestPngEncoder::nothingCarriedOver_data()
{
    QTest::addColumn<QImage>("before");
    QTest::addColumn<QImage>("after");
    // Pictures of one size one after the other, the second covering every
    // row the first had (a wheel as large as the template): the coder the
    // first's rows chose must not serve the second's.
    const QSize size(400, 300);
    const QImage grain = grainyImage(size, QImage::Format_RGB32, 127);
    const QImage shading = coordinateImage(size).convertToFormat(QImage::Format_RGB32);
    const QImage noise = noiseImage(size, 8).convertToFormat(QImage::Format_RGB32);
    QTest::newRow("grain, then shading") << grain << shading;
    QTest::newRow("shading, then grain") << shading << grain;
    QTest::newRow("noise, then shading") << noise << shading;
}

void TestPngEncoder::nothingCarriedOver()
{
    QFETCH(QImage, before);
    QFETCH(QImage, after);
    const CompositeRows everyRow { 0, before.height(), true };
    QVERIFY(!encodePng(before, everyRow).isEmpty());
    QVERIFY(!encodePng(before, everyRow).isEmpty());
    const QByteArray file = encodePng(after, everyRow);
    const QString difference = differenceFromToolkit(file, after, Size::NoLarger);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The same picture alone, in a fresh encoder state, is no smaller.
    QVERIFY(!ownEncoderPng(noiseImage(QSize(50, 40), 5)).isEmpty());
    QCOMPARE(encodePng(after).size(), file.size());
}

// The same pixels as RGB32, then as ARGB32, of one size: rows kept from
// the first (three bytes a pixel) must not serve the second (four).
void TestPngEncoder::formatChangedBetweenComposites()
{
    const QImage opaque = grainyImage(QSize(300, 200), QImage::Format_RGB32);
    const QImage withAlpha = opaque.convertToFormat(QImage::Format_ARGB32);
    const CompositeRows rows { 80, 120, true };
    for (const QImage &picture : { opaque, opaque, withAlpha, withAlpha, opaque }) {
        const QByteArray file = encodePng(picture, rows);
        QVector<Chunk> chunks;
        QByteArray ownRows, toolkitRows;
        const QString malformed = readChunks(file, &chunks, &ownRows);
        QVERIFY2(malformed.isEmpty(), qPrintable(malformed));
        QVERIFY(readChunks(encodedImage(picture), &chunks, &toolkitRows).isEmpty());
        QVERIFY(ownRows == toolkitRows);
        QCOMPARE(decoded(file), picture);
    }
}

// pngcheck, an independent reader, finds nothing to say of the own
// encoder's files.
void TestPngEncoder::acceptedByPngcheck()
{
    const QString pngcheck = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    if (pngcheck.isEmpty())
        QSKIP("pngcheck is not installed");
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QImage pictures[] = {
        noiseImage(QSize(97, 61), 1),
        translucentImage(QSize(256, 19), QImage::Format_ARGB32_Premultiplied),
        filledImage(QSize(1, 1), Qt::transparent),
        withMetadata(noiseImage(QSize(40, 30), 5)),
        // Several IDAT chunks.
        noiseImage(QSize(300, 200), 2),
    };
    QStringList files;
    for (const QImage &picture : pictures) {
        files << dir.filePath(QStringLiteral("%1.png").arg(files.size()));
        QVERIFY(writeFile(files.last(), ownEncoderPng(picture)));
    }
    QProcess check;
    check.start(pngcheck, QStringList { QStringLiteral("-q") } + files);
    QVERIFY(check.waitForFinished(60000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said.constData());
}

// What the run writes is the own encoder's file, through the output folder.
void TestPngEncoder::savedByRun()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QPixmap composite = QPixmap::fromImage(noiseImage(QSize(120, 80), 11));
    OutputFolder folder(dir.path(), identityOf(dir.path()));
    QVERIFY(folder.isOpen());
    QVERIFY(savePng(composite, folder, QStringLiteral("Roue.PNG")));
    const QByteArray written = fileBytes(dir.filePath(QStringLiteral("Roue.PNG")));
    QCOMPARE(written, encodePng(composite.toImage()));
    QVERIFY(written.size() < encodedImage(composite.toImage()).size());
    QCOMPARE(decoded(written), composite.toImage());
}

QTEST_MAIN(TestPngEncoder)
#include "tst_pngencoder.moc"
