// The three choosers, driven through their buttons and real dialogs.

#include "expected.h"
#include "fixtures.h"
#include "mafenetre.h"
#include "runfixture.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

// A folder chooser of the window: folders only (Qt 5 shows that mode as
// DirectoryOnly, 4; Qt 6 as Directory).
static bool isFolderChooserOf(const SeenFileDialog &seen, QWidget *window)
{
    // The mode is held as a plain int, so the Qt 5 value can be compared by number: Qt 6 no longer
    // has the DirectoryOnly enumerator, and naming it would not compile there.
    return (seen.fileMode == QFileDialog::Directory || seen.fileMode == 4) && seen.dirsOnly
        && seen.parent == window;
}

// Qt Test runs the slots in the order declared, with init() before and cleanup() after each data
// row. A slot ending in _data fills the table for the slot of the same name. No test may count on
// a choice made in an earlier one.
class TestSelection : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void acceptsTemplate_data();
    void acceptsTemplate();
    void refusesTemplate_data();
    void refusesTemplate();
    void listsWheels_data();
    void listsWheels();
    void newFolderReplacesList();
    void outputFolder();
#ifdef Q_OS_WIN
    // The declaration and the definition stand under the same condition; with only one of them
    // guarded, the build would fail on the other platforms.
    void pathsComeBackWithSlashes();
#endif
};

void TestSelection::init()
{
    // The tests here write their own templates into dir. The red given here, 200, 0, 0, differs
    // from Qt::red, 255, 0, 0, which refusesTemplate() relies on when it reads a pixel of the
    // output.
    setUp(QSize(12, 8), qRgb(200, 0, 0), QStringLiteral("fixture.png"), QStringLiteral("in"),
        QStringLiteral("out"));
}

void TestSelection::cleanup()
{
    tearDown();
}

void TestSelection::acceptsTemplate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");

    QTest::newRow("PNG") << "template.png" << QByteArray("PNG");
    QTest::newRow("spaces, accents, non-Latin") << "modèle d'été 模板.png" << QByteArray("PNG");
    // The name ends in .png so that it suits the chooser's filter, while the bytes are JPEG: the
    // template must load although its suffix is wrong.
    QTest::newRow("JPEG, read by its content") << "photo.png" << QByteArray("JPEG");
}

void TestSelection::acceptsTemplate()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);

    const QString path = dir->filePath(name);
    // The format is passed explicitly, because the suffix alone would make the JPEG row write a
    // PNG.
    QVERIFY(writeImage(
        filledImage(QSize(37, 23), Qt::darkCyan, QImage::Format_RGB32), path, format.constData()));

    SeenFileDialog seen;
    // The answer is queued before the click: the click returns only once the dialog has been dealt
    // with, and the checks below read the result at once.
    script->chooseFile(path, &seen);
    click(parts.templateButton);
    QVERIFY2(script->done(), qPrintable(script->report()));

    QCOMPARE(seen.caption, QStringLiteral("Sélectionner une image"));
    QCOMPARE(seen.nameFilters, QStringList(QStringLiteral("Image (*.png)")));
    QCOMPARE(seen.fileMode, int(QFileDialog::ExistingFile));
    QCOMPARE(seen.parent, static_cast<QWidget *>(window));
    QCOMPARE(parts.templateLabel->text(), path);
    QVERIFY(!shownPixmap(parts.previewLabel).isNull());
    // 37 x 23 shows that the preview holds the picture at its full size, not scaled to the label.
    QCOMPARE(shownPixmap(parts.previewLabel).size(), QSize(37, 23));
}

void TestSelection::refusesTemplate_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("name");

    QTest::newRow("cancelled dialog") << QByteArray() << QString();
    QTest::newRow("text named .png") << QByteArray("pas une image") << "faux.png";
    // The length is given because the data holds zero bytes: without it the array would stop after
    // the 8 bytes of the PNG signature. With 10, the file begins like a PNG and breaks off inside
    // its first chunk.
    QTest::newRow("cut PNG, accents") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "coupé é.png";
}

