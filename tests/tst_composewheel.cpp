// composeWheel: limits, centring, clipping, blending and the fresh template.

#include "composewheel.h"
#include "fixtures.h"
#include "memoryreuse.h"

#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <utime.h>

namespace {

// The two share no channel value but alpha, so a pixel of the wheel cannot pass for one of the
// template when bounds are looked for.
const QRgb templateColour = qRgb(0, 0, 255);
const QRgb wheelColour = qRgb(255, 0, 0);

// Random colours and alpha, the same for the same seed: every pixel of a
// scaled wheel then depends on the filter's exact weights.
QImage translucentNoise(QSize size, quint32 seed)
{
    // All four channels are random, alpha included. The bytes are copied row by row to where the
    // image keeps each row.
    QImage image(size, QImage::Format_ARGB32);
    const QByteArray bytes = randomBytes(size.width() * size.height() * 4, seed);
    const size_t rowBytes = size_t(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + size_t(y) * rowBytes, rowBytes);
    return image;
}

// Sets both file times, as if every rewrite happened within the same second.
bool setFileTime(const QString &path, time_t when)
{
    // Access and modification time, in whole seconds: two files given the same value cannot be
    // told apart by time. False when the system refuses.
    utimbuf times { when, when };
    return utime(QFile::encodeName(path).constData(), &times) == 0;
}

} // namespace

class TestComposeWheel : public QObject
{
    Q_OBJECT

private slots:
    void handedOverWheelMakesRoom();
    void geometry_data();
    void geometry();
    void smoothlyScaledPixels_data();
    void smoothlyScaledPixels();
    void unusableWheel_data();
    void unusableWheel();
    void keepsTemplateFormat_data();
    void keepsTemplateFormat();
    void blending_data();
    void blending();
    void decodesTemplateEveryCall_data();
    void decodesTemplateEveryCall();
    void unreadableTemplate_data();
    void unreadableTemplate();
};

// A wheel handed over is shrunk and let go before the template is decoded:
// the template then comes in the wheel's own memory, and a run never holds
// a large wheel, its canvas and the last composite at once. First of the
// functions, so that no earlier picture's memory is there to be taken.
void TestComposeWheel::handedOverWheelMakesRoom()
{
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(writeImage(filledImage(QSize(1000, 1000), templateColour), templatePath));
    const uchar *wheelMemory = nullptr;
    const auto wheel = [&wheelMemory] {
        // A little larger than the template's pixels, as the reused memory takes.
        QImage image = reusedImage(1010, 1000, QImage::Format_ARGB32_Premultiplied);
        image.fill(qRgba(128, 0, 0, 128));
        wheelMemory = image.constBits();
        return QPixmap::fromImage(std::move(image));
    };
    QRect drawnAt;
    const QPixmap composite
        = composeWheel(wheel(), templatePath, 1000, 1000, true, 400, 210, &drawnAt);
    QVERIFY(!composite.isNull());
    QCOMPARE(drawnAt, QRect(394, 395, 212, 210));
    QCOMPARE(composite.toImage().constBits(), wheelMemory);
}

