// What the run writes, against what the toolkit's writer makes of the same
// composite, over randomized runs in one process: templates of every kind
// and size, as files hold them, changed during a run; wheels of random
// sizes and kinds, drawn with random limits. Every file must decode to the
// toolkit's pixels and be no larger than its file by more than the bound
// the encoder's header states.

#include "composewheel.h"
#include "fixtures.h"
#include "imagefiles.h"
#include "pngencoder.h"

#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small generator of the runs, the same for the same seed.
class Random
{
public:
    explicit Random(quint32 seed) : state(seed * 2654435761u + 1) {}
    quint32 next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int below(int n) { return int(next() % quint32(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    quint32 state;
};

// The kinds of content templates and wheels have.
enum class Content {
    Flat,
    Noise,
    Shading,
    SmoothGrain,
    Grain,
    ChannelNoise,
    Blocks,
    NoisyRows,
    FewColours,
    Translucent,
    Count
};

QImage picture(Content content, QSize size, Random &random)
{
    QImage image(size, QImage::Format_ARGB32);
    const QRgb base = random.next() | 0xff000000u;
    const int w = size.width(), h = size.height();
    const quint32 cellSeed = random.next();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int sx = x * 255 / std::max(1, w - 1), sy = y * 255 / std::max(1, h - 1);
            const auto grain
                = [&](int amplitude) { return random.below(2 * amplitude + 1) - amplitude; };
            const auto clamp = [](int v) { return qBound(0, v, 255); };
            switch (content) {
            case Content::Flat:
                line[x] = base;
                break;
            case Content::Noise: {
                const int v = random.below(256);
                line[x] = qRgb(v, v, v);
                break;
            }
            case Content::Shading:
                line[x] = qRgb(sx, sy, (sx + sy) / 2);
                break;
            case Content::SmoothGrain:
            case Content::Grain: {
                const int a = content == Content::SmoothGrain ? 1 : 5;
                line[x] = qRgb(clamp(40 + sx * 3 / 4 + grain(a)), clamp(60 + sy / 2 + grain(a)),
                    clamp(200 - (sx + sy) / 3 + grain(a)));
                break;
            }
            case Content::ChannelNoise:
                line[x] = qRgb(random.below(256), random.below(256), random.below(256));
                break;
            case Content::Blocks: {
                Random cell(cellSeed + quint32(x / 29) * 7919u + quint32(y / 17) * 104729u);
                line[x] = cell.next() | 0xff000000u;
                break;
            }
            case Content::NoisyRows:
                line[x] = (y / 5) % 4 == 0 ? random.next() | 0xff000000u : base;
                break;
            case Content::FewColours: {
                const int level
                    = (x * 6 / std::max(1, w) + y * 4 / std::max(1, h) + ((x ^ y) & 1)) % 8;
                line[x] = qRgb(level * 32, 255 - level * 30, (level * 77) % 256);
                break;
            }
            case Content::Translucent:
            case Content::Count:
                line[x] = qRgba((x * 37) % 256, (y * 53) % 256, (x * y) % 256, (x + 7 * y) % 256);
                break;
            }
        }
    }
    return image;
}

// The template's file as an image editor may save it: RGB, RGBA, palette,
// grey, 16 bits a channel.
QByteArray templateFile(QSize size, Random &random, QString *described)
{
    const auto content = Content(random.below(int(Content::Count)));
    QImage image = picture(content, size, random);
    const QImage::Format formats[] = {
        QImage::Format_RGB32,
        QImage::Format_ARGB32,
        QImage::Format_Indexed8,
        QImage::Format_Grayscale8,
        QImage::Format_RGBA64,
    };
    const QImage::Format format = formats[random.below(int(std::size(formats)))];
    image = format == QImage::Format_Indexed8 ? image.convertToFormat(format, Qt::ThresholdDither)
                                              : image.convertToFormat(format);
    *described = QStringLiteral("template of content %1, format %2, %3 x %4")
                     .arg(int(content))
                     .arg(int(format))
                     .arg(size.width())
                     .arg(size.height());
    return encodedImage(image);
}

// A wheel: a disc of some content on transparency, or a whole picture.
QPixmap wheel(QSize size, Random &random)
{
    const auto content = Content(random.below(int(Content::Count)));
    QImage image = picture(content, size, random);
    if (random.below(3) != 0) {
        QImage disc(size, QImage::Format_ARGB32_Premultiplied);
        disc.fill(Qt::transparent);
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QBrush(image));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(0, 0, size.width(), size.height()));
        painter.end();
        image = disc;
    }
    return QPixmap::fromImage(image);
}

