// The batch run, end to end through the buttons, dialogs and message boxes.

#include "expected.h"
#include "fixtures.h"
#include "mafenetre.h"
#include "notmade.h"
#include "pngbytes.h"
#include "runfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QtTest>

namespace {

// The expected geometry is computed from this size. Wheels meant to be drawn unscaled must fit
// inside it, as 81 x 51 and 10 x 100 do.
const QSize templateSize(200, 120);
// The background handed to boundsOfOther when a test looks for the drawn wheel. A wheel of this
// same grey could not be told from the template.
const QRgb templateColour = qRgb(90, 90, 90);

// A wheel: an opaque block inside a fully transparent 2-pixel frame.
QImage wheelImage(QSize size, QRgb colour)
{
    // Starts transparent, so the loops need to paint just the block. A 20 x 20 wheel gets pixels 2
    // to 17 in both directions, a block of 16 x 16. With a side of 4 or less the loops paint
    // nothing and the image stays wholly transparent.
    QImage image = filledImage(size, Qt::transparent);
    for (int y = 2; y < size.height() - 2; ++y)
        for (int x = 2; x < size.width() - 2; ++x)
            image.setPixel(x, y, colour);
    return image;
}

// Where the opaque block of an unscaled wheel of that size lands.
QRect blockOnTemplate(QSize wheel)
{
    // Integer division drops the half pixel of an odd remainder: an 81 x 51 wheel starts at (59,
    // 34), from 119 / 2 and 69 / 2. The block then starts at (61, 36) and measures 77 x 47. The
    // wheel must be no larger than the template.
    const QPoint origin(
        (templateSize.width() - wheel.width()) / 2, (templateSize.height() - wheel.height()) / 2);
    return QRect(origin + QPoint(2, 2), wheel - QSize(4, 4));
}

} // namespace

// Drives the real window through the helpers and state inherited from RunFixture: choosers are
// answered, the run button is clicked, and the message box is recorded as a SeenMessage. A test
// then compares that record, the widgets and the files on disk. Tests that act in the middle of a
// run hook the progress bar's valueChanged signal, since the bar moves between two wheels.
class TestLancer : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void validation_data();
    void validation();
    void threeWheels();
    void someWheelsUnreadable();
    void keepsNamesAndOverwrites();
    void limitsReadAtRun_data();
    void limitsReadAtRun();
    void limitsChangedDuringRun_data();
    void limitsChangedDuringRun();
    void windowSizeKeptDuringRun();
    void previewShowsTheWheel();
    void failedWriteIsReported();
    void causesInDetails_data();
    void causesInDetails();
    void outputFolderRemovedDuringRun();
    void outputFolderReplacedBeforeRun_data();
    void outputFolderReplacedBeforeRun();
    void templateInOutputFolderStaysIntact();
    void chooserCancelledDuringRun_data();
    void chooserCancelledDuringRun();
    void nestedRun();
    void closeEndsRun();

private:
    // Writes a wheel into the wheels folder; false if it cannot.
    bool addWheel(const QString &name, QSize size, QRgb colour);
    // a.png, b.png and c.png, 20 x 20, red, green and blue.
    bool addRgbWheels();
    // Once `value` wheels are written, clicks `button` before the next one.
    void clickDuringRun(int value, QPushButton *button);
};

// Qt Test calls this before each test function and again before each data row, so no row sees
// files or settings of the one before. The accents and the space in the names put such characters
// into the paths that are read, chosen and quoted in messages.
void TestLancer::init()
{
    setUp(templateSize, templateColour, QStringLiteral("modèle.png"),
        QStringLiteral("wheels détourés"), QStringLiteral("sortie"));
}

// Called after each row as well, also when a failed check made the test function return early, so
// tests need no clean-up of their own at their exits.
void TestLancer::cleanup()
{
    tearDown();
}

bool TestLancer::addWheel(const QString &name, QSize size, QRgb colour)
{
    return writeImage(wheelImage(size, colour), input + QLatin1Char('/') + name);
}

// The names sort as a, b, c, and tests count on that order: whatever goes wrong at b.png has one
// wheel before it and one after it. The && chain stops at the first file that cannot be written.
bool TestLancer::addRgbWheels()
{
    return addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0))
        && addWheel(QStringLiteral("b.png"), QSize(20, 20), qRgb(0, 255, 0))
        && addWheel(QStringLiteral("c.png"), QSize(20, 20), qRgb(0, 0, 255));
}

// The bar's signal arrives inside the run's own call, so the click is not made there but queued
// with a zero timer, to be delivered when the run next processes events. The helper object makes
// this a one-time hook: a run nested by the click moves the bar through the same value again and
// must not click once more.
void TestLancer::clickDuringRun(int value, QPushButton *button)
{
    auto *trigger = new QObject(parts.progressBar);
    connect(parts.progressBar, &QProgressBar::valueChanged, trigger, [=](int now) {
        if (now != value)
            return;
        // Deleting the context object breaks the connection. Qt keeps the slot object alive until
        // the call returns, so the captured button can still be used on the next line.
        delete trigger;
        QTimer::singleShot(0, button, [=] { QTest::mouseClick(button, Qt::LeftButton); });
    });
}

