// The batch run, end to end through the buttons, dialogs and message boxes.

#include "fixtures.h"
#include "mafenetre.h"
#include "runfixture.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

namespace {

const QSize templateSize(200, 120);
const QRgb templateColour = qRgb(90, 90, 90);

// A wheel: an opaque block inside a fully transparent 2-pixel frame.
QImage wheelImage(QSize size, QRgb colour)
{
    QImage image = filledImage(size, Qt::transparent);
    for (int y = 2; y < size.height() - 2; ++y)
        for (int x = 2; x < size.width() - 2; ++x)
            image.setPixel(x, y, colour);
    return image;
}

// Where the opaque block of an unscaled wheel of that size lands.
QRect blockOnTemplate(QSize wheel)
{
    const QPoint origin(
        (templateSize.width() - wheel.width()) / 2, (templateSize.height() - wheel.height()) / 2);
    return QRect(origin + QPoint(2, 2), wheel - QSize(4, 4));
}

} // namespace

// How a row of the validation table answers a chooser.
enum class Choice { Nothing, Valid, Cancelled, Empty, Removed, SameAsWheels, LinkToWheels };
Q_DECLARE_METATYPE(Choice)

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
    void failedWriteIsReported();
    void outputFolderRemovedDuringRun();
    void templateInOutputFolderStaysIntact();
    void chooserCancelledDuringRun_data();
    void chooserCancelledDuringRun();
    void nestedRun();

private:
    QString addWheel(const QString &name, QSize size, QRgb colour);
    // Once `value` wheels are written, clicks `button` before the next one.
    void clickDuringRun(int value, QPushButton *button);
};

void TestLancer::init()
{
    setUp(templateSize, templateColour, QStringLiteral("modèle.png"),
        QStringLiteral("wheels détourés"), QStringLiteral("sortie"));
}

void TestLancer::cleanup()
{
    tearDown();
}

QString TestLancer::addWheel(const QString &name, QSize size, QRgb colour)
{
    QString path = input + QLatin1Char('/') + name;
    if (!writeImage(wheelImage(size, colour), path))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestLancer::clickDuringRun(int value, QPushButton *button)
{
    auto *trigger = new QObject(parts.progressBar);
    connect(parts.progressBar, &QProgressBar::valueChanged, trigger, [=](int now) {
        if (now != value)
            return;
        delete trigger;
        QTimer::singleShot(0, button, [=] { QTest::mouseClick(button, Qt::LeftButton); });
    });
}

void TestLancer::validation_data()
{
    QTest::addColumn<Choice>("templateChoice");
    QTest::addColumn<Choice>("wheelsChoice");
    QTest::addColumn<Choice>("outputChoice");
    QTest::addColumn<QString>("expected"); // %1: the template path

    const QString templateMessage
        = QStringLiteral("Fichier %1 illisible. Choisissez un nouveau fichier.");
    const QString wheelsMessage
        = QStringLiteral("Vous devez sélectionner le dossier contenant les wheels au format png !");
    const QString outputMessage = QStringLiteral(
        "Vous devez sélectionner un dossier valide pour l'enregistrement des fichiers.");
    const QString sameMessage = QStringLiteral(
        "Le dossier de sortie doit être différent du dossier contenant les wheels.");

    QTest::newRow("nothing chosen")
        << Choice::Nothing << Choice::Nothing << Choice::Nothing
        << QStringLiteral("Fichier  illisible. Choisissez un nouveau fichier.");
    QTest::newRow("template removed since chosen")
        << Choice::Removed << Choice::Valid << Choice::Valid << templateMessage;
    QTest::newRow("no wheels folder")
        << Choice::Valid << Choice::Nothing << Choice::Valid << wheelsMessage;
    QTest::newRow("wheels chooser cancelled")
        << Choice::Valid << Choice::Cancelled << Choice::Valid << wheelsMessage;
    QTest::newRow("wheels folder without PNG")
        << Choice::Valid << Choice::Empty << Choice::Valid << wheelsMessage;
    QTest::newRow("no output folder")
        << Choice::Valid << Choice::Valid << Choice::Nothing << outputMessage;
    QTest::newRow("output chooser cancelled")
        << Choice::Valid << Choice::Valid << Choice::Cancelled << outputMessage;
    QTest::newRow("output folder removed since chosen")
        << Choice::Valid << Choice::Valid << Choice::Removed << outputMessage;
    QTest::newRow("output is the wheels folder")
        << Choice::Valid << Choice::Valid << Choice::SameAsWheels << sameMessage;
#ifdef Q_OS_UNIX
    QTest::newRow("output is a link to the wheels folder")
        << Choice::Valid << Choice::Valid << Choice::LinkToWheels << sameMessage;
#endif
}

void TestLancer::validation()
{
    QFETCH(Choice, templateChoice);
    QFETCH(Choice, wheelsChoice);
    QFETCH(Choice, outputChoice);
    QFETCH(QString, expected);

    addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0));
    const QString emptyFolder = dir->filePath(QStringLiteral("vide"));
    QVERIFY(QDir().mkpath(emptyFolder));
    QVERIFY(writeImage(wheelImage(QSize(9, 9), qRgb(0, 0, 255)), emptyFolder + "/a.jpg", "JPEG"));
    const QString link = dir->filePath(QStringLiteral("lien"));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(input, link));