QSize randomSize(Random &random, int largest)
{
    // Mostly small, sometimes a side of one, now and then large.
    const int pick = random.below(10);
    const int side = pick == 0 ? 1 : pick < 8 ? std::min(largest, 300) : largest;
    return QSize(random.between(1, side), random.between(1, side));
}

} // namespace

class TestEncoderBound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomizedRuns_data();
    void randomizedRuns();
};

void TestEncoderBound::initTestCase()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(0);
#endif
}

void TestEncoderBound::randomizedRuns_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("largest");
    // Each row a run of its own, one after the other in this process: the
    // encoder must make nothing of what earlier runs left.
    for (quint32 seed = 1; seed <= 200; ++seed)
        QTest::addRow("run %u", seed) << seed << 900;
    QTest::newRow("large template, several bands") << quint32(101) << 2600;
    // Runs past those that once went over the bound: a wheel on a flat
    // template encoded alone (the coders' samples were all on flat rows),
    // rows whose samples the literals or libdeflate won by little, a large
    // flat template's shared rows, flat rows repeating further than the
    // samples reach, a template one pixel wide, a picture of 2.8 MB of rows
    // whose samples the literals won by little, flat rows whose samples the
    // literals won and the long copies took.
    for (quint32 seed :
        { 614u, 1340u, 2650u, 8034u, 692u, 6136u, 6560u, 2843u, 33137u, 19163u, 26866u })
        QTest::addRow("run %u", seed) << seed << 900;
}

void TestEncoderBound::randomizedRuns()
{
    QFETCH(quint32, seed);
    QFETCH(int, largest);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    Random random(seed);
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    QString described;
    QSize templateSize;
    const int wheels = random.between(1, 12);
    for (int i = 0; i < wheels; ++i) {
        // A new template at the start, and now and then during the run.
        if (i == 0 || random.below(4) == 0) {
            templateSize = i == 0 || random.below(2) ? randomSize(random, largest) : templateSize;
            QVERIFY(writeFile(templatePath, templateFile(templateSize, random, &described)));
        }
        const bool limits = random.below(4) != 0;
        QRect drawnAt;
        const QPixmap composite = composeWheel(wheel(randomSize(random, largest), random),
            templatePath, templateSize.width(), templateSize.height(), limits,
            random.between(1, 1000), random.between(1, 1000), &drawnAt);
        const QString at = QStringLiteral("wheel %1 on the %2: ").arg(i + 1).arg(described);
        QVERIFY2(!composite.isNull(), qPrintable(at + QStringLiteral("no composite")));
        const QImage pixels = composite.toImage();
        const QByteArray own = encodePng(
            pixels, CompositeRows { drawnAt.top(), drawnAt.bottom() + 1, i + 1 < wheels });
        const QByteArray toolkit = encodedImage(pixels);
        QVERIFY(!toolkit.isEmpty());
        QImage ownDecoded, toolkitDecoded;
        QVERIFY2(
            ownDecoded.loadFromData(own, "PNG"), qPrintable(at + QStringLiteral("unreadable")));
        QVERIFY(toolkitDecoded.loadFromData(toolkit, "PNG"));
        QVERIFY2(ownDecoded == toolkitDecoded, qPrintable(at + QStringLiteral("other pixels")));
        QVERIFY2(withinEncoderBound(own.size(), toolkit.size()),
            qPrintable(at
                + QStringLiteral("%1 bytes against the toolkit's %2")
                      .arg(own.size())
                      .arg(toolkit.size())));
    }
}

QTEST_MAIN(TestEncoderBound)
#include "tst_encoderbound.moc"
