#include "accessibility.h"

#include <QLabel>
#include <QWidget>

void showPath(QLabel *label, const QString &step, const QString &path)
{
    label->setText(path);
    label->setAccessibleName(
        step + QStringLiteral(" : ") + (path.isEmpty() ? QStringLiteral("aucun") : path));
}

void chainTabOrder(const QList<QWidget *> &order)
{
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order.at(i - 1), order.at(i));
}

void giveFocusBack(QWidget *window, QWidget *opener)
{
    window->activateWindow();
    if (opener)
        opener->setFocus(Qt::OtherFocusReason);
}
