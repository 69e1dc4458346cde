/*
 * Paints a synthetic template and a set of disc-shaped wheels, and saves them as PNG files under
 * one folder. A single random generator, seeded from the shape, is handed by reference through
 * each drawing step: first the template, then each distinct wheel with its optional noise. The
 * order and number of draws therefore decide the pixels, and adding or dropping a draw changes all
 * that is drawn after it.
 */
#include "workload.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

#include <random>

namespace {

// A horizontal and vertical gradient with seeded noise, so that the PNG
// encoder has as much work as on a photograph-like template.
// Seeded noise of that amplitude, between -amplitude and amplitude - 1.
int noiseOf(int amplitude, std::mt19937 &random)
{
    // For an amplitude of 24, a draw of 100 gives 100 % 48 - 24 = -20. At 0 or below nothing is
    // drawn, which avoids a modulo by zero and leaves the generator where it was.
    return amplitude > 0 ? int(random() % std::mt19937::result_type(2 * amplitude)) - amplitude : 0;
}

QImage templateImage(QSize size, int noiseAmplitude, bool channelNoise, std::mt19937 &random)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = noiseOf(noiseAmplitude, random);
            // At a width of 1200, red climbs from 40 to 199 before noise. The default amplitude of
            // 24 stays within 0 to 255; larger ones rely on the clamp.
            const int r = qBound(0, 40 + 160 * x / size.width() + noise, 255);
            const int g = qBound(0,
                60 + 120 * y / size.height()
                    + (channelNoise ? noiseOf(noiseAmplitude, random) : noise),
                255);
            const int b = qBound(0,
                200 - 100 * x / size.width()
                    + (channelNoise ? noiseOf(noiseAmplitude, random) : noise),
                255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// The wheel's opaque and edge pixels with noise of their own in each channel.
QImage withChannelNoise(QImage wheel, int amplitude, std::mt19937 &random)
{
    for (int y = 0; y < wheel.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(wheel.scanLine(y));
        for (int x = 0; x < wheel.width(); ++x) {
            const QRgb p = line[x];
            // Fully transparent pixels are left as they are and use up no draws, so the outside
            // and the hole stay uniform.
            if (qAlpha(p) == 0)
                continue;
            const auto channel
                = [&](int value) { return qBound(0, value + noiseOf(amplitude, random), 255); };
            line[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        }
    }
    return wheel;
}

QImage wheelImage(QSize size, std::mt19937 &random)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(4, 4, -4, -4);
    const QPointF centre = outer.center();
    QPainterPath disc;
    disc.addEllipse(outer);
    disc.addEllipse(centre, outer.width() * 0.18, outer.height() * 0.18); // the hole
    // The hole lies inside both ellipses, so the odd-even rule leaves it unpainted and
    // transparent.
    disc.setFillRule(Qt::OddEvenFill);
    QRadialGradient shade(centre, outer.width() / 2);
    // Two separate statements, so the inner hue is always drawn before the outer one.
    shade.setColorAt(0, QColor::fromHsv(int(random() % 360), 120, 230));
    shade.setColorAt(1, QColor::fromHsv(int(random() % 360), 200, 90));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawPath(disc);
    painter.end();
    return image;
}

QImage tagged(QImage wheel, bool declared)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    // Only attaches the profile: the pixel values stay the same, and are merely read as Adobe RGB.
    if (declared)
        wheel.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
#else
    Q_UNUSED(declared)
#endif
    return wheel;
}

} // namespace

bool makeWorkload(const WorkloadShape &shape, const QString &folder, Workload *made)
{
    std::mt19937 random(shape.seed);
    const QDir root(folder);
    made->templatePath = root.filePath(QStringLiteral("template.png"));
    made->wheels = root.filePath(QStringLiteral("wheels"));
    if (!QDir().mkpath(made->wheels))
        return false;
    QImage templ = templateImage(shape.templateSize, shape.noise, shape.channelNoise, random);
    // Converted after the noise is drawn, so for a given seed the wheels are the same whatever the
    // template's kind.
    if (shape.templateKind == WorkloadShape::TemplateKind::Palette)
        templ = templ.convertToFormat(QImage::Format_Indexed8);
    else if (shape.templateKind == WorkloadShape::TemplateKind::Grey)
        templ = templ.convertToFormat(QImage::Format_Grayscale8);
    if (!templ.save(made->templatePath, "PNG"))
        return false;

    // A few distinct wheels, then copies: every file is a full decode and
    // encode for the run, and generating a thousand stays quick.
    const int distinct = qMin(shape.count, 8);
    const QDir wheels(made->wheels);
    for (int i = 0; i < shape.count; ++i) {
        const QString path
            = wheels.filePath(QStringLiteral("wheel%1.png").arg(i, 4, 10, QLatin1Char('0')));
        // QFile::copy() refuses to overwrite, so a file left by an earlier run must go first. The
        // result is ignored because there is usually nothing to remove.
        QFile::remove(path);
        QImage wheel;
        if (i < distinct) {
            wheel = wheelImage(shape.wheelSize, random);
            if (shape.channelNoise)
                wheel = withChannelNoise(wheel, shape.noise, random);
        }
        // With 20 wheels, number 10 is a copy of wheel0002.png (10 % 8). The source was written in
        // an earlier round, since the distinct wheels come first.
        const bool ok = i < distinct
            ? tagged(wheel, shape.taggedWheels).save(path, "PNG")
            : QFile::copy(
                wheels.filePath(
                    QStringLiteral("wheel%1.png").arg(i % distinct, 4, 10, QLatin1Char('0'))),
                path);
        if (!ok)
            return false;
    }
    return true;
}