void TestLancer::validation_data()
{
    // What each chooser is answered with: "-" leaves its button unclicked,
    // "" cancels it, any other word names one of the folders and files made
    // by validation() (see `answers` there).
    QTest::addColumn<QString>("templateAnswer");
    QTest::addColumn<QString>("wheelsAnswer");
    QTest::addColumn<QString>("outputAnswer");
    QTest::addColumn<QString>("removedBeforeRun"); // one of the same words, or ""
    QTest::addColumn<QString>("expected"); // %1: the template path

    // %1 stays unfilled here because Qt Test calls the data function before init(), when the
    // template path of a row does not exist yet. validation() fills it in.
    const QString templateMessage
        = QStringLiteral("Fichier %1 illisible. Choisissez un nouveau fichier.");
    const QString wheelsMessage
        = QStringLiteral("Vous devez sélectionner le dossier contenant les wheels au format png !");
    const QString outputMessage = QStringLiteral(
        "Vous devez sélectionner un dossier valide pour l'enregistrement des fichiers.");
    const QString sameMessage = QStringLiteral(
        "Le dossier de sortie doit être différent du dossier contenant les wheels.");

    // No template was chosen, so the path in the message is empty and two spaces meet. The text
    // has no %1 and is compared as it stands.
    QTest::newRow("nothing chosen")
        << "-"
        << "-"
        << "-"
        << "" << QStringLiteral("Fichier  illisible. Choisissez un nouveau fichier.");
    QTest::newRow("template removed since chosen") << "template"
                                                   << "wheels"
                                                   << "output"
                                                   << "template" << templateMessage;
    // The wheels come before the output folder.
    QTest::newRow("template chosen, neither folder") << "template"
                                                     << "-"
                                                     << "-"
                                                     << "" << wheelsMessage;
    // Same message as for a cancelled chooser and for a folder without PNG files: the three rows
    // differ in how the wheels are lacking, not in what the user is told.
    QTest::newRow("no wheels folder") << "template"
                                      << "-"
                                      << "output"
                                      << "" << wheelsMessage;
    QTest::newRow("wheels chooser cancelled") << "template"
                                              << ""
                                              << "output"
                                              << "" << wheelsMessage;
    QTest::newRow("wheels folder without PNG") << "template"
                                               << "no PNG"
                                               << "output"
                                               << "" << wheelsMessage;
    QTest::newRow("no output folder") << "template"
                                      << "wheels"
                                      << "-"
                                      << "" << outputMessage;
    // Cancelling counts as having chosen nothing, so the message is that of the row above.
    QTest::newRow("output chooser cancelled") << "template"
                                              << "wheels"
                                              << ""
                                              << "" << outputMessage;
    // The folder was valid when chosen; the row shows that its existence is checked again when the
    // run starts.
    QTest::newRow("output folder removed since chosen") << "template"
                                                        << "wheels"
                                                        << "output"
                                                        << "output" << outputMessage;
    QTest::newRow("output is the wheels folder") << "template"
                                                 << "wheels"
                                                 << "wheels"
                                                 << "" << sameMessage;
#ifdef Q_OS_UNIX
    // The two paths differ as text but lead to one folder, so comparing the strings would let the
    // run write over its own wheels.
    QTest::newRow("output is a link to the wheels folder") << "template"
                                                           << "wheels"
                                                           << "link to wheels"
                                                           << "" << sameMessage;
#endif
#ifdef Q_OS_WIN
    // Windows' file names ignore letter case: C:/Roues is c:/roues.
    QTest::newRow("output is the wheels folder in other letter case") << "template"
                                                                      << "wheels"
                                                                      << "wheels in capitals"
                                                                      << "" << sameMessage;
#endif
}

// Answers the choosers as the row says, removes something if asked, then runs. Beyond the message
// itself, it checks that a refused run leaves the bar, the preview and both folders as they were.
void TestLancer::validation()
{
    QFETCH(QString, templateAnswer);
    QFETCH(QString, wheelsAnswer);
    QFETCH(QString, outputAnswer);
    QFETCH(QString, removedBeforeRun);
    QFETCH(QString, expected);

    // One valid wheel, so that rows about the template or the output folder are not refused for
    // want of wheels instead.
    QVERIFY(addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0)));
    // A folder whose only picture is not a PNG.
    const QString noPng = dir->filePath(QStringLiteral("vide"));
    QVERIFY(QDir().mkpath(noPng));
    QVERIFY(writeImage(wheelImage(QSize(9, 9), qRgb(0, 0, 255)), noPng + "/a.jpg", "JPEG"));
    // The path is put in the table below on every platform, but the link is made, and its row
    // exists, on Unix alone.
    const QString link = dir->filePath(QStringLiteral("lien"));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(input, link));
