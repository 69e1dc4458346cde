#include "mafenetre.h"

#include "composewheel.h"
#include "imagefiles.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

MaFenetre::MaFenetre() : QWidget(nullptr)
{
    QApplication::setApplicationName(QStringLiteral("Tarvolix"));
    buildInterface();

    connect(templateButton, SIGNAL(clicked(bool)), this, SLOT(selectTemplate()));
    connect(dirWheelsInputButton, SIGNAL(clicked(bool)), this, SLOT(selectDirWheelsInput()));
    connect(dirWheelsOutputButton, SIGNAL(clicked(bool)), this, SLOT(selectDirWheelsOutput()));
    connect(lancerButton, SIGNAL(clicked(bool)), this, SLOT(lancer()));
}

// One row of the resize group: "lead-in <spin> px ...", the maximum set before
// the value so that the spin box's default maximum of 99 does not clamp it.
static QHBoxLayout *limitRow(const QString &leadIn, QSpinBox *spin, int value)
{
    spin->setMaximum(1000);
    spin->setValue(value);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(leadIn));
    row->addWidget(spin);
    row->addWidget(new QLabel(QStringLiteral("px redimensionner à cette valeur.")));
    return row;
}

void MaFenetre::buildInterface()
{
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":wheel-icon.png"))));
    setWindowTitle(QStringLiteral("Tarvolix 1.0.1"));
    templatePath = QString();
    dirWheelsInput = QString();
    dirWheelsOutput = QString();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *mainLayout = new QVBoxLayout;
    auto *topRow = new QHBoxLayout;
    auto *controlsColumn = new QVBoxLayout;

    templateButton = new QPushButton(QStringLiteral("1 - Sélectionner le wheel template"));
    templateLabel = new QLabel;
    dirWheelsInputButton = new QPushButton(
        QStringLiteral("2 - Sélectionner le dossier contenant les png à appliquer"));
    dirWheelsInputLabel = new QLabel;
    dirWheelsOutputButton = new QPushButton(
        QStringLiteral("3 - Sélectionner le dossier où copier les wheels générés"));
    dirWheelsOutputLabel = new QLabel;
    lancerButton = new QPushButton(QStringLiteral("4- Lancer"));

    resizeGroup = new QGroupBox(QStringLiteral("Redimensionner le wheel détouré"));
    resizeGroup->setCheckable(true);
    resizeGroup->setChecked(true);
    maxWidthSpin = new QSpinBox;
    maxHeightSpin = new QSpinBox;
    auto *resizeLayout = new QVBoxLayout;
    resizeLayout->addLayout(limitRow(QStringLiteral("Si la largeur dépasse "), maxWidthSpin, 400));
    resizeLayout->addLayout(limitRow(QStringLiteral("Si la hauteur dépasse "), maxHeightSpin, 210));
    resizeGroup->setLayout(resizeLayout);

    controlsColumn->addWidget(templateButton);
    controlsColumn->addWidget(templateLabel);
    controlsColumn->addWidget(dirWheelsInputButton);
    controlsColumn->addWidget(dirWheelsInputLabel);
    controlsColumn->addWidget(dirWheelsOutputButton);
    controlsColumn->addWidget(dirWheelsOutputLabel);
    controlsColumn->addWidget(resizeGroup);
    controlsColumn->addWidget(lancerButton);

    previewLabel = new QLabel;
    auto *previewColumn = new QVBoxLayout;
    previewColumn->addWidget(previewLabel);
    topRow->addLayout(controlsColumn);
    topRow->addLayout(previewColumn);

    progressBar = new QProgressBar;
    auto *progressRow = new QVBoxLayout;
    progressRow->addWidget(progressBar);
    progressBar->hide();

    mainLayout->addLayout(topRow);
    mainLayout->addLayout(progressRow);
    setLayout(mainLayout);
}

void MaFenetre::showMessage(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void MaFenetre::selectTemplate()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Sélectionner une image"), QString(), QStringLiteral("Image (*.png)"));
    const QPixmap image = loadPixmap(path);
    if (image.isNull()) {
        showMessage(QMessageBox::Critical,
            QStringLiteral("Le fichier image ") + path + QStringLiteral(" est illisible."));
        return;
    }
    templatePath = path;
    previewLabel->setPixmap(image);
    templateLabel->setText(path);
}

// Both folder choosers ask the same way; a cancel answers the empty string.
static QString chooseFolder(QWidget *parent)
{
    return QFileDialog::getExistingDirectory(
        parent, QString(), QString(), QFileDialog::ShowDirsOnly);
}

