// Colours as a colour-managed viewer shows them: a wheel that declares its
// colour space is drawn in the template's; one that declares nothing (or a
// bare gAMA, or a profile the toolkit cannot use) is drawn as its bytes are.
// Through the real run, the template's pixels and tag kept.

#include "fixtures.h"
#include "mafenetre.h"
#include "pngbytes.h"
#include "runfixture.h"

#include <QImage>
#include <QMessageBox>
#include <QtEndian>
#include <QtTest>

#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#include <QColorTransform>
#endif

namespace {

const QSize templateSize(64, 48);
const QRgb templateGrey = qRgb(128, 128, 128);
const QRgb wheelColour = qRgb(200, 60, 40);
// The wheel's first columns are half transparent: its edge.
constexpr int edgeColumns = 4;
constexpr int edgeAlpha = 128;
const QSize wheelSize(24, 20);
// Where the wheel's centre and its edge land on the template.
const QPoint centre(32, 24);
const QPoint edge((64 - 24) / 2 + 1, 24);

// The PNG with `chunk` put right after its header.
QByteArray withChunk(const QByteArray &png, const QByteArray &chunk)
{
    const int afterHeader = 8 + 12 + 13;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
// The colour spaces the rows name; an invalid one for none.
QColorSpace namedSpace(const QString &name)
{
    if (name == QLatin1String("sRGB"))
        return QColorSpace(QColorSpace::SRgb);
    if (name == QLatin1String("Adobe RGB"))
        return QColorSpace(QColorSpace::AdobeRgb);
    if (name == QLatin1String("Display P3"))
        return QColorSpace(QColorSpace::DisplayP3);
    if (name == QLatin1String("linear sRGB"))
        return QColorSpace(QColorSpace::SRgbLinear);
    return QColorSpace();
}

// Writes value big-endian at offset of bytes.
void put32(QByteArray *bytes, int offset, quint32 value)
{
    char word[4];
    qToBigEndian(value, word);
    bytes->replace(offset, 4, word, 4);
}

// An ICC profile's header for that class and data colour space, no tags.
QByteArray iccHeader(int size, const char deviceClass[5], const char colours[5])
{
    QByteArray icc(size, '\0');
    put32(&icc, 0, quint32(size));
    put32(&icc, 8, 0x02100000); // version 2.1
    icc.replace(12, 4, deviceClass, 4);
    icc.replace(16, 4, colours, 4);
    icc.replace(20, 4, "XYZ ", 4);
    icc.replace(36, 4, "acsp", 4);
    return icc;
}

// Profiles the toolkit cannot use: a CMYK one, and an RGB one whose colours
// are a lookup table (A2B0), with no matrix or curves.
QByteArray cmykProfile()
{
    return iccHeader(132, "prtr", "CMYK");
}

QByteArray lutProfile()
{
    QByteArray icc = iccHeader(156, "mntr", "RGB ");
    put32(&icc, 128, 1); // one tag
    icc.replace(132, 4, "A2B0", 4);
    put32(&icc, 136, 144);
    put32(&icc, 140, 12);
    icc.replace(144, 4, "mft2", 4);
    return icc;
}

// A PNG's bytes declaring their colours as the row says: by the colour
// space the toolkit writes, or by chunks it does not (a bare gAMA, gAMA
// with cHRM, profiles it cannot use).
QByteArray declaring(const QImage &picture, const QString &space)
{
    QImage declared = picture;
    declared.setColorSpace(namedSpace(space));
    QByteArray plain = encodedImage(declared);
    if (space == QLatin1String("bare gAMA")) {
        QByteArray gamma(4, '\0');
        put32(&gamma, 0, 45455);
        return withChunk(plain, pngChunk("gAMA", gamma));
    }
    if (space == QLatin1String("gAMA and cHRM")) {
        QByteArray gamma(4, '\0');
        put32(&gamma, 0, 45455);
        // The primaries of Adobe RGB: still not a declaration viewers agree on.
        QByteArray primaries(32, '\0');
        const quint32 values[] = { 31270, 32900, 64000, 33000, 21000, 71000, 15000, 6000 };
        for (int i = 0; i < 8; ++i)
            put32(&primaries, 4 * i, values[i]);
        return withChunk(withChunk(plain, pngChunk("cHRM", primaries)), pngChunk("gAMA", gamma));
    }
    if (space == QLatin1String("LUT-based profile"))
        return withChunk(
            plain, pngChunk("iCCP", QByteArray("LUT\0\0", 5) + qCompress(lutProfile()).mid(4)));
    if (space == QLatin1String("CMYK profile"))
        return withChunk(
            plain, pngChunk("iCCP", QByteArray("CMYK\0\0", 6) + qCompress(cmykProfile()).mid(4)));
    return plain;
}

// The wheel's file: wheelColour, opaque but for its half-transparent edge,
// declaring its colours as the row says.
QByteArray wheelFile(const QString &space)
{
    QImage wheel(wheelSize, QImage::Format_ARGB32);
    wheel.fill(wheelColour);
    for (int y = 0; y < wheel.height(); ++y)
        for (int x = 0; x < edgeColumns; ++x)
            wheel.setPixel(x, y, qRgba(200, 60, 40, edgeAlpha));
    return declaring(wheel, space);
}

// What a colour-managed viewer shows of colour, in the template's space.
QRgb seenInTemplate(const QString &wheelSpace, const QString &templateSpace, QRgb colour)
{
    const QColorSpace from = namedSpace(wheelSpace);
    if (!from.isValid())
        return colour; // declares nothing: drawn as it is
    QColorSpace to = namedSpace(templateSpace);
    if (!to.isValid())
        to = QColorSpace(QColorSpace::SRgb);
    return from.transformationToColorSpace(to).map(colour);
}

QRgb over(QRgb top, int alpha, QRgb bottom)
{
    const auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha) + 127) / 255; };
    return qRgb(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)),
        mix(qBlue(top), qBlue(bottom)));
}
#endif

