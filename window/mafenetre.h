#pragma once

#include "fileidentity.h"
#include "notmade.h"

#include <QMessageBox>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class CloseWatcher;
class OutputFolders;
class QGroupBox;
class QPixmap;
class QLabel;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QSpinBox;

// The tool's only window: it holds the chosen template, the two folders and
// the wheel list, and exposes the four steps of the workflow as slots.
class MaFenetre : public QWidget
{
    Q_OBJECT

public:
    MaFenetre();

    // Names of the wheels found in the chosen folder; no widget shows them.
    const QStringList &wheels() const { return wheelsList; }

public slots:
    void selectTemplate();
    void selectDirWheelsInput();
    void selectDirWheelsOutput();
    void lancer();

private:
    void buildInterface();
    // Names, descriptions and the Tab order for screen readers and keyboards.
    void nameForAssistiveTechnology();
    // Every message of the tool: modal, titled like the window, Ok only; the
    // focus goes back to opener once it is closed.
    // details, when given, is the box's detailed text.
    void showMessage(QMessageBox::Icon icon, const QString &text, QWidget *opener,
        const QString &details = QString());
    // Lets a text too tall for the screen scroll inside the box.
    void keepOnScreen(QMessageBox &box) const;
    // The message that keeps a run from starting, or nothing; on the way,
    // the template's reference size.
    std::optional<QString> refusal(QSize *templateSize) const;
    // Shows the bar at 0 of maximum, the window staying within the screen.
    void showProgress(int maximum);
    // A wheel the run lists as not made: the path to list, and why.
    struct NotMadeWheel
    {
        QString path;
        NotMadeCause cause;
    };
    // Composes, shows and writes the wheel `name` into the output folder,
    // held among the run's folders; returns what to list as not made, or
    // nothing once its file is written. moreFollow: other wheels of the run
    // come after it.
    std::optional<NotMadeWheel> makeOne(
        const QString &name, QSize templateSize, OutputFolders &folders, bool moreFollow);
    // Why wheelPath, which could not be composed, was not made.
    NotMadeCause whyNotComposed(const QString &wheelPath, bool wheelRead) const;
    static QString summaryText(int outputCount, int wheelCount, const QString &ignoredList);
    // Shows picture at its own size, the window staying within the screen;
    // one larger than the room for it scrolled to wheelArea (its centre
    // when none is given).
    void showPreview(const QPixmap &picture, const QRect &wheelArea = QRect());
    // Sizes the preview, and the window around it, for a picture of
    // another size than the last.
    void fitPreview(const QPixmap &picture);
    // Scrolls the preview so that previewWheelArea is in view.
    void scrollPreviewToWheel();
    QRect previewWheelArea; // in the shown picture

    QLabel *previewLabel = nullptr;
    QString templatePath;
    QPushButton *templateButton = nullptr;
    QLabel *templateLabel = nullptr;
    QString dirWheelsInput;
    QStringList wheelsList;
    // PNG entries of the folder that the toolkit's listing leaves out.
    QStringList wheelsOutOfListing;
    QLabel *dirWheelsInputLabel = nullptr;
    QPushButton *dirWheelsInputButton = nullptr;
    QString dirWheelsOutput;
    // What dirWheelsOutput led to when it was chosen: the run writes into
    // that folder only, whatever its name leads to later.
    FileIdentity dirWheelsOutputIdentity;
    QLabel *dirWheelsOutputLabel = nullptr;
    QPushButton *dirWheelsOutputButton = nullptr;
    QPushButton *lancerButton = nullptr;
    QGroupBox *resizeGroup = nullptr;
    QSpinBox *maxWidthSpin = nullptr;
    QSpinBox *maxHeightSpin = nullptr;
    QProgressBar *progressBar = nullptr;
    // Holds previewLabel, so that a picture larger than the screen scrolls.
    QScrollArea *previewArea = nullptr;
    // Whether the user has closed the window, which ends a run.
    CloseWatcher *closeWatcher = nullptr;
};
