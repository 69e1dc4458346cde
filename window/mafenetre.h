#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGroupBox;
class QPixmap;
class QLabel;
class QProgressBar;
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
    // Every message of the tool: modal, titled like the window, Ok only.
    void showMessage(QMessageBox::Icon icon, const QString &text);
    // Saves one composite; false when it must not or could not be written.
    bool writeOutput(
        const QPixmap &composite, const QString &outputPath, const QString &wheelPath) const;

    QLabel *previewLabel = nullptr;
    QString templatePath;
    QPushButton *templateButton = nullptr;
    QLabel *templateLabel = nullptr;
    QString dirWheelsInput;
    QStringList wheelsList;
    QLabel *dirWheelsInputLabel = nullptr;
    QPushButton *dirWheelsInputButton = nullptr;
    QString dirWheelsOutput;
    QLabel *dirWheelsOutputLabel = nullptr;
    QPushButton *dirWheelsOutputButton = nullptr;
    QPushButton *lancerButton = nullptr;
    QGroupBox *resizeGroup = nullptr;
    QSpinBox *maxWidthSpin = nullptr;
    QSpinBox *maxHeightSpin = nullptr;
    QProgressBar *progressBar = nullptr;
};
