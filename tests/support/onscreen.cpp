/*
 * Checks that a shown window fits the primary screen, control by control and then by its frame.
 * The first misfit ends the search and is described in the text returned for the test's log.
 */
#include "onscreen.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QWidget>

QString outsideScreen(const WindowParts &parts, QWidget *window)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QList<QWidget *> controls { parts.templateButton, parts.dirWheelsInputButton,
        parts.dirWheelsOutputButton, parts.resizeGroup, parts.maxWidthSpin, parts.maxHeightSpin,
        parts.lancerButton, parts.progressBar };
    for (QWidget *control : controls) {
        if (!control->isVisible())
            continue;
        // A control's own position is relative to its parent, so it is mapped to screen
        // coordinates before the comparison.
        const QRect global(control->mapToGlobal(QPoint(0, 0)), control->size());
        if (!screen.contains(global))
            return QStringLiteral("%1 at %2, %3, %4 x %5 (window %6 x %7, screen %8 x %9)")
                .arg(control->objectName())
                .arg(global.x())
                .arg(global.y())
                .arg(global.width())
                .arg(global.height())
                .arg(window->width())
                .arg(window->height())
                .arg(screen.width())
                .arg(screen.height());
    }
    // The frame includes the title bar and borders, which can stick out although the controls fit.
    return screen.contains(window->frameGeometry()) ? QString()
                                                    : QStringLiteral("the window's frame");
}