#endif
    // The wheels folder's own name in capitals, in the same parent. The folder is not created: the
    // path leads somewhere just where file names ignore letter case, and the row that uses it is
    // limited to Windows.
    const QString capitals = dir->filePath(QFileInfo(input).fileName().toUpper());
    const QHash<QString, QString> answers { { QStringLiteral("template"), templatePath },
        { QStringLiteral("wheels"), input }, { QStringLiteral("output"), output },
        { QStringLiteral("no PNG"), noPng }, { QStringLiteral("link to wheels"), link },
        { QStringLiteral("wheels in capitals"), capitals }, { QString(), QString() } };

    const QList<QPair<QPushButton *, QString>> choosers { { parts.templateButton, templateAnswer },
        { parts.dirWheelsInputButton, wheelsAnswer },
        { parts.dirWheelsOutputButton, outputAnswer } };
    for (const auto &chooser : choosers) {
        if (chooser.second == QLatin1String("-"))
            continue;
        // Without this check a misspelt word in a row would pass as a cancelled chooser, since
        // value() gives an empty string for an unknown key.
        QVERIFY2(answers.contains(chooser.second), qPrintable(chooser.second));
        QVERIFY(choose(chooser.first, answers.value(chooser.second)));
    }
    if (!removedBeforeRun.isEmpty()) {
        const QString removed = answers.value(removedBeforeRun);
        // The word may name the template, a file, or a folder that has to go with its contents;
        // the two need different calls.
        QVERIFY(QFileInfo(removed).isDir() ? QDir(removed).removeRecursively()
                                           : QFile::remove(removed));
    }
    // Measured after the choosers have been answered, so that a later difference can come from the
    // run alone.
    const QSize previewBefore = shownPixmap(parts.previewLabel).size();

    const SeenMessage seen = run();
    // The script comes before the message: if a dialog did not appear as planned, its report
    // explains the failure better than a mismatch in an empty record would.
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Critical));
    QCOMPARE(seen.title, windowTitle);
    QVERIFY(seen.okOnly);
    QCOMPARE(seen.parent, static_cast<QWidget *>(window));
    // arg() is called just when there is a %1 to replace, because Qt prints a warning when the
    // marker is missing.
    QCOMPARE(
        seen.text, expected.contains(QLatin1String("%1")) ? expected.arg(templatePath) : expected);

    // The bar is still hidden, so the refusal came before any progress was shown.
    QVERIFY(parts.progressBar->isHidden());
    QCOMPARE(shownPixmap(parts.previewLabel).size(), previewBefore);
    QCOMPARE(QDir(input).entryList(QDir::Files), QStringList { "a.png" });
    // One row removes the output folder, and then there is nothing to list. In the row where the
    // wheels folder is also chosen as output, this still looks at the fixture's separate folder.
    if (QFileInfo(output).isDir())
        QVERIFY(QDir(output).entryList(QDir::Files).isEmpty());
}

void TestLancer::threeWheels()
{
    // An even size, an odd one whose centring has to round, and a tall narrow one that nearly
    // fills the template's height of 120.
    const QSize sizes[] = { QSize(40, 30), QSize(81, 51), QSize(10, 100) };
    const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 200, 0), qRgb(10, 20, 250) };
    QVERIFY(addWheel(QStringLiteral("un.png"), sizes[0], colours[0]));
    QVERIFY(addWheel(QStringLiteral("deux.png"), sizes[1], colours[1]));
    QVERIFY(addWheel(QStringLiteral("trois.png"), sizes[2], colours[2]));
    QVERIFY(chooseAll(templatePath, input, output));

    QVERIFY(parts.progressBar->isHidden());
    // A value the bar cannot have: if the callback below is not called, the comparison fails
    // instead of passing by chance.
    int barDuringMessage = -1;
    // The toolkit's pool runs one thread while the run lasts, its own limit
    // back afterwards.
    const int poolLimit = QThreadPool::globalInstance()->maxThreadCount();
    int poolLimitDuringRun = -1;
    // The callback reads the state before run() returns. The same values read afterwards would not
    // show what held while the message was being handled.
    const SeenMessage seen = run([&] {
        barDuringMessage = parts.progressBar->value();
        poolLimitDuringRun = QThreadPool::globalInstance()->maxThreadCount();
    });
    QVERIFY2(script->done(), qPrintable(script->report()));
    // The pair of checks needs both moments: the limit is 1 inside the run, and the number saved
    // before it is back once the run is over.
    QCOMPARE(poolLimitDuringRun, 1);
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), poolLimit);
    QCOMPARE(seen.icon, int(QMessageBox::Information));
    QCOMPARE(seen.title, windowTitle);
    QCOMPARE(seen.text, QStringLiteral("3 fichiers générés"));
    QVERIFY(seen.okOnly);
    QCOMPARE(barDuringMessage, 3);
    QVERIFY(parts.progressBar->isVisible());
    QCOMPARE(parts.progressBar->minimum(), 0);
    QCOMPARE(parts.progressBar->maximum(), 3);
    QCOMPARE(parts.progressBar->value(), 3);

    const QString names[]
        = { QStringLiteral("un.png"), QStringLiteral("deux.png"), QStringLiteral("trois.png") };
    for (int i = 0; i < 3; ++i) {
        const QString path = output + QLatin1Char('/') + names[i];
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage result = reader.read();
        QCOMPARE(result.size(), templateSize);
        // The bounds prove place and size together, and the centre pixel proves the colour. For
        // un.png, 40 x 30, the wheel starts at (80, 45), so the block is 36 x 26 at (82, 47).
        QCOMPARE(boundsOfOther(result, templateColour), blockOnTemplate(sizes[i]));
        QCOMPARE(result.pixel(blockOnTemplate(sizes[i]).center()), colours[i]);
    }
    // Exactly as many files as wheels: no temporary or extra file stays among them.
    QCOMPARE(QDir(output).entryList(QDir::Files).size(), 3);
    // The preview shows the last composite (un.png, last in name order).
    QVERIFY(!shownPixmap(parts.previewLabel).isNull());
    // The names sort as deux, trois, un, so the colour expected below is that of the wheel added
    // first.
    QCOMPARE(shownPixmap(parts.previewLabel).size(), templateSize);
    QCOMPARE(shownPixmap(parts.previewLabel).toImage().pixel(blockOnTemplate(sizes[0]).center()),
        colours[0]);
}

