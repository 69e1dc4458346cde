/*
 * Makes pictures and byte blocks in memory, moves them to and from files or encoded bytes, and
 * measures what came out. The seeded makers give the same data on each run, so a test can build
 * its expected result again instead of storing it. Failures come back as false or as an empty
 * array, which the caller has to check. The measuring functions compare colours as 32-bit ARGB
 * values.
 */
#include "fixtures.h"

#include <QDir>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cstdlib>
#include <random>

QImage filledImage(QSize size, const QColor &colour, QImage::Format format)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}

QImage coordinateImage(QSize size)
{
    // Both colours wrap at the edge of their range: pixel (252, 242) gets red 1 and green 1, the
    // same as pixel (1, 1).
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x % 251, y % 241, 200);
    }
    return image;
}

QImage noiseImage(QSize size, quint32 seed)
{
    // The raw generator output is used without a distribution, because the standard fixes the
    // former for a seed but lets the latter differ between libraries.
    std::mt19937 random(seed);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = QRgb(random()) | 0xff000000u;
    }
    return image;
}

QByteArray randomBytes(int count, quint32 seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(count, '\0');
    for (char &b : bytes)
        b = char(random() & 0xff);
    return bytes;
}

QImage discImage(QSize size, QRgb colour)
{
    QImage image = filledImage(size, Qt::transparent);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Measured from the pixel's centre, so the disc is symmetrical: in a picture 4 wide,
            // columns 0 and 3 give dx -0.75 and 0.75.
            const qreal dx = (x + 0.5 - c.x()) / c.x(), dy = (y + 0.5 - c.y()) / c.y();
            if (dx * dx + dy * dy <= 1.0)
                image.setPixel(x, y, colour);
        }
    return image;
}

QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format))
        return QByteArray();
    return bytes;
}

bool writeImage(const QImage &image, const QString &path, const char *format)
{
    QImageWriter writer(path, format);
    return writer.write(image);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QFile buffers its writes, so a full disk may show only at the flush; without it the function
    // could return true too early.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QRect boundsOfOther(const QImage &image, QRgb background)
{
    // Alpha takes part in the comparison, so `background` must carry the right alpha too.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect bounds;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (line[x] != background)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

int channelDistance(QRgb a, QRgb b)
{
    const int d[] = { std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b)) };
    int largest = 0;
    for (int v : d)
        largest = qMax(largest, v);
    return largest;
}

QStringList everything(const QString &folder)
{
    // The System filter is what brings in broken links and special files, which a plain listing
    // leaves out.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