// The drawn rectangle follows from the limits, width before height, then from centring. For the
// first row, 800x600 becomes 400x300 for the width, then 280x210 for the height, at (600 - 280) /
// 2 = 160 and (300 - 210) / 2 = 45.
void TestComposeWheel::geometry_data()
{
    QTest::addColumn<QSize>("templateSize");
    QTest::addColumn<QSize>("wheelSize");
    QTest::addColumn<bool>("limitsApply");
    QTest::addColumn<QSize>("limits");
    QTest::addColumn<QRect>("drawn"); // where the wheel lands, before clipping

    const QSize defaults(400, 210);
    const QSize t600x300(600, 300);
    QTest::newRow("800x600 scaled to 280x210 at (160, 45)")
        << t600x300 << QSize(800, 600) << true << defaults << QRect(160, 45, 280, 210);
    // 300 is within 400, so the height alone scales it: 300 * 210 / 500 = 126, at (600 - 126) / 2
    // = 237.
    QTest::newRow("300x500 passes the width test, 126x210")
        << t600x300 << QSize(300, 500) << true << defaults << QRect(237, 45, 126, 210);
    QTest::newRow("400x210 exactly at the limits, untouched")
        << t600x300 << QSize(400, 210) << true << defaults << QRect(100, 45, 400, 210);
    // 333 * 400 / 1000 = 133.2 becomes 134, and y is (300 - 134) / 2 = 83. Rounding down would
    // give 133 rows.
    QTest::newRow("1000x333 scaled to 400x134, rounded up")
        << t600x300 << QSize(1000, 333) << true << defaults << QRect(100, 83, 400, 134);
    // Width first: 1001x1000 -> 400x400 -> 210x210; height first would give 211x210.
    QTest::newRow("1001x1000, the width test first, 210x210")
        << t600x300 << QSize(1001, 1000) << true << defaults << QRect(195, 45, 210, 210);
    QTest::newRow("only too wide, 1000x100 to 400x40")
        << t600x300 << QSize(1000, 100) << true << defaults << QRect(100, 130, 400, 40);
    QTest::newRow("small wheel never enlarged")
        << t600x300 << QSize(50, 40) << true << defaults << QRect(275, 130, 50, 40);
    // (600 - 800) / 2 = -100 and (300 - 600) / 2 = -150. The wheel overflows on all sides, so what
    // shows is its middle, over the whole template.
    QTest::newRow("limits off, 800x600 at (-100, -150), clipped")
        << t600x300 << QSize(800, 600) << false << defaults << QRect(-100, -150, 800, 600);
    // The same limit of 0 makes the wheel unusable when limits apply, as unusableWheel checks.
    QTest::newRow("limits off ignore a limit of 0")
        << QSize(100, 100) << QSize(60, 40) << false << QSize(0, 0) << QRect(20, 30, 60, 40);
    // 321 / 2 is 160.5, cut to 160: an odd gap leaves its extra column on the right.
    QTest::newRow("601 - 280 truncates to 160")
        << QSize(601, 300) << QSize(280, 210) << true << defaults << QRect(160, 45, 280, 210);
    // -201 / 2 is -100 in integer division; rounding down would give -101 and shift the wheel by
    // one pixel.
    QTest::newRow("100 - 301 truncates toward zero, -100")
        << QSize(100, 100) << QSize(301, 50) << false << defaults << QRect(-100, 25, 301, 50);
    QTest::newRow("taller than the template, y = -100")
        << QSize(100, 100) << QSize(50, 301) << false << defaults << QRect(25, -100, 50, 301);
}

// Checked on the composite's pixels: a wheel drawn at its own size must put
// each of its pixels exactly at drawn.topLeft() + its coordinates; a scaled
// solid wheel must cover exactly the expected rectangle.
void TestComposeWheel::geometry()
{
    QFETCH(QSize, templateSize);
    QFETCH(QSize, wheelSize);
    QFETCH(bool, limitsApply);
    QFETCH(QSize, limits);
    QFETCH(QRect, drawn);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(
        writeImage(filledImage(templateSize, templateColour, QImage::Format_RGB32), templatePath));

    const bool scaled = drawn.size() != wheelSize;
    const QImage wheelImage
        = scaled ? filledImage(wheelSize, wheelColour) : coordinateImage(wheelSize);
    QRect drawnAt(1, 2, 3, 4);
    const QPixmap composite
        = composeWheel(QPixmap::fromImage(wheelImage), templatePath, templateSize.width(),
            templateSize.height(), limitsApply, limits.width(), limits.height(), &drawnAt);
    QVERIFY(!composite.isNull());
    QCOMPARE(composite.size(), templateSize);

    const QImage result = composite.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect visible = drawn & result.rect();
    QCOMPARE(boundsOfOther(result, templateColour), visible);
    // What the run tells the encoder: the wheel's part of the canvas.
    QCOMPARE(drawnAt, visible);
    if (scaled) {
        for (const QPoint &p : { visible.topLeft(), visible.bottomRight(), visible.center() })
            QCOMPARE(result.pixel(p), wheelColour);
    } else {
        for (int y = visible.top(); y <= visible.bottom(); ++y)
            for (int x = visible.left(); x <= visible.right(); ++x)
                if (result.pixel(x, y) != wheelImage.pixel(x - drawn.x(), y - drawn.y()))
                    QFAIL(qPrintable(
                        QStringLiteral("pixel (%1, %2) is not the wheel's").arg(x).arg(y)));
    }
}