void TestLancer::someWheelsUnreadable()
{
    QVERIFY(addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0)));
    // The extension is right but the content is not an image, so the file is found as a wheel and
    // fails when it is read. d.png below does the same with no content at all. Good wheels stand
    // around both, which shows that a failure does not end the run.
    QVERIFY(writeFile(input + QStringLiteral("/b.png"), QByteArray("ceci n'est pas une image")));
    QVERIFY(addWheel(QStringLiteral("c.png"), QSize(20, 20), qRgb(0, 255, 0)));
    QVERIFY(writeFile(input + QStringLiteral("/d.png"), QByteArray()));
    QVERIFY(addWheel(QStringLiteral("e.png"), QSize(20, 20), qRgb(0, 0, 255)));
    QVERIFY(chooseAll(templatePath, input, output));

    int barValue = -1, barMaximum = -1;
    const SeenMessage seen = run([&] {
        barValue = parts.progressBar->value();
        barMaximum = parts.progressBar->maximum();
    });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.title, windowTitle);
    QVERIFY(seen.okOnly);
    QCOMPARE(seen.text,
        QStringLiteral("3 fichiers générés\n2 fichiers ignorés :\n ") + input
            + QStringLiteral("/b.png\n") + input + QStringLiteral("/d.png\n"));
    // At the message the bar counts the files written, 3 out of 5. It reaches its maximum once the
    // box has been answered, as the check after the run shows.
    QCOMPARE(barValue, 3);
    QCOMPARE(barMaximum, 5);
    QCOMPARE(parts.progressBar->value(), 5);
    QCOMPARE(QDir(output).entryList(QDir::Files), (QStringList { "a.png", "c.png", "e.png" }));
}

void TestLancer::keepsNamesAndOverwrites()
{
    // The extension in capitals must be accepted as PNG and kept in the output's name.
    QVERIFY(addWheel(QStringLiteral("A.PNG"), QSize(30, 30), qRgb(255, 0, 0)));
    const QString keep = output + QStringLiteral("/autre.txt");
    QVERIFY(writeFile(keep, QByteArray("à garder")));
    QVERIFY(chooseAll(templatePath, input, output));

    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    const QString written = output + QStringLiteral("/A.PNG");
    QCOMPARE(QImageReader(written).format(), QByteArray("png"));
    // A corner pixel, far from the 30 x 30 wheel in the middle, shows the bare template. The
    // second run uses the same pixel to tell which template was read.
    QCOMPARE(QImage(written).pixel(0, 0), templateColour);
    QCOMPARE(QDir(output).entryList(QDir::Files), (QStringList { "A.PNG", "autre.txt" }));

    // Compressed as the toolkit compresses by default, not stored: no larger
    // than the same picture written with the default settings.
    QByteArray byDefault;
    // The reference is the written picture itself, decoded and encoded again in memory, so both
    // sizes describe the same pixels.
    QBuffer buffer(&byDefault);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(QImage(written).save(&buffer, "PNG"));
    QVERIFY2(QFileInfo(written).size() <= byDefault.size(),
        qPrintable(QStringLiteral("%1 bytes, %2 by default")
                       .arg(QFileInfo(written).size())
                       .arg(byDefault.size())));

    // A new template, same size and name: the second run overwrites, its
    // bar starting again from 0.
    QVERIFY(
        writeImage(filledImage(templateSize, qRgb(0, 0, 0), QImage::Format_RGB32), templatePath));
    // Read at the run's first event pass, armed as the button goes down.
    int barAtStart = -1;
    auto *trigger = new QObject(parts.lancerButton);
    // The pressed signal comes before the click that starts the run, so the timer is already
    // queued when the run first processes events. The helper object removes itself, and with it
    // the connection.
    connect(parts.lancerButton, &QPushButton::pressed, trigger, [&, trigger] {
        trigger->deleteLater();
        QTimer::singleShot(0, window, [&] { barAtStart = parts.progressBar->value(); });
    });
    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
    // The first run had moved the bar, so 0 shows a reset, and -1 would mean that it was not read
    // during the run.
    QCOMPARE(barAtStart, 0);
    // The file was replaced at the same path and not chosen again: black in the corner proves that
    // the run reads the template from disk and does not reuse the picture of the first run.
    QCOMPARE(QImage(written).pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(QDir(output).entryList(QDir::Files), (QStringList { "A.PNG", "autre.txt" }));
    QCOMPARE(fileBytes(keep), QByteArray("à garder"));
}

void TestLancer::limitsReadAtRun_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<int>("maxHeight");
    QTest::addColumn<QSize>("drawnSize");

    QTest::newRow("defaults, within limits") << true << 400 << 210 << QSize(100, 80);
    // 100 x 80 limited to a width of 50 is halved to 50 x 40: the proportions are kept, and the
    // height limit of 210 plays no part.
    QTest::newRow("narrower width limit") << true << 50 << 210 << QSize(50, 40);
    // Both limits are below the wheel's size and would shrink it if they were applied; with the
    // group unchecked it keeps 100 x 80.
    QTest::newRow("group unchecked") << false << 50 << 10 << QSize(100, 80);
}

void TestLancer::limitsReadAtRun()
{
    QFETCH(bool, checked);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(QSize, drawnSize);

    // A plain filled image without the transparent frame, so the bounds found in the result are
    // the whole drawn size and not 4 pixels less.
    QVERIFY(writeImage(filledImage(QSize(100, 80), qRgb(255, 0, 0)), input + "/w.png"));
    QVERIFY(chooseAll(templatePath, input, output));
    // Set after the files have been chosen, so a run that used limits noted at that time would
    // fail the row.
    parts.resizeGroup->setChecked(checked);
    parts.maxWidthSpin->setValue(maxWidth);
    parts.maxHeightSpin->setValue(maxHeight);

    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
    const QImage result(output + QStringLiteral("/w.png"));
    // Centred like an unscaled wheel: 50 x 40 on the 200 x 120 template starts at (75, 40).
    const QPoint origin((templateSize.width() - drawnSize.width()) / 2,
        (templateSize.height() - drawnSize.height()) / 2);
    QCOMPARE(boundsOfOther(result, templateColour), QRect(origin, drawnSize));
}

