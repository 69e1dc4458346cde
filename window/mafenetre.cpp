#include "mafenetre.h"

#include "accessibility.h"
#include "closewatcher.h"
#include "composewheel.h"
#include "fileidentity.h"
#include "foldernames.h"
#include "imagefiles.h"
#include "onepoolthread.h"
#include "outputfolder.h"
#include "shownpixmap.h"
#include "tarvolixversion.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

// What the three path labels are named after, for screen readers.
static const QString templateStep = QStringLiteral("Wheel template");
static const QString wheelsStep = QStringLiteral("Dossier contenant les png à appliquer");
static const QString outputStep = QStringLiteral("Dossier où copier les wheels générés");

// The pixmap's picture, pixmap emptied: moving one shares it under Qt 5
// (no move constructor) or leaves it in a temporary (a move assignment
// swaps), either way held until the statement ends.
static QPixmap handedOver(QPixmap &pixmap)
{
    QPixmap taken;
    taken.swap(pixmap);
    return taken;
}

MaFenetre::MaFenetre() : QWidget(nullptr)
{
    QApplication::setApplicationName(QStringLiteral("Tarvolix"));
    QApplication::setApplicationVersion(QStringLiteral(TARVOLIX_VERSION));
    buildInterface();
    closeWatcher = new CloseWatcher(this);

    connect(templateButton, SIGNAL(clicked(bool)), this, SLOT(selectTemplate()));
    connect(dirWheelsInputButton, SIGNAL(clicked(bool)), this, SLOT(selectDirWheelsInput()));
    connect(dirWheelsOutputButton, SIGNAL(clicked(bool)), this, SLOT(selectDirWheelsOutput()));
    connect(lancerButton, SIGNAL(clicked(bool)), this, SLOT(lancer()));
}

// One row of the resize group: "lead-in <spin> px ...", the maximum set before
// the value so that the spin box's default maximum of 99 does not clamp it.
// The lead-in is the spin box's label: screen readers name it by that text,
// rather than by the group's title, and hear its unit in its description.
static QHBoxLayout *limitRow(const QString &leadIn, QSpinBox *spin, int value)
{
    spin->setMaximum(1000);
    spin->setValue(value);
    auto *label = new QLabel(leadIn);
    label->setBuddy(spin);
    spin->setAccessibleName(leadIn.trimmed());
    spin->setAccessibleDescription(
        QStringLiteral("En pixels, de 0 à 1000 : au-delà, le wheel est réduit à cette valeur."));
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(spin);
    row->addWidget(new QLabel(QStringLiteral("px redimensionner à cette valeur.")));
    return row;
}

void MaFenetre::buildInterface()
{
    setWindowIcon(QIcon(QPixmap(QStringLiteral(":wheel-icon.png"))));
    setWindowTitle(QStringLiteral("Tarvolix " TARVOLIX_VERSION));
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
    // The label fills the area as it filled the column, so a picture that
    // fits looks as it always did; one that does not scrolls instead of
    // growing the window past the screen.
    previewArea = new QScrollArea;
    previewArea->setFrameShape(QFrame::NoFrame);
    previewArea->setWidgetResizable(true);
    previewArea->setWidget(previewLabel);
    // The window's size settles after the picture is shown (a window
    // manager answers later): the scrolling follows it.
    for (QScrollBar *bar : { previewArea->horizontalScrollBar(), previewArea->verticalScrollBar() })
        connect(bar, &QScrollBar::rangeChanged, this, [this] { scrollPreviewToWheel(); });
    auto *previewColumn = new QVBoxLayout;
    previewColumn->addWidget(previewArea);
    topRow->addLayout(controlsColumn);
    topRow->addLayout(previewColumn);

    progressBar = new QProgressBar;
    // Each widget goes by the name of its member, for whoever looks it up.
    const std::pair<QWidget *, const char *> names[]
        = { { previewLabel, "previewLabel" }, { templateButton, "templateButton" },
              { templateLabel, "templateLabel" }, { dirWheelsInputLabel, "dirWheelsInputLabel" },
              { dirWheelsInputButton, "dirWheelsInputButton" },
              { dirWheelsOutputLabel, "dirWheelsOutputLabel" },
              { dirWheelsOutputButton, "dirWheelsOutputButton" }, { lancerButton, "lancerButton" },
              { resizeGroup, "resizeGroup" }, { maxWidthSpin, "maxWidthSpin" },
              { maxHeightSpin, "maxHeightSpin" }, { progressBar, "progressBar" },
              { previewArea, "previewArea" } };
    for (const auto &named : names)
        named.first->setObjectName(QLatin1String(named.second));
    auto *progressRow = new QVBoxLayout;
    progressRow->addWidget(progressBar);
    progressBar->hide();

    mainLayout->addLayout(topRow);
    mainLayout->addLayout(progressRow);
    setLayout(mainLayout);
    // Once the widgets are the window's: a Tab order joins one window's only.
    nameForAssistiveTechnology();
}