void TestSelection::refusesTemplate()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);

    // A good template goes in first, so that the refusal has something to leave in place.
    const QString goodPath = dir->filePath(QStringLiteral("good.png"));
    QVERIFY(writeImage(filledImage(QSize(12, 8), Qt::red), goodPath));
    script->chooseFile(goodPath);
    click(parts.templateButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(parts.templateLabel->text(), goodPath);

    const QString badPath = content.isEmpty() ? QString() : dir->filePath(name);
    if (!content.isEmpty())
        QVERIFY(writeFile(badPath, content));
    SeenMessage message;
    if (content.isEmpty())
        script->cancelDialog();
    else
        script->chooseFile(badPath);
    // One click opens two modal windows in turn, the chooser and then the error box, so both
    // answers are queued beforehand in that order.
    script->acceptMessage(&message);
    click(parts.templateButton);
    QVERIFY2(script->done(), qPrintable(script->report()));

    QCOMPARE(message.icon, int(QMessageBox::Critical));
    QCOMPARE(message.title, windowTitle);
    QCOMPARE(message.text,
        QStringLiteral("Le fichier image ") + badPath + QStringLiteral(" est illisible."));
    // An empty path leaves two spaces in a row; the whole sentence is spelled out to pin them.
    if (content.isEmpty())
        QCOMPARE(message.text, QStringLiteral("Le fichier image  est illisible."));
    QVERIFY(message.okOnly);
    QCOMPARE(message.parent, static_cast<QWidget *>(window));
    // The previous template stays: label, preview and the run's template.
    QCOMPARE(parts.templateLabel->text(), goodPath);
    QVERIFY(!shownPixmap(parts.previewLabel).isNull());
    QCOMPARE(shownPixmap(parts.previewLabel).size(), QSize(12, 8));
    // The labels could be right while the stored template is not, so a real run is made without
    // choosing a template again.
    QVERIFY(writeImage(filledImage(QSize(4, 4), Qt::blue), input + QStringLiteral("/a.png")));
    QVERIFY(choose(parts.dirWheelsInputButton, input));
    QVERIFY(choose(parts.dirWheelsOutputButton, output));
    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    const QImage made(output + QStringLiteral("/a.png"));
    QCOMPARE(made.size(), QSize(12, 8));
    // The corner still has the pure red of good.png, which proves the run used that file.
    QCOMPARE(made.pixel(0, 0), QColor(Qt::red).rgb());
}

void TestSelection::listsWheels_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("expected");

    // The pattern ignores case, so A.PNG counts; the hidden .x.png does not. The folder named
    // x.png is listed too: entries are picked by name, not by being files.
    QTest::newRow("letter case, other types, hidden, sub-folder")
        << QStringList { "b.png", "A.PNG", "c.jpg", ".x.png", "notes.txt" }
        << QStringList { "x.png" } << QStringList { "A.PNG", "b.png", "x.png" };
    // By plain character code, B2.png and C.png would come before a.png. With case ignored, b.png
    // precedes B2.png because "." sorts before "2".
    QTest::newRow("letter case ignored in the order") << QStringList { "b.png", "B2.png", "a.png",
        "C.png" } << QStringList() << QStringList { "a.png", "b.png", "B2.png", "C.png" };
    // The third name to compare is decided at the first differing character: "1" before "2" puts
    // wheel10 ahead of wheel2.
    QTest::newRow("numbers sort as text")
        << QStringList { "wheel2.png", "wheel10.png", "wheel1.png" } << QStringList()
        << QStringList { "wheel1.png", "wheel10.png", "wheel2.png" };
    // A file called just "png" has no dot, so it does not match; the expected list is empty.
    QTest::newRow("no PNG at all")
        << QStringList { "c.jpg", "png" } << QStringList { "sub" } << QStringList();
    // A French collation would put "ä b.png" before "Roue été.png"; by code, "ä" comes after every
    // ASCII letter, and the Chinese name last.
    QTest::newRow("spaces, accents, non-Latin, by character code")
        << QStringList { "车轮.png", "Roue été.png", "ä b.png", "-x #%'.png" } << QStringList()
        << QStringList { "-x #%'.png", "Roue été.png", "ä b.png", "车轮.png" };
}

void TestSelection::listsWheels()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, expected);

    const QString wheels = dir->filePath(QStringLiteral("dossier des wheels à traiter"));
    QVERIFY(QDir().mkpath(wheels));
    // One byte of text is enough, since the listing never opens the files.
    for (const QString &file : files)
        QVERIFY(writeFile(wheels + QLatin1Char('/') + file, QByteArray("x")));
    for (const QString &folder : folders)
        QVERIFY(QDir(wheels).mkdir(folder));

    SeenFileDialog seen;
    script->chooseFile(wheels, &seen);
    click(parts.dirWheelsInputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));

    QVERIFY(isFolderChooserOf(seen, window));
    QCOMPARE(parts.dirWheelsInputLabel->text(), wheels);
    QCOMPARE(window->wheels(), expected);
}