#endif

    if (templateChoice != Choice::Nothing)
        choose(parts.templateButton, templatePath);
    if (wheelsChoice == Choice::Valid)
        choose(parts.dirWheelsInputButton, input);
    else if (wheelsChoice == Choice::Cancelled)
        choose(parts.dirWheelsInputButton, QString());
    else if (wheelsChoice == Choice::Empty)
        choose(parts.dirWheelsInputButton, emptyFolder);
    if (outputChoice == Choice::Valid || outputChoice == Choice::Removed)
        choose(parts.dirWheelsOutputButton, output);
    else if (outputChoice == Choice::Cancelled)
        choose(parts.dirWheelsOutputButton, QString());
    else if (outputChoice == Choice::SameAsWheels)
        choose(parts.dirWheelsOutputButton, input);
    else if (outputChoice == Choice::LinkToWheels)
        choose(parts.dirWheelsOutputButton, link);

    if (templateChoice == Choice::Removed)
        QVERIFY(QFile::remove(templatePath));
    if (outputChoice == Choice::Removed)
        QVERIFY(QDir(output).removeRecursively());
    const QSize previewBefore = shownPixmap(parts.previewLabel).size();

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Critical));
    QCOMPARE(seen.title, QStringLiteral("Tarvolix 1.0.1"));
    QVERIFY(seen.okOnly);
    QCOMPARE(seen.parent, static_cast<QWidget *>(window));
    QCOMPARE(
        seen.text, expected.contains(QLatin1String("%1")) ? expected.arg(templatePath) : expected);

    QVERIFY(parts.progressBar->isHidden());
    QCOMPARE(shownPixmap(parts.previewLabel).size(), previewBefore);
    QCOMPARE(QDir(input).entryList(QDir::Files), QStringList { "a.png" });
    if (QFileInfo(output).isDir())
        QVERIFY(QDir(output).entryList(QDir::Files).isEmpty());
}

void TestLancer::threeWheels()
{
    const QSize sizes[] = { QSize(40, 30), QSize(81, 51), QSize(10, 100) };
    const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 200, 0), qRgb(10, 20, 250) };
    addWheel(QStringLiteral("un.png"), sizes[0], colours[0]);
    addWheel(QStringLiteral("deux.png"), sizes[1], colours[1]);
    addWheel(QStringLiteral("trois.png"), sizes[2], colours[2]);
    chooseAll(templatePath, input, output);

    QVERIFY(parts.progressBar->isHidden());
    int barDuringMessage = -1;
    const SeenMessage seen = run([&] { barDuringMessage = parts.progressBar->value(); });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Information));
    QCOMPARE(seen.title, QStringLiteral("Tarvolix 1.0.1"));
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
        QCOMPARE(boundsOfOther(result, templateColour), blockOnTemplate(sizes[i]));
        QCOMPARE(result.pixel(blockOnTemplate(sizes[i]).center()), colours[i]);
    }
    QCOMPARE(QDir(output).entryList(QDir::Files).size(), 3);
    // The preview shows the last composite (un.png, last in name order).
    QVERIFY(!shownPixmap(parts.previewLabel).isNull());
    QCOMPARE(shownPixmap(parts.previewLabel).size(), templateSize);
    QCOMPARE(shownPixmap(parts.previewLabel).toImage().pixel(blockOnTemplate(sizes[0]).center()),
        colours[0]);
}

