// Draws the gear artwork: wheel-icon.png (512 x 512, RGBA) for the window,
// wheel-icon.ico (32 x 32, 32-bit) for the Windows executable, and the
// Windows installer's pictures (24-bit BMP, the sizes its wizard shows
// unscaled at 96 dpi): its header, 150 x 57, and the side of its welcome and
// finish pages, 164 x 314.
// Usage: tarvolix_icon_generator <output folder>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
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

// The gear of side `gear` at `at`, on a white picture of `size` with a pale
// band behind the gear, flattened to 24 bits as the installer wants.
static QImage drawInstallerPicture(QSize size, QRect band, QPoint at, int gear)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QLinearGradient pale(band.topLeft(), band.bottomRight());
    pale.setColorAt(0, QColor(0xee, 0xf1, 0xf4));
    pale.setColorAt(1, QColor(0xd5, 0xdb, 0xe1));
    painter.fillRect(band, pale);
    painter.drawImage(at, drawGear(gear));
    painter.end();
    return picture.convertToFormat(QImage::Format_RGB888);
}

// A one-image .ico through Qt's own ICO writer: 32 bits, with alpha.
static bool writeIco(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "ico");
    return writer.write(image.convertToFormat(QImage::Format_ARGB32));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool written = drawGear(512).save(folder.filePath(QStringLiteral("wheel-icon.png")), "PNG")
        && writeIco(drawGear(32), folder.filePath(QStringLiteral("wheel-icon.ico")))
        && drawInstallerPicture(QSize(150, 57), QRect(93, 0, 57, 57), QPoint(97, 4), 49)
               .save(folder.filePath(QStringLiteral("windows/installer-header.bmp")), "BMP")
        && drawInstallerPicture(QSize(164, 314), QRect(0, 0, 164, 314), QPoint(18, 40), 128)
               .save(folder.filePath(QStringLiteral("windows/installer-side.bmp")), "BMP");
    // The sizes desktops ask for in menus and task bars, drawn at each size
    // rather than scaled down from 512, so they stay sharp.
    for (const int size : { 16, 24, 32, 48, 64, 128, 256 }) {
        const QString sized = QStringLiteral("hicolor/%1x%1").arg(size);
        written = written && folder.mkpath(sized)
            && drawGear(size).save(folder.filePath(sized + QStringLiteral("/tarvolix.png")), "PNG");
    }
    if (!written) {
        std::fprintf(stderr, "cannot write the icons into %s\n", qPrintable(folder.path()));
        return 1;
    }
    return 0;
}
