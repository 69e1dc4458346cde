#include "wheelcolours.h"

#include <QImage>

#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

QPixmap inTemplateColours(const QPixmap &wheel, const QPixmap &canvas, bool templateDeclares)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    // Both are shallow copies of the pixmaps' own pictures: an untagged
    // wheel costs nothing more.
    QImage image = wheel.toImage();
    const QColorSpace own = image.colorSpace();
    if (!own.isValid())
        return wheel;
    const QColorSpace templateSpace = canvas.toImage().colorSpace();
    const QColorSpace target = templateDeclares && templateSpace.isValid()
        ? templateSpace
        : QColorSpace(QColorSpace::SRgb);
    if (own == target)
        return wheel;
    // Straight alpha, so that the colours themselves are transformed, not
    // their products with an edge's alpha.
    image = image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.convertToColorSpace(target);
    return QPixmap::fromImage(std::move(image));
#else
    Q_UNUSED(canvas)
    Q_UNUSED(templateDeclares)
    return wheel;
#endif
}
