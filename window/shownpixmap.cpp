/*
 * Selects at compile time how a label's pixmap is copied out.
 */
#include "shownpixmap.h"

#include <QLabel>

QPixmap shownPixmap(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#elif QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return label->pixmap(Qt::ReturnByValue);
#else
    // Here the call returns a pointer, null when no pixmap is set.
    return label->pixmap() ? *label->pixmap() : QPixmap();
#endif
}
