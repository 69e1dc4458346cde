#pragma once

#include <QList>
#include <QString>

class QLabel;
class QWidget;

// What screen readers and keyboard users get from the window, with nothing
// drawn differently: names and descriptions read through the toolkit's
// accessibility interface (UI Automation on Windows, AT-SPI on Linux), the
// Tab order, and the focus handed back after each dialog.

// Shows path in label, whose accessible name says the step and the path
// ("Dossier de sortie : /home/x/out", or "aucun" when none is chosen), so
// that reviewing the window reads what is chosen.
void showPath(QLabel *label, const QString &step, const QString &path);

// Tab goes through the widgets in this order.
void chainTabOrder(const QList<QWidget *> &order);

// Once a chooser or a message box has closed: the window active again and the
// focus on the control that opened it, wherever the dialog left them.
void giveFocusBack(QWidget *window, QWidget *opener);

// The same once one of the system's own choosers has closed.
void giveFocusBackAfterChooser(QWidget *window, QWidget *opener);