void MaFenetre::nameForAssistiveTechnology()
{
    // The preview is no control: not a Tab stop, but named for who reviews it.
    previewArea->setFocusPolicy(Qt::NoFocus);
    previewArea->setAccessibleName(QStringLiteral("Aperçu"));
    previewLabel->setAccessibleName(QStringLiteral("Aperçu"));
    previewLabel->setAccessibleDescription(QStringLiteral("Aucune image"));
    showPath(templateLabel, templateStep, QString());
    showPath(dirWheelsInputLabel, wheelsStep, QString());
    showPath(dirWheelsOutputLabel, outputStep, QString());
    progressBar->setAccessibleName(QStringLiteral("Progression"));
    progressBar->setAccessibleDescription(QStringLiteral("Wheels générés sur le total"));
    chainTabOrder({ templateButton, dirWheelsInputButton, dirWheelsOutputButton, resizeGroup,
        maxWidthSpin, maxHeightSpin, lancerButton });
}

// The part of the widget's screen that windows may take.
static QRect availableArea(const QWidget *widget)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    const QScreen *screen = widget->screen();
#else
    const QScreen *screen = QGuiApplication::primaryScreen();
#endif
    return screen->availableGeometry();
}

// Moves a window that crosses an edge of its screen back inside, if it fits.
static void moveInsideScreen(QWidget *window)
{
    const QRect screen = availableArea(window);
    QRect frame = window->frameGeometry();
    frame.moveRight(qMin(frame.right(), screen.right()));
    frame.moveBottom(qMin(frame.bottom(), screen.bottom()));
    frame.moveLeft(qMax(frame.left(), screen.left()));
    frame.moveTop(qMax(frame.top(), screen.top()));
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}

// The room the screen leaves for the window, decorations excluded.
static QSize roomOnScreen(const QWidget *widget)
{
    const QSize frame = widget->frameGeometry().size() - widget->geometry().size();
    return availableArea(widget).size() - frame;
}

// A short message makes a box narrower than its title bar needs: the window
// manager then elides the title ("Tarvo... 1.0.1"). The toolkit leaves 50
// pixels beside the title's text, less than the icon and the three buttons
// of a title bar take; the box is widened to the title's text in the title
// bar's font, bold as most title bars draw it, plus four title-bar squares
// (the icon and the buttons) and their margins.
static void widenForTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int square = qMax(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box),
        QFontMetrics(font).height() + 8);
    const int width = QFontMetrics(font).boundingRect(box.windowTitle()).width() + 4 * square + 32;
    // The box sizes itself from its layout: a row that is only this wide.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
}

void MaFenetre::showMessage(
    QMessageBox::Icon icon, const QString &text, QWidget *opener, const QString &details)
{
    QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
    // The box's own button shows them; Ok stays the only answer, the default.
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setDefaultButton(QMessageBox::Ok);
    keepOnScreen(box);
    widenForTitle(box);
    // Centred on the window, a box can still cross the screen's edge: it is
    // shown (modal, as exec() would), moved back inside, then waited on.
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    moveInsideScreen(&box);
    box.exec();
    giveFocusBack(this, opener);
}

