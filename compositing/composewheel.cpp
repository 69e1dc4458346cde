#include "composewheel.h"

#include "imagefiles.h"
#include "wheelcolours.h"

#include <QPainter>

#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#endif

namespace {

// Proportional shrinking that rounds the computed side up to a whole pixel
// (1000 x 333 within a width of 400 gives 400 x 134). Qt 5's scaledToWidth()
// and scaledToHeight() do exactly that; Qt 6's round to the nearest pixel
// (400 x 133, and 0 for a very thin wheel), so there the size is computed
// the Qt 5 way and handed to scaled(), whose smooth filter depends only on
// the source and the target size. Each step is QPixmap's own: the pixmap's
// picture scaled, then made a pixmap again (which may change its format).
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
QPixmap shrunk(const QPixmap &wheel, int width, int height)
{
    if (width <= 0 || height <= 0)
        return QPixmap();
    return QPixmap::fromImage(
        wheel.toImage().scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

int roundedUp(qreal length)
{
    return int(length + 0.9999);
}
#endif

QPixmap fittedToWidth(const QPixmap &wheel, int width)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QPixmap::fromImage(wheel.toImage().scaledToWidth(width, Qt::SmoothTransformation));
#else
    return shrunk(wheel, width, roundedUp(qreal(width) / wheel.width() * wheel.height()));
#endif
}

QPixmap fittedToHeight(const QPixmap &wheel, int height)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QPixmap::fromImage(wheel.toImage().scaledToHeight(height, Qt::SmoothTransformation));
#else
    return shrunk(wheel, roundedUp(qreal(height) / wheel.height() * wheel.width()), height);
#endif
}

// Width first, then height on the possibly already scaled wheel.
QPixmap fittedToLimits(const QPixmap &wheel, int maxWidth, int maxHeight)
{
    QPixmap fitted = wheel;
    if (fitted.width() > maxWidth)
        fitted = fittedToWidth(fitted, maxWidth);
    if (fitted.height() > maxHeight)
        fitted = fittedToHeight(fitted, maxHeight);
    return fitted;
}

// The toolkit's smooth scaling cuts a large picture into slices for its
// global thread pool and waits for them: the same pixels for up to twice
// the CPU time, with eight threads woken for each step (on Windows each
// wait and wake a call of the kernel, under Wine a round trip to its
// server). Asked from one of the pool's own threads it scales the whole
// picture there: both steps go to one of them at once, and the run keeps
// to one thread at a time. Raster pixmaps, the only kind the platforms
// the tool runs on have, may be made on any thread.
QPixmap fittedAtOnce(const QPixmap &wheel, int maxWidth, int maxHeight)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool->contains(QThread::currentThread())) {
        QPixmap fitted;
        QSemaphore done;
        pool->start([&] {
            fitted = fittedToLimits(wheel, maxWidth, maxHeight);
            done.release();
        });
        done.acquire();
        return fitted;
    }
#endif
    return fittedToLimits(wheel, maxWidth, maxHeight);
}

} // namespace

QPixmap composeWheel(QPixmap wheel, const QString &templatePath, int templateWidth,
    int templateHeight, bool limitsApply, int maxWidth, int maxHeight, QRect *drawnAt)
{
    if (drawnAt)
        *drawnAt = QRect();
    // Shrunk before the template is decoded, so that a large wheel handed
    // over by its caller is gone by then: a run holds one large picture
    // fewer at once. Nothing drawn depends on the order.
    if (limitsApply && (wheel.width() > maxWidth || wheel.height() > maxHeight))
        wheel = fittedAtOnce(wheel, maxWidth, maxHeight);
    bool templateDeclares = false;
    QPixmap canvas = loadPixmap(templatePath, &templateDeclares);
    if (canvas.isNull() || wheel.isNull())
        return QPixmap();
    // Converted once shrunk: the same colours on far fewer pixels.
    const QPixmap fitted = inTemplateColours(wheel, canvas, templateDeclares);
    wheel = QPixmap();

    // C++ integer division truncates toward zero, as the centring requires.
    const int x = (templateWidth - fitted.width()) / 2;
    const int y = (templateHeight - fitted.height()) / 2;
    QPainter painter(&canvas);
    painter.drawPixmap(x, y, fitted);
    painter.end();
    if (drawnAt)
        *drawnAt = QRect(QPoint(x, y), fitted.size()) & canvas.rect();
    return canvas;
}
