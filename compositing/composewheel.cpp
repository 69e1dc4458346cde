#include "composewheel.h"

#include "imagefiles.h"

#include <QPainter>

QPixmap composeWheel(const QPixmap &wheel, const QString &templatePath, int templateWidth,
    int templateHeight, bool limitsApply, int maxWidth, int maxHeight)
{
    QPixmap canvas = loadPixmap(templatePath);
    if (canvas.isNull())
        return QPixmap();

    QPixmap fitted = wheel;
    if (limitsApply) {
        // Width first, then height on the possibly already scaled wheel.
        if (fitted.width() > maxWidth)
            fitted = fitted.scaledToWidth(maxWidth, Qt::SmoothTransformation);
        if (fitted.height() > maxHeight)
            fitted = fitted.scaledToHeight(maxHeight, Qt::SmoothTransformation);
    }
    if (fitted.isNull())
        return QPixmap();

    // C++ integer division truncates toward zero, as the centring requires.
    const int x = (templateWidth - fitted.width()) / 2;
    const int y = (templateHeight - fitted.height()) / 2;
    QPainter painter(&canvas);
    painter.drawPixmap(x, y, fitted);
    painter.end();
    return canvas;
}