void MaFenetre::selectDirWheelsInput()
{
    dirWheelsInput = chooseFolder(this);
    // QDir's own defaults: every kind of entry but hidden ones, sorted by name
    // ignoring letter case; sub-folders matching the filter are listed too.
    // A cancel names no folder: QDir would read the empty path as the working
    // directory and list wheels the user never chose.
    wheelsList = dirWheelsInput.isEmpty()
        ? QStringList()
        : QDir(dirWheelsInput).entryList(QStringList(QStringLiteral("*.png")));
    dirWheelsInputLabel->setText(dirWheelsInput);
}

void MaFenetre::selectDirWheelsOutput()
{
    dirWheelsOutput = chooseFolder(this);
    dirWheelsOutputLabel->setText(dirWheelsOutput);
}

void MaFenetre::lancer()
{
    int templateWidth = 0;
    int templateHeight = 0;
    {
        const QPixmap templateImage = loadPixmap(templatePath);
        if (templateImage.isNull()) {
            showMessage(QMessageBox::Critical,
                QStringLiteral("Fichier ") + templatePath
                    + QStringLiteral(" illisible. Choisissez un nouveau fichier."));
            return;
        }
        templateWidth = templateImage.width();
        templateHeight = templateImage.height();
    }
    if (dirWheelsInput.isEmpty() || wheelsList.isEmpty()) {
        showMessage(QMessageBox::Critical,
            QStringLiteral("Vous devez sélectionner le dossier contenant les wheels au "
                           "format png !"));
        return;
    }
    if (dirWheelsOutput.isEmpty() || !QFileInfo(dirWheelsOutput).isDir()) {
        showMessage(QMessageBox::Critical,
            QStringLiteral("Vous devez sélectionner un dossier valide pour "
                           "l'enregistrement des fichiers."));
        return;
    }
    // Writing into the wheels folder would replace the wheels themselves.
    if (QFileInfo(dirWheelsOutput) == QFileInfo(dirWheelsInput)) {
        showMessage(QMessageBox::Critical,
            QStringLiteral("Le dossier de sortie doit être différent du dossier "
                           "contenant les wheels."));
        return;
    }

    const int wheelCount = int(wheelsList.size());
    progressBar->show();
    progressBar->setRange(0, wheelCount);
    progressBar->setValue(0);
    QString ignoredList;
    int outputCount = 0;

    // The names stay those of the run's start; the folders, the template, the
    // limits and the group are read again for every wheel, so that a change
    // made while the run goes on applies to the wheels that remain.
    const QStringList names = wheelsList;
    for (const QString &name : names) {
        QCoreApplication::processEvents();

        const QString wheelPath = dirWheelsInput + QLatin1Char('/') + name;
        // A folder emptied during the run (a cancelled chooser) is no folder
        // the user chose: a path built on it would point at the root.
        if (dirWheelsInput.isEmpty() || dirWheelsOutput.isEmpty()) {
            ignoredList += wheelPath + QLatin1Char('\n');
            continue;
        }
        const QPixmap composite
            = composeWheel(loadPixmap(wheelPath), templatePath, templateWidth, templateHeight,
                resizeGroup->isChecked(), maxWidthSpin->value(), maxHeightSpin->value());
        if (composite.isNull()) {
            ignoredList += wheelPath + QLatin1Char('\n');
            continue;
        }
        previewLabel->setPixmap(composite);

        const QString outputPath = dirWheelsOutput + QLatin1Char('/') + name;
        if (!writeOutput(composite, outputPath, wheelPath)) {
            ignoredList += outputPath + QLatin1Char('\n');
            continue;
        }
        ++outputCount;
        progressBar->setValue(outputCount);
    }

    if (!ignoredList.isEmpty())
        showMessage(QMessageBox::Warning,
            QString::number(outputCount) + QStringLiteral(" fichiers générés\n")
                + QString::number(wheelCount - outputCount)
                + QStringLiteral(" fichiers ignorés :\n ") + ignoredList);
    else
        showMessage(QMessageBox::Information,
            QString::number(outputCount) + QStringLiteral(" fichiers générés"));
    progressBar->setValue(wheelCount);
}

bool MaFenetre::writeOutput(
    const QPixmap &composite, const QString &outputPath, const QString &wheelPath) const
{
    // The folders may have changed during the run: never write over the
    // template or the wheel being read.
    const QFileInfo output(outputPath);
    if (output == QFileInfo(templatePath) || output == QFileInfo(wheelPath))
        return false;
    return savePng(composite, outputPath);
}
