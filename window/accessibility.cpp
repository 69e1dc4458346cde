#include "accessibility.h"

#include <QLabel>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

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

#ifdef Q_OS_WIN
static bool runsUnderWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// Windows hands the activation back to a chooser's owner. Wine leaves it to
// the X window manager, which offers the focus while the toolkit still
// counts the chooser as open and so passes it to the chooser's hidden
// window, where keys are lost. A window manager offers the focus again to a
// window that is mapped again: under Wine, the window is. Nothing elsewhere.
static void remapForFocusUnderWine(QWidget *window)
{
#ifdef Q_OS_WIN
    if (runsUnderWine() && window->isVisible()) {
        const HWND handle = reinterpret_cast<HWND>(window->winId());
        ShowWindow(handle, SW_HIDE);
        ShowWindow(handle, SW_SHOW);
    }
#else
    Q_UNUSED(window)
#endif
}

void giveFocusBackAfterChooser(QWidget *window, QWidget *opener)
{
    remapForFocusUnderWine(window);
    giveFocusBack(window, opener);
}