void TestLancer::someWheelsUnreadable()
{
    addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0));
    QVERIFY(writeFile(input + QStringLiteral("/b.png"), QByteArray("ceci n'est pas une image")));
    addWheel(QStringLiteral("c.png"), QSize(20, 20), qRgb(0, 255, 0));
    QVERIFY(writeFile(input + QStringLiteral("/d.png"), QByteArray()));
    addWheel(QStringLiteral("e.png"), QSize(20, 20), qRgb(0, 0, 255));
    chooseAll(templatePath, input, output);

    int barValue = -1, barMaximum = -1;
    const SeenMessage seen = run([&] {
        barValue = parts.progressBar->value();
        barMaximum = parts.progressBar->maximum();
    });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.title, QStringLiteral("Tarvolix 1.0.1"));
    QVERIFY(seen.okOnly);
    QCOMPARE(seen.text,
        QStringLiteral("3 fichiers générés\n2 fichiers ignorés :\n ") + input
            + QStringLiteral("/b.png\n") + input + QStringLiteral("/d.png\n"));
    QCOMPARE(barValue, 3);
    QCOMPARE(barMaximum, 5);
    QCOMPARE(parts.progressBar->value(), 5);
    QCOMPARE(QDir(output).entryList(QDir::Files), (QStringList { "a.png", "c.png", "e.png" }));
}

void TestLancer::keepsNamesAndOverwrites()
{
    addWheel(QStringLiteral("A.PNG"), QSize(30, 30), qRgb(255, 0, 0));
    const QString keep = output + QStringLiteral("/autre.txt");
    QVERIFY(writeFile(keep, QByteArray("à garder")));
    chooseAll(templatePath, input, output);

    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    const QString written = output + QStringLiteral("/A.PNG");
    QCOMPARE(QImageReader(written).format(), QByteArray("png"));
    QCOMPARE(QImage(written).pixel(0, 0), templateColour);
    QCOMPARE(QDir(output).entryList(QDir::Files), (QStringList { "A.PNG", "autre.txt" }));

    // A new template, same size and name: the second run overwrites.
    QVERIFY(
        writeImage(filledImage(templateSize, qRgb(0, 0, 0), QImage::Format_RGB32), templatePath));
    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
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
    QTest::newRow("narrower width limit") << true << 50 << 210 << QSize(50, 40);
    QTest::newRow("group unchecked") << false << 50 << 10 << QSize(100, 80);
}

void TestLancer::limitsReadAtRun()
{
    QFETCH(bool, checked);
    QFETCH(int, maxWidth);
    QFETCH(int, maxHeight);
    QFETCH(QSize, drawnSize);

    QVERIFY(writeImage(filledImage(QSize(100, 80), qRgb(255, 0, 0)), input + "/w.png"));
    chooseAll(templatePath, input, output);
    parts.resizeGroup->setChecked(checked);
    parts.maxWidthSpin->setValue(maxWidth);
    parts.maxHeightSpin->setValue(maxHeight);

    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
    const QImage result(output + QStringLiteral("/w.png"));
    const QPoint origin((templateSize.width() - drawnSize.width()) / 2,
        (templateSize.height() - drawnSize.height()) / 2);
    QCOMPARE(boundsOfOther(result, templateColour), QRect(origin, drawnSize));
}

void TestLancer::failedWriteIsReported()
{
    addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0));
    addWheel(QStringLiteral("b.png"), QSize(20, 20), qRgb(0, 255, 0));
    addWheel(QStringLiteral("c.png"), QSize(20, 20), qRgb(0, 0, 255));
    // A folder holds the name b.png: nothing can replace it.
    QVERIFY(QDir(output).mkdir(QStringLiteral("b.png")));
    QVERIFY(writeFile(output + QStringLiteral("/b.png/dedans.txt"), QByteArray("contenu")));
    chooseAll(templatePath, input, output);

    int barValue = -1;
    const SeenMessage seen = run([&] { barValue = parts.progressBar->value(); });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.text,
        QStringLiteral("2 fichiers générés\n1 fichiers ignorés :\n ") + output
            + QStringLiteral("/b.png\n"));
    QCOMPARE(barValue, 2);
    // Nothing left behind: no temporary file, the folder as it was.
    QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "a.png", "b.png", "c.png" }));
    QVERIFY(QFileInfo(output + QStringLiteral("/b.png")).isDir());
    QCOMPARE(fileBytes(output + QStringLiteral("/b.png/dedans.txt")), QByteArray("contenu"));
}

