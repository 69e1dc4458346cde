/*
 * Finds the window's controls by their place in its nested layouts and hands them to tests already
 * typed. Each lookup takes a null layout and passes null on, so partsOf can chain them unchecked,
 * and complete then tells whether a control is missing. The indexes follow the order in which the
 * window fills its layouts: an item moved or inserted there must be followed here.
 */
#include "windowparts.h"

#include "mafenetre.h"

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

namespace {

// Null when the layout is null, the index is past its end, the item holds no widget, or the widget
// is of another type.
template<typename T>
T *widgetAt(QLayout *layout, int index)
{
    QLayoutItem *item = layout ? layout->itemAt(index) : nullptr;
    return item ? qobject_cast<T *>(item->widget()) : nullptr;
}

QLayout *layoutAt(QLayout *layout, int index)
{
    QLayoutItem *item = layout ? layout->itemAt(index) : nullptr;
    return item ? item->layout() : nullptr;
}

} // namespace

bool WindowParts::complete() const
{
    return templateButton && templateLabel && dirWheelsInputButton && dirWheelsInputLabel
        && dirWheelsOutputButton && dirWheelsOutputLabel && resizeGroup && lancerButton
        && previewLabel && progressBar && maxWidthSpin && maxHeightSpin;
}

WindowParts partsOf(MaFenetre &window)
{
    WindowParts parts;
    QLayout *topRow = layoutAt(window.layout(), 0);
    QLayout *controls = layoutAt(topRow, 0);
    parts.templateButton = widgetAt<QPushButton>(controls, 0);
    parts.templateLabel = widgetAt<QLabel>(controls, 1);
    parts.dirWheelsInputButton = widgetAt<QPushButton>(controls, 2);
    parts.dirWheelsInputLabel = widgetAt<QLabel>(controls, 3);
    parts.dirWheelsOutputButton = widgetAt<QPushButton>(controls, 4);
    parts.dirWheelsOutputLabel = widgetAt<QLabel>(controls, 5);
    parts.resizeGroup = widgetAt<QGroupBox>(controls, 6);
    parts.lancerButton = widgetAt<QPushButton>(controls, 7);
    parts.previewLabel = widgetAt<QLabel>(layoutAt(topRow, 1), 0);
    parts.progressBar = widgetAt<QProgressBar>(layoutAt(window.layout(), 1), 0);
    // The spin boxes hang below the group, so without it they stay null and complete answers
    // false.
    if (parts.resizeGroup) {
        QLayout *rows = parts.resizeGroup->layout();
        parts.maxWidthSpin = widgetAt<QSpinBox>(layoutAt(rows, 0), 1);
        parts.maxHeightSpin = widgetAt<QSpinBox>(layoutAt(rows, 1), 1);
    }
    return parts;
}

// The label must not be null. In the oldest form the toolkit returns a pointer, null for a label
// without a picture; it becomes a null pixmap, as in the newer forms.
QPixmap shownPixmap(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#elif QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return label->pixmap(Qt::ReturnByValue);
#else
    return label->pixmap() ? *label->pixmap() : QPixmap();
#endif
}