void TestLancer::limitsChangedDuringRun_data()
{
    QTest::addColumn<bool>("untickGroup"); // else the width limit goes from 400 to 10
    QTest::addColumn<QSize>("firstSize"); // drawn for a.png
    QTest::addColumn<QSize>("laterSize"); // drawn for b.png and c.png

    // 40 x 30 wheels; 10 wide is 7.5, rounded up to 8, high.
    QTest::newRow("width limit lowered") << false << QSize(40, 30) << QSize(10, 8);
    // The opposite direction: the test lowers the width limit to 10 before the run, then unticking
    // the group frees the remaining wheels from it.
    QTest::newRow("group unticked") << true << QSize(10, 8) << QSize(40, 30);
}

void TestLancer::limitsChangedDuringRun()
{
    QFETCH(bool, untickGroup);
    QFETCH(QSize, firstSize);
    QFETCH(QSize, laterSize);

    const QStringList names { "a.png", "b.png", "c.png" };
    for (const QString &name : names)
        QVERIFY(writeImage(filledImage(QSize(40, 30), qRgb(255, 0, 0)), input + '/' + name));
    QVERIFY(chooseAll(templatePath, input, output));
    if (untickGroup)
        parts.maxWidthSpin->setValue(10);
    // Once a.png is written, before b.png is read: what the user changes
    // then applies to the wheels that remain.
    bool changed = false;
    // A bar at 1 means one file written, and the change is made directly in the signal. The flag
    // keeps it to one time and lets the test confirm afterwards that it took place.
    connect(parts.progressBar, &QProgressBar::valueChanged, window, [&](int value) {
        if (value != 1 || changed)
            return;
        changed = true;
        if (untickGroup)
            parts.resizeGroup->setChecked(false);
        else
            parts.maxWidthSpin->setValue(10);
    });

    QCOMPARE(run().text, QStringLiteral("3 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
    QVERIFY(changed);
    for (const QString &name : names) {
        // a.png was drawn before the change, the two others after it. A drawn size of 10 x 8
        // starts at (95, 56), one of 40 x 30 at (80, 45).
        const QSize drawn = name == QLatin1String("a.png") ? firstSize : laterSize;
        const QPoint origin((templateSize.width() - drawn.width()) / 2,
            (templateSize.height() - drawn.height()) / 2);
        QCOMPARE(boundsOfOther(QImage(output + '/' + name), templateColour), QRect(origin, drawn));
    }
}

void TestLancer::windowSizeKeptDuringRun()
{
    const QStringList names { "a.png", "b.png", "c.png" };
    for (const QString &name : names)
        QVERIFY(addWheel(name, QSize(20, 20), qRgb(255, 0, 0)));
    QVERIFY(chooseAll(templatePath, input, output));
    // The user enlarges the window once the first composite shows; the
    // others, of the same size, leave it as the user made it.
    QSize chosen;
    // A default QSize is invalid, so chosen serves both as the flag for the first time and as the
    // size to compare at the end.
    connect(parts.progressBar, &QProgressBar::valueChanged, window, [&](int value) {
        if (value != 1 || chosen.isValid())
            return;
        // Larger than the present size in both directions, so a window fitted again to its content
        // would no longer match.
        chosen = window->size() + QSize(60, 40);
        window->resize(chosen);
    });

    QCOMPARE(run().text, QStringLiteral("3 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
    QVERIFY(chosen.isValid());
    QCOMPARE(window->size(), chosen);
}

// A template larger than the screen: the preview scrolls to the centre,
// where the wheel is drawn, not to the template's top-left corner.
void TestLancer::previewShowsTheWheel()
{
    const QSize screen = window->screen()->availableGeometry().size();
    // Three times the available screen in both directions, so the preview cannot show the whole
    // template and has to scroll.
    const QSize large = screen * 3;
    const QString largeTemplate = dir->filePath(QStringLiteral("grand.png"));
    QVERIFY(writeImage(
        filledImage(large, QColor(templateColour), QImage::Format_RGB32), largeTemplate));
    QVERIFY(addWheel(QStringLiteral("a.png"), QSize(40, 30), qRgb(255, 0, 0)));
    // Shown in the preview's own coordinates: what its viewport holds now.
    const auto inView = [&](const QRect &area) {
        // Looked up by object name, so renaming the scroll area in the window would leave this
        // pointer null.
        const QScrollArea *scroll = window->findChild<QScrollArea *>(QStringLiteral("previewArea"));
        const QLabel *label = parts.previewLabel;
        // The viewport's rectangle in the label's coordinates: scrolling moves the label under the
        // viewport, so the visible part is found by mapping the viewport's corner back into the
        // label.
        const QRect shown(
            label->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
        // The picture may not start at the label's corner, as its place depends on the label's
        // alignment. This finds its top-left point, which turns an area given in template pixels
        // into label coordinates. contains() then asks for the whole area, not a part of it.
        const QPoint at = QStyle::alignedRect(
            label->layoutDirection(), label->alignment(), large, label->contentsRect())
                              .topLeft();
        return shown.contains(area.translated(at));
    };
    // Half of 40 x 30 is 20 and 15, so this is the rectangle the wheel will cover, known before
    // the run.
    const QRect centre(QPoint(large.width() / 2 - 20, large.height() / 2 - 15), QSize(40, 30));
    QVERIFY(chooseAll(largeTemplate, input, output));
    // Once the window has settled at its size.
    QTRY_VERIFY_WITH_TIMEOUT(inView(centre), windowSystemWait);
    // Without this check, a preview large enough to show everything would pass the test without
    // having scrolled.
    QVERIFY(!inView(QRect(0, 0, 40, 30)));

    // Read inside the callback, because the view has to be right while the run's result is being
    // announced, not just once run() has returned.
    bool wheelShown = false;
    const SeenMessage seen = run([&] { wheelShown = inView(centre); });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QVERIFY(wheelShown);
}

void TestLancer::failedWriteIsReported()
{
    QVERIFY(addRgbWheels());
    // A folder holds the name b.png: nothing can replace it.
    QVERIFY(QDir(output).mkdir(QStringLiteral("b.png")));
    // With something inside, the folder also serves as proof that its contents outlive the failed
    // write.
    QVERIFY(writeFile(output + QStringLiteral("/b.png/dedans.txt"), QByteArray("contenu")));
    QVERIFY(chooseAll(templatePath, input, output));

    int barValue = -1;
    const SeenMessage seen = run([&] { barValue = parts.progressBar->value(); });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    // A failed write is listed under the output path, unlike an unreadable wheel, which is listed
    // under its path in the wheels folder.
    QCOMPARE(seen.text,
        QStringLiteral("2 fichiers générés\n1 fichiers ignorés :\n ") + output
            + QStringLiteral("/b.png\n"));
    // Two written although b.png failed between them, so the run went on to c.png.
    QCOMPARE(barValue, 2);
    // Nothing left behind: no temporary file, the folder as it was.
    QCOMPARE(everything(output), (QStringList { "a.png", "b.png", "c.png" }));
    QVERIFY(QFileInfo(output + QStringLiteral("/b.png")).isDir());
    QCOMPARE(fileBytes(output + QStringLiteral("/b.png/dedans.txt")), QByteArray("contenu"));
}

void TestLancer::causesInDetails_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<bool>("listedAsOutput"); // else as the wheel
    QTest::addColumn<int>("cause"); // NotMade

    QTest::newRow("not an image") << "text" << false << int(NotMade::Unreadable);
    QTest::newRow("an empty file") << "empty" << false << int(NotMade::Unreadable);
    // The file announces 20000 x 20000, 400 million pixels, but holds no pixel data: the cause has
    // to come from the announced size, and the test needs no large file.
    QTest::newRow("larger than the budget") << "huge" << false << int(NotMade::OverBudget);
    QTest::newRow("reduced to nothing") << "zero" << false << int(NotMade::ReducedToNothing);
    // The template lies in the output folder under the wheel's own name, so writing the result
    // would replace the template.
    QTest::newRow("its output the template") << "template" << true << int(NotMade::SameAsSource);
    QTest::newRow("a folder at its output's name") << "folder" << true << int(NotMade::NameTaken);
}

// Each wheel the summary lists has its cause in the box's details, in
// French; the box keeps its text and its one answer, Ok.
void TestLancer::causesInDetails()
{
    // In this function the fetched value hides the fixture's setUp() method.
    QFETCH(QString, setUp);
    QFETCH(bool, listedAsOutput);
    QFETCH(int, cause);
    // A good wheel beside the bad one, so that, except with the zero limit, the summary counts one
    // success and one failure.
    QVERIFY(addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0)));
    const QString wheel = input + QStringLiteral("/b.png");
    QString chosenTemplate = templatePath;
    if (setUp == QLatin1String("text"))
        QVERIFY(writeFile(wheel, QByteArray("ceci n'est pas une image")));
    else if (setUp == QLatin1String("empty"))
        QVERIFY(writeFile(wheel, QByteArray()));
    else if (setUp == QLatin1String("huge"))
        QVERIFY(writeFile(wheel, pngHeader(20000, 20000, 8, 6, false) + pngChunk("IEND", "")));
    else
        QVERIFY(addWheel(QStringLiteral("b.png"), QSize(20, 20), qRgb(0, 255, 0)));
    // This case and the next need a readable b.png, which the last branch above has already
    // written: here the output side is at fault, not the wheel. The template is chosen further
    // down, once the copy exists.
    if (setUp == QLatin1String("template")) {
        chosenTemplate = output + QStringLiteral("/b.png");
        QVERIFY(QFile::copy(templatePath, chosenTemplate));
    }
    if (setUp == QLatin1String("folder"))
        QVERIFY(QDir(output).mkdir(QStringLiteral("b.png")));
    QVERIFY(chooseAll(chosenTemplate, input, output));
    // A width limit of 0 leaves nothing of any wheel: both listed.
    const bool zero = setUp == QLatin1String("zero");
    if (zero)
        parts.maxWidthSpin->setValue(0);

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QVERIFY(seen.okOnly);
    const QString listed = (listedAsOutput ? output : input) + QStringLiteral("/b.png");
    // The details repeat the listed path and add the cause after a colon, one line for each file,
    // while the box's text has the path alone.
    const QString line = listed + QStringLiteral(" : ") + causeText({ NotMade(cause) }) + '\n';
    // With a zero limit a.png fails as well, so two files are listed, a.png first, and the checks
    // written for a single failure do not apply.
    if (zero) {
        QCOMPARE(seen.text,
            QStringLiteral("0 fichiers générés\n2 fichiers ignorés :\n ") + input
                + QStringLiteral("/a.png\n") + listed + '\n');
        QCOMPARE(seen.details,
            input + QStringLiteral("/a.png : ") + causeText({ NotMade(cause) }) + '\n' + line);
        return;
    }
    QCOMPARE(
        seen.text, QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + listed + '\n');
    QCOMPARE(seen.details, line);
}

void TestLancer::outputFolderRemovedDuringRun()
{
    QVERIFY(addRgbWheels());
    QVERIFY(chooseAll(templatePath, input, output));

    bool removed = false;
    // Runs after a.png has been written and before b.png, so one success comes before the
    // failures.
    connect(parts.progressBar, &QProgressBar::valueChanged, window, [&](int value) {
        if (value == 1)
            removed = QDir(output).removeRecursively();
    });
    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
#ifdef Q_OS_WIN
    // The run holds its folder without sharing deletion: its files go, the
    // folder stays, and the run writes on into it.
    QVERIFY(!removed);
    QCOMPARE(seen.text, QStringLiteral("3 fichiers générés"));
    // a.png was deleted by the removal although its write had been counted; the other two were
    // written afterwards.
    QCOMPARE(QDir(output).entryList(QDir::Files), (QStringList { "b.png", "c.png" }));
    return;
#endif
    QVERIFY(removed);
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n2 fichiers ignorés :\n ") + output
            + QStringLiteral("/b.png\n") + output + QStringLiteral("/c.png\n"));
    // The run must not create the folder again to find room for the remaining wheels.
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(QDir(input).entryList(QDir::Files), (QStringList { "a.png", "b.png", "c.png" }));
}

void TestLancer::outputFolderReplacedBeforeRun_data()
{
    QTest::addColumn<QString>("replacement"); // what is put at the chosen name
    QTest::addColumn<bool>("chosenAgain"); // the output chooser answered again with that name

#ifdef Q_OS_UNIX
    // Here the path still opens a valid folder, but not the one the user chose.
    QTest::newRow("renamed away, a link to another folder put there") << "link" << false;
#endif
    QTest::newRow("renamed away, another folder made there") << "folder" << false;
    QTest::newRow("another folder made there, then chosen") << "folder" << true;
}

void TestLancer::outputFolderReplacedBeforeRun()
{
    QFETCH(QString, replacement);
    QFETCH(bool, chosenAgain);

    QVERIFY(addRgbWheels());
    const QString elsewhere = dir->filePath(QStringLiteral("ailleurs"));
    const QString movedTo = dir->filePath(QStringLiteral("déplacé"));
    QVERIFY(QDir().mkpath(elsewhere));
    // The name is that of one of the wheels, so a run that followed the link would overwrite this
    // file, and the change of content would show it.
    QVERIFY(writeFile(elsewhere + QStringLiteral("/a.png"), QByteArray("à quelqu'un d'autre")));
    QVERIFY(chooseAll(templatePath, input, output));
    // Moved after it was chosen: the folder lives on under another name, and the chosen path is
    // free for the replacement.
    QVERIFY(QDir().rename(output, movedTo));
    if (replacement == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, output));
    else
        QVERIFY(QDir().mkpath(output));
    if (chosenAgain)
        QVERIFY(choose(parts.dirWheelsOutputButton, output));

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    // Holds for every row: neither the other folder nor, below, the moved original receives a
    // file.
    QCOMPARE(fileBytes(elsewhere + QStringLiteral("/a.png")), QByteArray("à quelqu'un d'autre"));
    QCOMPARE(everything(elsewhere), QStringList { "a.png" });
    QCOMPARE(everything(movedTo), QStringList());
    // Choosing the path again accepts the folder that is there now, so the run goes ahead and
    // fills it.
    if (chosenAgain) {
        QCOMPARE(seen.text, QStringLiteral("3 fichiers générés"));
        QCOMPARE(everything(output), (QStringList { "a.png", "b.png", "c.png" }));
        return;
    }
    QCOMPARE(seen.icon, int(QMessageBox::Critical));
    QCOMPARE(seen.text,
        QStringLiteral(
            "Vous devez sélectionner un dossier valide pour l'enregistrement des fichiers."));
    QVERIFY(parts.progressBar->isHidden());
    // Through the link this path would list the other folder, whose contents were compared above
    // and are not empty.
    if (replacement != QLatin1String("link"))
        QCOMPARE(everything(output), QStringList());
}

