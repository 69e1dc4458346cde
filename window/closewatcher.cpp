#include "closewatcher.h"

#include <QEvent>
#include <QWidget>

CloseWatcher::CloseWatcher(QWidget *window) : QObject(window)
{
    window->installEventFilter(this);
}

bool CloseWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // A close the window goes on to accept: nothing of ours refuses one.
    if (event->type() == QEvent::Close)
        windowClosed = true;
    else if (event->type() == QEvent::Show)
        windowClosed = false;
    return QObject::eventFilter(watched, event);
}