void MaFenetre::keepOnScreen(QMessageBox &box) const
{
    // A summary listing thousands of wheels would make the box taller than
    // any screen, its Ok button out of reach: the same text then scrolls.
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    const int room = roomOnScreen(this).height() * 2 / 3;
    if (!label || !grid || label->sizeHint().height() <= room)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("messageArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(label);
    area->setMinimumSize(
        qMin(label->sizeHint().width() + area->verticalScrollBar()->sizeHint().width(),
            roomOnScreen(this).width() * 2 / 3),
        room);
    grid->addWidget(area, row, column, rows, columns);
}

void MaFenetre::showPreview(const QPixmap &picture, const QRect &wheelArea)
{
    const bool sameSize = shownPixmap(previewLabel).size() == picture.size();
    previewLabel->setPixmap(picture);
    // The label asks its area to lay it out again for every picture; at the
    // same size that changes nothing, but the area would still repaint its
    // scroll bars, whose gradients Qt 6 cuts into slices for its thread
    // pool and waits for (bench/README.md).
    if (sameSize)
        QCoreApplication::removePostedEvents(previewArea->viewport(), QEvent::LayoutRequest);
    // A run's composites all have the template's size: the window, perhaps
    // resized by the user meanwhile, is left as it is.
    if (!sameSize)
        fitPreview(picture);
    // A picture larger than the room for it scrolls: to the wheel, which a
    // template's top-left corner would hide (the picture's centre, where
    // wheels are drawn, when none is given).
    previewWheelArea = wheelArea.isValid() ? wheelArea : QRect(QPoint(), picture.size());
    scrollPreviewToWheel();
}

void MaFenetre::scrollPreviewToWheel()
{
    const QSize picture = shownPixmap(previewLabel).size();
    if (picture.isEmpty())
        return;
    // Where the label draws the picture, as its alignment places it.
    const QPoint at = QStyle::alignedRect(previewLabel->layoutDirection(),
        previewLabel->alignment(), picture, previewLabel->contentsRect())
                          .topLeft();
    const QRect &area = previewWheelArea;
    const QPoint centre = area.center() + at;
    previewArea->ensureVisible(centre.x(), centre.y(),
        std::min(area.width() / 2, previewArea->viewport()->width() / 2),
        std::min(area.height() / 2, previewArea->viewport()->height() / 2));
}

void MaFenetre::fitPreview(const QPixmap &picture)
{
    // At its own size as long as the screen has room for it beside the
    // controls; the window then takes the size its layout asks for, which
    // also shrinks it back after a larger picture.
    // What the rest of the window takes beside and below the preview, as
    // laid out now, and the progress bar that a run will show.
    QSize others = size() - previewArea->size();
    if (progressBar->isHidden())
        others.rheight() += progressBar->sizeHint().height() + layout()->spacing();
    const QSize room = roomOnScreen(this) - others;
    previewArea->setMinimumSize(picture.size().boundedTo(room.expandedTo(QSize(0, 0))));
    layout()->activate(); // the new minimum counts before the window is sized
    adjustSize();
    moveInsideScreen(this);
}

void MaFenetre::selectTemplate()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Sélectionner une image"), QString(), QStringLiteral("Image (*.png)"));
    giveFocusBackAfterChooser(this, templateButton);
    const QPixmap image = loadPixmap(path);
    if (image.isNull()) {
        showMessage(QMessageBox::Critical,
            QStringLiteral("Le fichier image ") + path + QStringLiteral(" est illisible."),
            templateButton);
        return;
    }
    templatePath = path;
    showPreview(image);
    previewLabel->setAccessibleDescription(QStringLiteral("Le wheel template choisi"));
    showPath(templateLabel, templateStep, path);
}

// Both folder choosers ask the same way; a cancel answers the empty string.
static QString chooseFolder(QWidget *parent, QWidget *opener)
{
    QString folder = QFileDialog::getExistingDirectory(
        parent, QString(), QString(), QFileDialog::ShowDirsOnly);
    giveFocusBackAfterChooser(parent, opener);
    return folder;
}