void TestLancer::templateInOutputFolderStaysIntact()
{
    QVERIFY(addRgbWheels());
    // The middle name, so one wheel is drawn before the conflict and one after it.
    const QString insideOutput = output + QStringLiteral("/b.png");
    QVERIFY(QFile::copy(templatePath, insideOutput));
    // Whole bytes are kept, since a template written again with the same pixels could still differ
    // as a file.
    const QByteArray templateBytes = fileBytes(insideOutput);
    QVERIFY(chooseAll(insideOutput, input, output));

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text,
        QStringLiteral("2 fichiers générés\n1 fichiers ignorés :\n ") + insideOutput
            + QLatin1Char('\n'));
    QCOMPARE(fileBytes(insideOutput), templateBytes);
    // The wheel after it was still drawn on the untouched template.
    const QImage last(output + QStringLiteral("/c.png"));
    QCOMPARE(boundsOfOther(last, templateColour), blockOnTemplate(QSize(20, 20)));
}

void TestLancer::chooserCancelledDuringRun_data()
{
    QTest::addColumn<bool>("wheelsChooser"); // otherwise the output chooser

    QTest::newRow("wheels folder") << true;
    QTest::newRow("output folder") << false;
}

void TestLancer::chooserCancelledDuringRun()
{
    QFETCH(bool, wheelsChooser);

    // Names no file at the root could already have.
    const QString unique = QUuid::createUuid().toString().mid(1, 8);
    const QString names[] = { unique + QStringLiteral("-a.png"), unique + QStringLiteral("-b.png"),
        unique + QStringLiteral("-c.png") };
    for (const QString &name : names)
        QVERIFY(addWheel(name, QSize(20, 20), qRgb(255, 0, 0)));
    QVERIFY(chooseAll(templatePath, input, output));

    // The click opens the chooser between the first wheel and the second, and the cancel scripted
    // next answers it while the run waits.
    clickDuringRun(1, wheelsChooser ? parts.dirWheelsInputButton : parts.dirWheelsOutputButton);
    script->cancelDialog();
    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));

    // Cancelling the wheels chooser leaves an empty folder name, so the remaining wheels are
    // looked for as "/name". With the output chooser cancelled, they are listed under their
    // unchanged path in the wheels folder.
    const QString readFrom = wheelsChooser ? QString() : input;
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n2 fichiers ignorés :\n ") + readFrom + QLatin1Char('/')
            + names[1] + QLatin1Char('\n') + readFrom + QLatin1Char('/') + names[2]
            + QLatin1Char('\n'));
    QCOMPARE(QDir(output).entryList(QDir::Files), QStringList { names[0] });
    // An empty output folder joined to a file name gives a path at the root of the file system;
    // nothing may be written there.
    for (const QString &name : names)
        QVERIFY(!QFileInfo::exists(QStringLiteral("/") + name));
}