// The steps are listed because scaling twice does not give the same pixels as scaling once to the
// final size.
void TestComposeWheel::smoothlyScaledPixels_data()
{
    QTest::addColumn<QSize>("wheelSize");
    QTest::addColumn<QList<QSize>>("steps"); // the sizes the wheel goes through
    QTest::addColumn<bool>("opaque"); // an alpha channel with nothing but 255 in it

    QTest::newRow("1001x1000, to 400x400, then 210x210")
        << QSize(1001, 1000) << QList<QSize> { QSize(400, 400), QSize(210, 210) } << false;
    // Made a pixmap again after its first step, an opaque wheel becomes RGB
    // for its second.
    QTest::newRow("opaque 1001x1000, to 400x400, then 210x210")
        << QSize(1001, 1000) << QList<QSize> { QSize(400, 400), QSize(210, 210) } << true;
    QTest::newRow("1000x333, to 400x134")
        << QSize(1000, 333) << QList<QSize> { QSize(400, 134) } << false;
    // The width passes; the height gives 300 * 210 / 700 = 90.
    QTest::newRow("300x700, to 90x210")
        << QSize(300, 700) << QList<QSize> { QSize(90, 210) } << false;
    // No step: the expected wheel is drawn as it came.
    QTest::newRow("400x210, as it is") << QSize(400, 210) << QList<QSize>() << false;
}

