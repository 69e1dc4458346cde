#pragma once

#include <QObject>

// Tells whether the window it watches has been closed (by its close button,
// the window manager or close()) and not shown again since. A run asks it
// between wheels: once the user has quit, no further wheel is started and
// no message box appears without its window.
class CloseWatcher : public QObject
{
    Q_OBJECT

public:
    explicit CloseWatcher(QWidget *window);

    bool closed() const { return windowClosed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool windowClosed = false;
};