void TestLancer::nestedRun()
{
    QVERIFY(addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0)));
    QVERIFY(addWheel(QStringLiteral("b.png"), QSize(30, 30), qRgb(0, 255, 0)));
    QVERIFY(addWheel(QStringLiteral("c.png"), QSize(40, 40), qRgb(0, 0, 255)));
    QVERIFY(chooseAll(templatePath, input, output));

    // A second click during the run starts a whole run inside it.
    clickDuringRun(1, parts.lancerButton);
    // The inner run's box comes first: it runs to its end within the event pass of the outer run,
    // which goes on afterwards. The answers are queued in that order.
    SeenMessage inner, outer;
    script->acceptMessage(&inner);
    script->acceptMessage(&outer);
    const int poolLimit = QThreadPool::globalInstance()->maxThreadCount();
    // A plain click instead of run(), because two boxes have to be answered here and both answers
    // are already scripted.
    click(parts.lancerButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    // Two runs change the limit, one inside the other, and the value from before both must be back
    // at the end.
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), poolLimit);
    QCOMPARE(inner.text, QStringLiteral("3 fichiers générés"));
    // The outer run still counts all three files: it continues with b.png and c.png and replaces
    // what the inner run had just written.
    QCOMPARE(outer.text, QStringLiteral("3 fichiers générés"));
    QCOMPARE(parts.progressBar->value(), 3);

    const QSize sizes[] = { QSize(20, 20), QSize(30, 30), QSize(40, 40) };
    const QString names[] = { "a.png", "b.png", "c.png" };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boundsOfOther(QImage(output + QLatin1Char('/') + names[i]), templateColour),
            blockOnTemplate(sizes[i]));
    QCOMPARE(everything(output), (QStringList { "a.png", "b.png", "c.png" }));
}