// The composite is the template with the wheel drawn on it, scaled by the
// toolkit's own smooth filter through each step: pixel for pixel.
void TestComposeWheel::smoothlyScaledPixels()
{
    QFETCH(QSize, wheelSize);
    QFETCH(QList<QSize>, steps);
    QFETCH(bool, opaque);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(writeImage(noiseImage(QSize(600, 300), 21), templatePath));
    QImage wheelImage = translucentNoise(wheelSize, 22);
    if (opaque)
        wheelImage = noiseImage(wheelSize, 22).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QPixmap wheel = QPixmap::fromImage(wheelImage, Qt::NoOpaqueDetection);

    QPixmap fitted = wheel;
    for (const QSize &step : steps)
        fitted = fitted.scaled(step, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap expected(templatePath);
    QVERIFY(!expected.isNull());
    QPainter painter(&expected);
    painter.drawPixmap((600 - fitted.width()) / 2, (300 - fitted.height()) / 2, fitted);
    painter.end();

    const QPixmap composite = composeWheel(wheel, templatePath, 600, 300, true, 400, 210);
    QVERIFY(!composite.isNull());
    QCOMPARE(composite.toImage(), expected.toImage());
}

// Two reasons to refuse: a null wheel, whether limits apply or not, and a limit of 0 in either
// direction while they do.
void TestComposeWheel::unusableWheel_data()
{
    QTest::addColumn<QPixmap>("wheel");
    QTest::addColumn<bool>("limitsApply");
    QTest::addColumn<QSize>("limits");

    const QPixmap wheel = QPixmap::fromImage(filledImage(QSize(30, 20), wheelColour));
    QTest::newRow("null wheel, limits on") << QPixmap() << true << QSize(400, 210);
    QTest::newRow("null wheel, limits off") << QPixmap() << false << QSize(400, 210);
    QTest::newRow("width limit 0") << wheel << true << QSize(0, 210);
    QTest::newRow("height limit 0") << wheel << true << QSize(400, 0);
    QTest::newRow("both limits 0") << wheel << true << QSize(0, 0);
}

void TestComposeWheel::unusableWheel()
{
    QFETCH(QPixmap, wheel);
    QFETCH(bool, limitsApply);
    QFETCH(QSize, limits);

    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(writeImage(filledImage(QSize(60, 40), templateColour), templatePath));
    // Starts non-empty, so the last check proves that the call emptied it.
    QRect drawnAt(1, 2, 3, 4);
    QVERIFY(composeWheel(
        wheel, templatePath, 60, 40, limitsApply, limits.width(), limits.height(), &drawnAt)
                .isNull());
    QVERIFY(drawnAt.isEmpty()); // nothing drawn
}

void TestComposeWheel::keepsTemplateFormat_data()
{
    QTest::addColumn<QImage>("templateImage");

    QTest::newRow("opaque RGB") << filledImage(QSize(64, 48), templateColour, QImage::Format_RGB32);
    QTest::newRow("with alpha") << filledImage(QSize(64, 48), qRgba(0, 0, 255, 100));
    QTest::newRow("grey") << filledImage(QSize(64, 48), Qt::gray, QImage::Format_Grayscale8);
}

void TestComposeWheel::keepsTemplateFormat()
{
    QFETCH(QImage, templateImage);

    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(writeImage(templateImage, templatePath));
    // The toolkit's own loading of the same file is the reference, since a pixmap's depth and
    // format depend on the platform.
    const QPixmap loaded(templatePath);
    const QPixmap composite
        = composeWheel(QPixmap::fromImage(filledImage(QSize(10, 10), wheelColour)), templatePath,
            64, 48, true, 400, 210);
    QCOMPARE(composite.size(), loaded.size());
    QCOMPARE(composite.hasAlphaChannel(), loaded.hasAlphaChannel());
    QCOMPARE(composite.depth(), loaded.depth());
    QCOMPARE(composite.toImage().format(), loaded.toImage().format());
}

void TestComposeWheel::blending_data()
{
    QTest::addColumn<QRgb>("wheelPixel");
    QTest::addColumn<QRgb>("expected");

    // The same colour as the template that blending() writes; the two must be changed together.
    const QRgb under = qRgb(20, 40, 240);
    QTest::newRow("transparent leaves the template") << qRgba(255, 255, 0, 0) << under;
    QTest::newRow("opaque replaces it") << qRgb(200, 100, 50) << qRgb(200, 100, 50);
    // Source over: 255 * a + 20 * (1 - a), with a = 128 / 255.
    QTest::newRow("half transparent blends") << qRgba(255, 0, 0, 128) << qRgb(138, 20, 119);
}

void TestComposeWheel::blending()
{
    QFETCH(QRgb, wheelPixel);
    QFETCH(QRgb, expected);

    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(writeImage(
        filledImage(QSize(9, 9), qRgb(20, 40, 240), QImage::Format_RGB32), templatePath));
    // Centred on 9x9, the 3x3 wheel starts at (9 - 3) / 2 = 3, so its middle pixel, the one under
    // test, lands on (4, 4). The green ring around it proves the position.
    QImage wheel = filledImage(QSize(3, 3), qRgb(0, 255, 0));
    wheel.setPixel(1, 1, wheelPixel);
    const QImage result
        = composeWheel(QPixmap::fromImage(wheel), templatePath, 9, 9, true, 400, 210).toImage();
    QVERIFY(!result.isNull());
    const QRgb centre = result.pixel(4, 4);
    // One unit of difference per channel is allowed for rounding: blue comes to 240 * 127 / 255 =
    // 119.5, which may end as 119 or 120.
    QVERIFY2(channelDistance(centre, expected) <= 1,
        qPrintable(QStringLiteral("got #%1").arg(centre, 8, 16, QLatin1Char('0'))));
    QCOMPARE(result.pixel(3, 3), qRgb(0, 255, 0)); // the wheel's opaque ring
    QCOMPARE(result.pixel(0, 0), qRgb(20, 40, 240));
}

void TestComposeWheel::decodesTemplateEveryCall_data()
{
    QTest::addColumn<QByteArray>("format");

    // BMP keeps the byte size of same-sized pictures: the pixmap cache's key
    // (path, size, modification second) cannot tell the two versions apart.
    QTest::newRow("BMP, same bytes count and time") << QByteArray("BMP");
    QTest::newRow("PNG, same time") << QByteArray("PNG");
}

void TestComposeWheel::decodesTemplateEveryCall()
{
    QFETCH(QByteArray, format);

    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    // Fully transparent, and centred at (8, 3), so the pixel read at (0, 0) is the template's own.
    const QPixmap wheel = QPixmap::fromImage(filledImage(QSize(4, 4), qRgba(0, 0, 0, 0)));
    const time_t when = 1700000000;

    QVERIFY(writeImage(filledImage(QSize(20, 10), qRgb(255, 0, 0), QImage::Format_RGB32),
        templatePath, format.constData()));
    QVERIFY(setFileTime(templatePath, when));
    // Kept to prove, for BMP, that the second version has the same size as the first.
    const qint64 firstSize = QFileInfo(templatePath).size();
    // Whatever goes through the pixmap cache sees this version from now on.
    QCOMPARE(QPixmap(templatePath).toImage().pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(composeWheel(wheel, templatePath, 20, 10, true, 400, 210).toImage().pixel(0, 0),
        qRgb(255, 0, 0));

    // Same path, same time, another colour: red from the next call would mean that the first
    // version was kept somewhere.
    QVERIFY(writeImage(filledImage(QSize(20, 10), qRgb(0, 255, 0), QImage::Format_RGB32),
        templatePath, format.constData()));
    QVERIFY(setFileTime(templatePath, when));
    // The BMP row means something just as long as this holds: with another size, the cache's key
    // would tell the versions apart.
    if (format == "BMP")
        QCOMPARE(QFileInfo(templatePath).size(), firstSize);
    QCOMPARE(composeWheel(wheel, templatePath, 20, 10, true, 400, 210).toImage().pixel(0, 0),
        qRgb(0, 255, 0));
}

void TestComposeWheel::unreadableTemplate_data()
{
    QTest::addColumn<QByteArray>("newContent"); // empty: the file is removed

    QTest::newRow("removed") << QByteArray();
    QTest::newRow("garbage") << QByteArray("not an image at all");
    // The length is given because the bytes include zeros, where a plain string would end. These
    // 16 are the PNG signature, a chunk's length and its type, with none of the header's data
    // after them.
    QTest::newRow("cut short") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
}

void TestComposeWheel::unreadableTemplate()
{
    QFETCH(QByteArray, newContent);

    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QVERIFY(writeImage(filledImage(QSize(20, 10), templateColour), templatePath));
    const QPixmap wheel = QPixmap::fromImage(filledImage(QSize(4, 4), wheelColour));
    // The same call works while the file is whole, so the null further down can come from the
    // file's change alone, and not from the arguments.
    QVERIFY(!composeWheel(wheel, templatePath, 20, 10, true, 400, 210).isNull());

    if (newContent.isEmpty())
        QVERIFY(QFile::remove(templatePath));
    else
        QVERIFY(writeFile(templatePath, newContent));
    // A template kept from the first call would still give a picture here.
    QVERIFY(composeWheel(wheel, templatePath, 20, 10, true, 400, 210).isNull());
}

// Pixmaps need a running GUI application, which this main creates before the tests.
QTEST_MAIN(TestComposeWheel)
#include "tst_composewheel.moc"