QString colourText(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

} // namespace

class TestColours : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wheelInTemplateColours_data();
    void wheelInTemplateColours();
};

void TestColours::init()
{
    setUp(templateSize, templateGrey, QStringLiteral("template.png"), QStringLiteral("in"),
        QStringLiteral("out"));
}

void TestColours::cleanup()
{
    tearDown();
}

void TestColours::wheelInTemplateColours_data()
{
    QTest::addColumn<QString>("wheelSpace");
    QTest::addColumn<QString>("templateSpace");

    const QStringList wheels { "Adobe RGB", "Display P3", "linear sRGB", "sRGB", "none",
        "bare gAMA", "gAMA and cHRM", "LUT-based profile", "CMYK profile" };
    // A template's bare gAMA, or gAMA with cHRM, declares nothing either.
    const QStringList templates { "sRGB", "none", "Display P3", "bare gAMA", "gAMA and cHRM" };
    for (const QString &wheel : wheels)
        for (const QString &onto : templates)
            QTest::addRow("%s wheel, %s template", qPrintable(wheel), qPrintable(onto))
                << wheel << onto;
}

void TestColours::wheelInTemplateColours()
{
#if QT_VERSION < QT_VERSION_CHECK(5, 14, 0)
    QSKIP("colour spaces came with Qt 5.14");
#else
    QFETCH(QString, wheelSpace);
    QFETCH(QString, templateSpace);

    const QImage templateImage = filledImage(templateSize, templateGrey, QImage::Format_RGB32);
    QVERIFY(writeFile(templatePath, declaring(templateImage, templateSpace)));
    QVERIFY(writeFile(input + QStringLiteral("/roue.png"), wheelFile(wheelSpace)));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));

    const QImage made(output + QStringLiteral("/roue.png"));
    QVERIFY(!made.isNull());
    // The template's own pixels and colour space, untouched.
    QCOMPARE(made.pixel(0, 0), templateGrey);
    QCOMPARE(made.pixel(templateSize.width() - 1, templateSize.height() - 1), templateGrey);
    QCOMPARE(made.colorSpace(), QImage(templatePath).colorSpace());

    const QRgb expected = seenInTemplate(wheelSpace, templateSpace, wheelColour);
    const QRgb got = made.pixel(centre);
    QVERIFY2(channelDistance(got, expected) <= 2,
        qPrintable(colourText(got) + QStringLiteral(" instead of ") + colourText(expected)));
    // The edge: the converted colour over the template, its alpha as it was.
    const QRgb blended = over(expected, edgeAlpha, templateGrey);
    const QRgb gotEdge = made.pixel(edge);
    QVERIFY2(channelDistance(gotEdge, blended) <= 3,
        qPrintable(colourText(gotEdge) + QStringLiteral(" instead of ") + colourText(blended)));
#endif
}

QTEST_MAIN(TestColours)
#include "tst_colours.moc"