void TestLancer::closeEndsRun()
{
    for (int i = 0; i < 10; ++i)
        QVERIFY(addWheel(QStringLiteral("w%1.png").arg(i), QSize(20, 20), qRgb(0, 0, 250)));
    QVERIFY(chooseAll(templatePath, input, output));

    // Closed between the third wheel and the fourth, as a window manager's
    // close arrives: the event pass of the run delivers it.
    int writtenAtClose = -1;
    auto *trigger = new QObject(parts.progressBar);
    // The lambdas take local variables by reference, which holds because they are called while
    // run() below is still going on and the function has not returned.
    connect(parts.progressBar, &QProgressBar::valueChanged, trigger, [&](int now) {
        if (now != 3)
            return;
        delete trigger;
        QTimer::singleShot(0, window, [&] {
            // Counted just before closing, so the later count can be compared with it: equal
            // numbers mean that no wheel followed.
            writtenAtClose = int(QDir(output).entryList(QDir::Files).size());
            window->close();
        });
    });
    // No box is expected, so the script is left with an unanswered step and done() is deliberately
    // not checked here. An icon still at -1 means that no message was recorded.
    const SeenMessage seen = run();
    QCOMPARE(writtenAtClose, 3);
    // No further wheel, and no summary without its window.
    QCOMPARE(everything(output).size(), 3);
    QCOMPARE(seen.icon, -1);
    QVERIFY(!window->isVisible());

    // Shown again, the window runs as before.
    delete script;
    script = new ModalScript;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, windowSystemWait));
    const SeenMessage again = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    // A full count of ten: the closing left no stop mark behind, and the three files already there
    // are written again.
    QCOMPARE(again.text, QStringLiteral("10 fichiers générés"));
}

// The widget tests need the application object that QTEST_MAIN creates before it runs the class.
QTEST_MAIN(TestLancer)
#include "tst_lancer.moc"
