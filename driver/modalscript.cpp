#include "modalscript.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

ModalScript::ModalScript()
{
    connect(&timer, SIGNAL(timeout()), this, SLOT(poll()));
    timer.start(10);
}

ModalScript &ModalScript::then(const Handler &handler)
{
    pending.enqueue(handler);
    return *this;
}

ModalScript &ModalScript::chooseFile(
    const QString &path, SeenFileDialog *seen, const std::function<void()> &afterAccept)
{
    // The path and afterAccept are copied into the handler, but seen is a bare pointer and must
    // outlive the wait for the dialog.
    return then([this, path, seen, afterAccept](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            failed << QStringLiteral("expected a file dialog, got %1")
                          .arg(QString::fromLatin1(modal->metaObject()->className()));
            modal->close();
            return;
        }
        if (seen)
            *seen = describe(dialog);
        // Typed as a user would: selectFile() leaves a focused name field alone.
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!nameField) {
            failed << QStringLiteral("the file dialog has no name field");
            dialog->reject();
            return;
        }
        nameField->setText(path);
        // accept() is protected on QFileDialog; the slot is what Open calls.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        // accept() returns with the dialog still open when it does not take the path; rejecting it
        // lets the waiting caller go on.
        if (dialog->isVisible()) {
            failed << QStringLiteral("the file dialog refused %1").arg(path);
            dialog->reject();
        }
        if (afterAccept)
            afterAccept();
    });
}

ModalScript &ModalScript::cancelDialog()
{
    return then([](QWidget *modal) {
        // A modal widget that is no QDialog is left open here, and poll() later closes it and
        // records the failure.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
}

ModalScript &ModalScript::acceptMessage(SeenMessage *seen, const std::function<void()> &whileOpen)
{
    return then([this, seen, whileOpen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            failed << QStringLiteral("expected a message box, got %1")
                          .arg(QString::fromLatin1(modal->metaObject()->className()));
            modal->close();
            return;
        }
        if (seen)
            *seen = describe(box);
        // Runs before the click on Ok, so the code that opened the box is still waiting in it.
        if (whileOpen)
            whileOpen();
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            failed << QStringLiteral("message box without an Ok button: %1").arg(box->text());
    });
}

QString ModalScript::report() const
{
    // Empty exactly when done() is true, since both look at the same two lists.
    QStringList lines = failed;
    if (!pending.isEmpty())
        lines << QStringLiteral("%1 expected dialog(s) never appeared").arg(pending.size());
    return lines.join(QLatin1Char('\n'));
}

void ModalScript::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // As a user does, a dialog is answered once the window system shows it
    // active: one closed before the window manager has taken it may leave
    // no window with the focus, its parent's not given back. Not for long:
    // a window system may never activate it.
    if (modal != answered && !modal->isActiveWindow() && ++pollsUnshown < shownPolls)
        return;
    if (modal == answered) {
        // The handler left its dialog open: close it rather than hang.
        if (++pollsSinceAnswer > 500) {
            failed << QStringLiteral("a dialog stayed open after its answer");
            modal->close();
        }
        return;
    }
    answered = modal;
    pollsSinceAnswer = 0;
    pollsUnshown = 0;
    if (pending.isEmpty()) {
        QString what = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            what += QStringLiteral(": ") + box->text();
        failed << QStringLiteral("unexpected dialog %1").arg(what);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // Take the handler off first: it may open a nested loop that polls again.
    Handler handler = pending.dequeue();
    handler(modal);
}

SeenFileDialog describe(QFileDialog *dialog)
{
    SeenFileDialog seen;
    seen.caption = dialog->windowTitle();
    seen.nameFilters = dialog->nameFilters();
    seen.fileMode = dialog->fileMode();
    seen.dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
    seen.parent = dialog->parentWidget();
    return seen;
}

SeenMessage describe(QMessageBox *box)
{
    SeenMessage seen;
    seen.icon = box->icon();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.parent = box->parentWidget();
    seen.width = box->width();
    seen.details = box->detailedText();
    QList<QAbstractButton *> buttons = box->buttons();
    // The button a detailed text brings: the box's own, not an answer.
    if (!seen.details.isEmpty())
        buttons.erase(std::remove_if(buttons.begin(), buttons.end(),
                          [box](QAbstractButton *button) {
                              return box->buttonRole(button) == QMessageBox::ActionRole;
                          }),
            buttons.end());
    seen.okOnly = buttons.size() == 1 && box->standardButton(buttons.first()) == QMessageBox::Ok
        && box->defaultButton() == buttons.first();
    return seen;
}
