// Draws the gear artwork: wheel-icon.png (512 x 512, RGBA) for the window and
// wheel-icon.ico (32 x 32, 32-bit) for the Windows executable.
// Usage: tarvolix_icon_generator <output folder>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>

// The gear on a 512 x 512 design grid, centred on (256, 256), with its hole.
static QPainterPath gearOutline()
{
    const QPointF centre(256, 256);
    const int teeth = 12;
    const qreal tipRadius = 236, rootRadius = 192, holeRadius = 72;
    const qreal step = 2 * M_PI / teeth;

    QPainterPath gear;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * step;
        // Root, flank up, flat tip, flank down: a tooth narrower at the tip.
        const qreal angles[] = { a - 0.5 * step, a - 0.28 * step, a - 0.18 * step, a + 0.18 * step,
            a + 0.28 * step };
        const qreal radii[] = { rootRadius, rootRadius, tipRadius, tipRadius, rootRadius };
        for (int k = 0; k < 5; ++k) {
            const QPointF p
                = centre + QPointF(radii[k] * qCos(angles[k]), radii[k] * qSin(angles[k]));
            if (i == 0 && k == 0)
                gear.moveTo(p);
            else
                gear.lineTo(p);
        }
    }
    gear.closeSubpath();

    QPainterPath hole;
    hole.addEllipse(centre, holeRadius, holeRadius);
    return gear.subtracted(hole);
}

static QImage drawGear(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 512.0, size / 512.0);
    QLinearGradient grey(0, 0, 512, 512);
    grey.setColorAt(0, QColor(0xb4, 0xb4, 0xb4));
    grey.setColorAt(1, QColor(0x7c, 0x7c, 0x7c));
    // A thicker stroke at small sizes keeps the outline visible.
    const qreal outline = size >= 128 ? 12 : 512.0 / size * 1.2;
    painter.setPen(
        QPen(QColor(0x2b, 0x2b, 0x2b), outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(grey);
    painter.drawPath(gearOutline());
    painter.end();
    return image;
}

// A one-image .ico: BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask.
static bool writeIco(const QImage &image, const QString &path)
{
    const int size = image.width();
    const int maskRowBytes = ((size + 31) / 32) * 4;
    const quint32 dataSize = 40 + size * size * 4 + maskRowBytes * size;

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(1);
    out << quint8(size) << quint8(size) << quint8(0) << quint8(0) << quint16(1) << quint16(32)
        << dataSize << quint32(6 + 16);
    out << quint32(40) << qint32(size) << qint32(2 * size) << quint16(1) << quint16(32)
        << quint32(0) << quint32(size * size * 4 + maskRowBytes * size) << qint32(0) << qint32(0)
        << quint32(0) << quint32(0);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = size - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < size; ++x)
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                << quint8(qAlpha(line[x]));
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRowBytes, '\0');
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < size; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out.writeRawData(row.constData(), int(row.size()));
    }
    return out.status() == QDataStream::Ok && file.flush();
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!drawGear(512).save(folder.filePath(QStringLiteral("wheel-icon.png")), "PNG")
        || !writeIco(drawGear(32), folder.filePath(QStringLiteral("wheel-icon.ico")))) {
        std::fprintf(stderr, "cannot write the icons into %s\n", qPrintable(folder.path()));
        return 1;
    }
    return 0;
}