void TestLancer::outputFolderRemovedDuringRun()
{
    addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0));
    addWheel(QStringLiteral("b.png"), QSize(20, 20), qRgb(0, 255, 0));
    addWheel(QStringLiteral("c.png"), QSize(20, 20), qRgb(0, 0, 255));
    chooseAll(templatePath, input, output);

    bool removed = false;
    connect(parts.progressBar, &QProgressBar::valueChanged, window, [&](int value) {
        if (value == 1)
            removed = QDir(output).removeRecursively();
    });
    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QVERIFY(removed);
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n2 fichiers ignorés :\n ") + output
            + QStringLiteral("/b.png\n") + output + QStringLiteral("/c.png\n"));
    QVERIFY(!QFileInfo::exists(output));
    QCOMPARE(QDir(input).entryList(QDir::Files), (QStringList { "a.png", "b.png", "c.png" }));
}

void TestLancer::templateInOutputFolderStaysIntact()
{
    addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0));
    addWheel(QStringLiteral("b.png"), QSize(20, 20), qRgb(0, 255, 0));
    addWheel(QStringLiteral("c.png"), QSize(20, 20), qRgb(0, 0, 255));
    const QString insideOutput = output + QStringLiteral("/b.png");
    QVERIFY(QFile::copy(templatePath, insideOutput));
    const QByteArray templateBytes = fileBytes(insideOutput);
    chooseAll(insideOutput, input, output);

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text,
        QStringLiteral("2 fichiers générés\n1 fichiers ignorés :\n ") + insideOutput
            + QStringLiteral("\n"));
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
        addWheel(name, QSize(20, 20), qRgb(255, 0, 0));
    chooseAll(templatePath, input, output);

    clickDuringRun(1, wheelsChooser ? parts.dirWheelsInputButton : parts.dirWheelsOutputButton);
    script->cancelDialog();
    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));

    const QString readFrom = wheelsChooser ? QString() : input;
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n2 fichiers ignorés :\n ") + readFrom + QLatin1Char('/')
            + names[1] + QLatin1Char('\n') + readFrom + QLatin1Char('/') + names[2]
            + QLatin1Char('\n'));
    QCOMPARE(QDir(output).entryList(QDir::Files), QStringList { names[0] });
    for (const QString &name : names)
        QVERIFY(!QFileInfo::exists(QStringLiteral("/") + name));
}

void TestLancer::nestedRun()
{
    addWheel(QStringLiteral("a.png"), QSize(20, 20), qRgb(255, 0, 0));
    addWheel(QStringLiteral("b.png"), QSize(30, 30), qRgb(0, 255, 0));
    addWheel(QStringLiteral("c.png"), QSize(40, 40), qRgb(0, 0, 255));
    chooseAll(templatePath, input, output);

    // A second click during the run starts a whole run inside it.
    clickDuringRun(1, parts.lancerButton);
    SeenMessage inner, outer;
    script->acceptMessage(&inner);
    script->acceptMessage(&outer);
    click(parts.lancerButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(inner.text, QStringLiteral("3 fichiers générés"));
    QCOMPARE(outer.text, QStringLiteral("3 fichiers générés"));
    QCOMPARE(parts.progressBar->value(), 3);

    const QSize sizes[] = { QSize(20, 20), QSize(30, 30), QSize(40, 40) };
    const QString names[] = { "a.png", "b.png", "c.png" };
    for (int i = 0; i < 3; ++i)
        QCOMPARE(boundsOfOther(QImage(output + QLatin1Char('/') + names[i]), templateColour),
            blockOnTemplate(sizes[i]));
    QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList { "a.png", "b.png", "c.png" }));
}

QTEST_MAIN(TestLancer)
#include "tst_lancer.moc"