void TestSelection::newFolderReplacesList()
{
    const QString first = dir->filePath(QStringLiteral("first"));
    const QString second = dir->filePath(QStringLiteral("second"));
    const QString vanishing = dir->filePath(QStringLiteral("vanishing"));
    for (const QString &folder : { first, second, vanishing })
        QVERIFY(QDir().mkpath(folder));
    for (const QString &name : { QStringLiteral("a.png"), QStringLiteral("b.png") })
        QVERIFY(writeFile(first + QLatin1Char('/') + name, QByteArray("x")));
    QVERIFY(writeFile(second + QStringLiteral("/c.png"), QByteArray("x")));
    QVERIFY(writeFile(vanishing + QStringLiteral("/d.png"), QByteArray("x")));

    script->chooseFile(first);
    click(parts.dirWheelsInputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(window->wheels(), (QStringList { "a.png", "b.png" }));

    script->chooseFile(second);
    click(parts.dirWheelsInputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(window->wheels(), QStringList { "c.png" });
    QCOMPARE(parts.dirWheelsInputLabel->text(), second);

    // The folder is removed between the answer and the listing.
    bool removed = false;
    script->chooseFile(vanishing, nullptr, [&] { removed = QDir(vanishing).removeRecursively(); });
    click(parts.dirWheelsInputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    // Without this check, a removal that failed would be blamed on the listing.
    QVERIFY(removed);
    QCOMPARE(parts.dirWheelsInputLabel->text(), vanishing);
    QVERIFY(window->wheels().isEmpty());

    // A cancel names no folder, not the working directory: give that a PNG
    // which a listing of the empty path would find.
    const QString workingBefore = QDir::currentPath();
    QVERIFY(QDir::setCurrent(first));
    // A failing QVERIFY returns from the function at once; the guard restores the working
    // directory on that path too.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(workingBefore); });
    // Proves the trap is set: an empty path really does list the PNGs of the working directory.
    QVERIFY(!QDir(QString()).entryList({ QStringLiteral("*.png") }).isEmpty());
    // The list is empty after the vanished folder, so it is filled again; otherwise the cancel
    // would have nothing to clear.
    script->chooseFile(first);
    click(parts.dirWheelsInputButton);
    script->cancelDialog();
    click(parts.dirWheelsInputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QVERIFY(parts.dirWheelsInputLabel->text().isEmpty());
    QVERIFY(window->wheels().isEmpty());
}

void TestSelection::outputFolder()
{
    // This local hides the fixture's output folder for the rest of the test.
    const QString output = dir->filePath(QStringLiteral("sortie générée"));
    QVERIFY(QDir().mkpath(output));

    SeenFileDialog seen;
    script->chooseFile(output, &seen);
    click(parts.dirWheelsOutputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QVERIFY(isFolderChooserOf(seen, window));
    QCOMPARE(parts.dirWheelsOutputLabel->text(), output);
    QVERIFY(window->wheels().isEmpty()); // the output chooser lists nothing

    // Unlike a cancelled template, a cancelled folder brings no message and clears the earlier
    // choice.
    script->cancelDialog();
    click(parts.dirWheelsOutputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QVERIFY(parts.dirWheelsOutputLabel->text().isEmpty());
}

#ifdef Q_OS_WIN
void TestSelection::pathsComeBackWithSlashes()
{
    // Answered the Windows way, with backslashes: the window keeps "/".
    const QString path = dir->filePath(QStringLiteral("modèle.png"));
    const QString wheels = dir->filePath(QStringLiteral("roues"));
    QVERIFY(writeImage(filledImage(QSize(12, 8), Qt::red), path));
    QVERIFY(QDir().mkpath(wheels));
    QVERIFY(writeImage(filledImage(QSize(4, 4), Qt::blue), wheels + QStringLiteral("/A.PNG")));

    script->chooseFile(QDir::toNativeSeparators(path));
    click(parts.templateButton);
    script->chooseFile(QDir::toNativeSeparators(wheels));
    click(parts.dirWheelsInputButton);
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(parts.templateLabel->text(), path);
    QCOMPARE(parts.dirWheelsInputLabel->text(), wheels);
    QVERIFY(!parts.templateLabel->text().contains(QLatin1Char('\\')));
    // The name keeps its capitals as they are on the disk.
    QCOMPARE(window->wheels(), QStringList { "A.PNG" });
}
#endif

// Supplies a main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestSelection)
#include "tst_selection.moc"