void MaFenetre::selectDirWheelsInput()
{
    dirWheelsInput = chooseFolder(this, dirWheelsInputButton);
    // QDir's own defaults: every kind of entry but hidden ones, sorted by name
    // ignoring letter case; sub-folders matching the filter are listed too.
    // A cancel names no folder: QDir would read the empty path as the working
    // directory and list wheels the user never chose.
    wheelsList = dirWheelsInput.isEmpty()
        ? QStringList()
        : QDir(dirWheelsInput).entryList(QStringList(QStringLiteral("*.png")));
    // Left out of that listing, they still count, so that the summary names them.
    wheelsOutOfListing = pngEntriesOutOfListing(dirWheelsInput);
    showPath(dirWheelsInputLabel, wheelsStep, dirWheelsInput);
}

void MaFenetre::selectDirWheelsOutput()
{
    dirWheelsOutput = chooseFolder(this, dirWheelsOutputButton);
    dirWheelsOutputIdentity = identityOf(dirWheelsOutput);
    showPath(dirWheelsOutputLabel, outputStep, dirWheelsOutput);
}

// Why the run cannot start, or nothing when it can; checked in this order,
// and the template's reference size on the way.
std::optional<QString> MaFenetre::refusal(QSize *templateSize) const
{
    const QPixmap templateImage = loadPixmap(templatePath);
    if (templateImage.isNull())
        return QStringLiteral("Fichier ") + templatePath
            + QStringLiteral(" illisible. Choisissez un nouveau fichier.");
    *templateSize = templateImage.size();
    if (dirWheelsInput.isEmpty() || (wheelsList.isEmpty() && wheelsOutOfListing.isEmpty()))
        return QStringLiteral(
            "Vous devez sélectionner le dossier contenant les wheels au format png !");
    // The name must still lead to the folder chosen: one renamed away, with
    // another folder or a link put in its place, is not where the user
    // asked the outputs to go.
    if (dirWheelsOutput.isEmpty() || !QFileInfo(dirWheelsOutput).isDir()
        || identityOf(dirWheelsOutput) != dirWheelsOutputIdentity)
        return QStringLiteral(
            "Vous devez sélectionner un dossier valide pour l'enregistrement des fichiers.");
    // Writing into the wheels folder would replace the wheels themselves,
    // whatever name it goes by (a link, a bind mount, another letter case).
    if (isSameFile(dirWheelsOutput, dirWheelsInput))
        return QStringLiteral(
            "Le dossier de sortie doit être différent du dossier contenant les wheels.");
    return std::nullopt;
}

void MaFenetre::lancer()
{
    QSize templateSize;
    if (const auto message = refusal(&templateSize)) {
        showMessage(QMessageBox::Critical, *message, lancerButton);
        return;
    }

    const OnePoolThread oneThread;
    const int wheelCount = int(wheelsList.size() + wheelsOutOfListing.size());
    showProgress(wheelCount);
    QString ignoredList, causes;
    int outputCount = 0;
    const auto list = [&](const NotMadeWheel &wheel) {
        ignoredList += wheel.path + QLatin1Char('\n');
        causes += wheel.path + QStringLiteral(" : ") + causeText(wheel.cause) + QLatin1Char('\n');
    };
    // Wheels whose names the toolkit cannot represent cannot be opened.
    for (const QString &name : wheelsOutOfListing)
        list({ dirWheelsInput + QLatin1Char('/') + name, { NotMade::NameUnusable } });

    // The names stay those of the run's start; the folders, the template, the
    // limits and the group are read again for every wheel, so that a change
    // made while the run goes on applies to the wheels that remain.
    const QStringList names = wheelsList;
    // The folder just checked is held from here on, whatever its name comes
    // to mean later; another one chosen during the run is opened in turn.
    OutputFolders folders;
    folders.open(dirWheelsOutput, dirWheelsOutputIdentity);
    for (int i = 0; i < names.size(); ++i) {
        QCoreApplication::processEvents();
        // Closed meanwhile: the event loop is ending, and so does the run,
        // with every output it wrote complete.
        if (closeWatcher->closed())
            return;
        if (const auto notMade
            = makeOne(names.at(i), templateSize, folders, i + 1 < names.size())) {
            list(*notMade);
            continue;
        }
        ++outputCount;
        progressBar->setValue(outputCount);
    }

    showMessage(ignoredList.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
        summaryText(outputCount, wheelCount, ignoredList), lancerButton, causes);
    progressBar->setValue(wheelCount);
}

