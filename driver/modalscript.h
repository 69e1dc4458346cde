#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QFileDialog;
class QMessageBox;
class QWidget;

// What a message box showed before it was closed.
struct SeenMessage
{
    int icon = -1; // QMessageBox::Icon
    QString title;
    QString text;
    QWidget *parent = nullptr;
    // exactly one answer, Ok, and it is the default (besides the box's own
    // button that shows the details)
    bool okOnly = false;
    QString details; // the detailed text
    int width = 0; // as shown
};

// What a file dialog looked like, for checks on caption, filter and options.
struct SeenFileDialog
{
    QString caption;
    QStringList nameFilters;
    int fileMode = -1;
    bool dirsOnly = false;
    QWidget *parent = nullptr;
};
// Answers, one after the other, the modal dialogs that the code under test
// opens. Each expected dialog gets one handler; a dialog nobody expected, or a
// handler that leaves its dialog open, is closed and recorded as a failure, so
// a test never hangs. After the action, check done() and report(). Keep one
// script per test: a second one would see the first one's dialogs as
// unexpected.
class ModalScript : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(QWidget *modal)>;

    ModalScript();

    ModalScript &then(const Handler &handler);

    // Ready-made handlers.
    // Picks path in a file dialog; records what the dialog looked like, and
    // runs afterAccept once it is answered, before the caller sees the path.
    ModalScript &chooseFile(const QString &path, SeenFileDialog *seen = nullptr,
        const std::function<void()> &afterAccept = std::function<void()>());
    ModalScript &cancelDialog();
    ModalScript &acceptMessage(SeenMessage *seen = nullptr,
        const std::function<void()> &whileOpen = std::function<void()>());

    bool done() const { return pending.isEmpty() && failed.isEmpty(); }
    QString report() const;

private slots:
    void poll();

private:
    QQueue<Handler> pending;
    QPointer<QWidget> answered;
    int pollsSinceAnswer = 0;
    // Polls a dialog is given to become the active window before its answer.
    static constexpr int shownPolls = 300;
    int pollsUnshown = 0;
    QStringList failed;
    QTimer timer;
};

SeenFileDialog describe(QFileDialog *dialog);
SeenMessage describe(QMessageBox *box);