void MaFenetre::showProgress(int maximum)
{
    const bool appearing = progressBar->isHidden();
    progressBar->show();
    progressBar->setRange(0, maximum);
    progressBar->setValue(0);
    if (!appearing)
        return;
    // The window grows by the bar: one placed against the screen's bottom
    // edge (after a large template) moves up so that the bar stays visible.
    layout()->activate();
    moveInsideScreen(this);
}

std::optional<MaFenetre::NotMadeWheel> MaFenetre::makeOne(
    const QString &name, QSize templateSize, OutputFolders &folders, bool moreFollow)
{
    QString wheelPath = dirWheelsInput + QLatin1Char('/') + name;
    // A folder emptied during the run (a cancelled chooser) is no folder the
    // user chose: a path built on it would point at the root.
    if (dirWheelsInput.isEmpty() || dirWheelsOutput.isEmpty())
        return NotMadeWheel { wheelPath, { NotMade::FolderChanged } };
    QRect drawnAt;
    QPixmap composite;
    bool wheelRead = false;
    {
        // Handed over, none of it kept here: a large wheel's memory goes
        // once it is shrunk.
        QPixmap wheel = loadWheel(wheelPath);
        wheelRead = !wheel.isNull();
        composite = composeWheel(handedOver(wheel), templatePath, templateSize.width(),
            templateSize.height(), resizeGroup->isChecked(), maxWidthSpin->value(),
            maxHeightSpin->value(), &drawnAt);
    }
    if (composite.isNull())
        return NotMadeWheel { wheelPath, whyNotComposed(wheelPath, wheelRead) };
    showPreview(composite, drawnAt);
    previewLabel->setAccessibleDescription(QStringLiteral("Le dernier wheel composé : ") + name);

    QString outputPath = dirWheelsOutput + QLatin1Char('/') + name;
    // Opened once for the run, then written into through its handle, so
    // that the folder cannot be swapped for another under its name.
    OutputFolder &folder = folders.open(dirWheelsOutput, dirWheelsOutputIdentity);
    if (!folder.isOpen())
        return NotMadeWheel { outputPath, { NotMade::FolderChanged } };
    // The folders may have changed during the run: never write over the
    // template or the wheel being read, under whatever name they go by.
    if (folder.holdsSameFileAs(name, { templatePath, wheelPath }))
        return NotMadeWheel { outputPath, { NotMade::SameAsSource } };
    if (!savePng(composite, folder, name,
            CompositeRows { drawnAt.top(), drawnAt.top() + drawnAt.height(), moreFollow }))
        return NotMadeWheel { outputPath, causeOfWriteError(lastSystemError()) };
    return std::nullopt;
}

NotMadeCause MaFenetre::whyNotComposed(const QString &wheelPath, bool wheelRead) const
{
    if (!wheelRead)
        return { declaresOverBudget(wheelPath) ? NotMade::OverBudget : NotMade::Unreadable };
    // Read, and still nothing to write: the limits left nothing of it, or
    // the template is gone.
    if (resizeGroup->isChecked() && (maxWidthSpin->value() == 0 || maxHeightSpin->value() == 0))
        return { NotMade::ReducedToNothing };
    return { NotMade::TemplateUnreadable };
}

QString MaFenetre::summaryText(int outputCount, int wheelCount, const QString &ignoredList)
{
    if (ignoredList.isEmpty())
        return QString::number(outputCount) + QStringLiteral(" fichiers générés");
    return QString::number(outputCount) + QStringLiteral(" fichiers générés\n")
        + QString::number(wheelCount - outputCount) + QStringLiteral(" fichiers ignorés :\n ")
        + ignoredList;
}
