// The hostile-input suite, its writes and names: a write that fails (a full
// disk, a file-size limit) leaves the older output exactly as it was and is
// reported; a link planted during a write changes nothing outside the output
// folder; long names, names outside the file-name encoding and 16-bit colour
// keys are handled like any other.

#include "fixtures.h"
#include "mafenetre.h"
#include "pngbytes.h"
#include "runfixture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QSize templateSize(64, 48);
const QRgb templateColour = qRgb(40, 80, 120);
const QRgb bandColour = qRgb(230, 120, 10);

// Everything in folder, hidden entries included: a temporary file left
// behind shows here.
QStringList everything(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

#ifdef Q_OS_UNIX
QString programBesideTest(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}
#endif

// 24 x 20, 16-bit grey (colour type 0) or RGB (2), black marked transparent
// by a tRNS chunk: an opaque band of bandColour (its grey, 140, for grey) in
// columns 8 to 15, and in column 2 the colour one step from black, which is
// not the key and stays opaque.
QByteArray keyedPng(int colourType)
{
    PngLayout layout;
    layout.width = 24;
    layout.height = 20;
    layout.bitDepth = 16;
    layout.colourType = colourType;
    const bool rgb = colourType == 2;
    const QVector<int> key(rgb ? 3 : 1, 0);
    return encodePng(
        layout,
        [=](int x, int) {
            if (x >= 8 && x < 16)
                return rgb ? QVector<int> { qRed(bandColour) * 257, qGreen(bandColour) * 257,
                    qBlue(bandColour) * 257 }
                           : QVector<int> { 140 * 257 };
            if (x == 2)
                return rgb ? QVector<int> { 0, 0, 1 } : QVector<int> { 1 };
            return key;
        },
        QVector<int>(), QVector<int>(rgb ? 6 : 2, 0));
}

// What a pixel of keyedPng() decodes to, for 8-bit output.
QRgb keyedPixel(int colourType, int x)
{
    if (x >= 8 && x < 16)
        return colourType == 2 ? bandColour : qRgb(140, 140, 140);
    if (x == 2)
        return qRgb(0, 0, 0);
    return qRgba(0, 0, 0, 0);
}

// The first pixel where actual differs from expected (any colour counts where
// expected is fully transparent), or an empty string when none does.
QString firstDifference(const QImage &actual, const std::function<QRgb(int, int)> &expected)
{
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = expected(x, y), got = image.pixel(x, y);
            if (qAlpha(want) == 0 ? qAlpha(got) != 0 : got != want)
                return QStringLiteral("(%1, %2) is #%3, not #%4")
                    .arg(x)
                    .arg(y)
                    .arg(got, 8, 16, QLatin1Char('0'))
                    .arg(want, 8, 16, QLatin1Char('0'));
        }
    return QString();
}

} // namespace

class TestHostileWrites : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

#ifdef Q_OS_UNIX
    void failedWrite_data();
    void failedWrite();
    void sizeLimitSignal();
    void linkPlantedDuringWrites();
    void namesOutsideEncoding();
#endif
    void longNames_data();
    void longNames();
    void colourKey_data();
    void colourKey();

private:
    // The size of the file a run writes for wheel on the current template.
    qint64 outputSize(const QByteArray &wheel);
};

void TestHostileWrites::init()
{
    setUp(templateSize, templateColour, QStringLiteral("template.png"), QStringLiteral("in"),
        QStringLiteral("out"));
}

void TestHostileWrites::cleanup()
{
    tearDown();
}

qint64 TestHostileWrites::outputSize(const QByteArray &wheel)
{
    // A run of its own, into a scratch folder, makes the same bytes.
    const QString scratchIn = dir->filePath(QStringLiteral("mesure-in"));
    const QString scratchOut = dir->filePath(QStringLiteral("mesure-out"));
    if (!QDir().mkpath(scratchIn) || !QDir().mkpath(scratchOut)
        || !writeFile(scratchIn + QStringLiteral("/a.png"), wheel)
        || !chooseAll(templatePath, scratchIn, scratchOut)
        || run().text != QStringLiteral("1 fichiers générés"))
        return -1;
    const qint64 size = QFileInfo(scratchOut + QStringLiteral("/a.png")).size();
    if (!QDir(scratchIn).removeRecursively() || !QDir(scratchOut).removeRecursively())
        return -1;
    return size;
}

#ifdef Q_OS_UNIX
void TestHostileWrites::failedWrite_data()
{
    QTest::addColumn<bool>("large"); // else a PNG smaller than any write buffer
    QTest::addColumn<bool>("fullDisk"); // else a file-size limit just below its size

    QTest::newRow("small output, size limit 1 byte short") << false << false;
    QTest::newRow("large output, size limit 1 byte short") << true << false;
    QTest::newRow("small output, full disk") << false << true;
    QTest::newRow("large output, full disk") << true << true;
}

void TestHostileWrites::failedWrite()
{
    QFETCH(bool, large);
    QFETCH(bool, fullDisk);

    // Noise compresses badly: 200 x 150 of it makes a PNG of about 90 KB.
    if (large)
        QVERIFY(writeImage(noiseImage(QSize(200, 150), 3), templatePath));
    const QByteArray wheel = encodedImage(discImage(QSize(24, 20), bandColour));
    const qint64 size = outputSize(wheel);
    QVERIFY(size > 0);
    QCOMPARE(size > qint64(16) * 1024, large);

    QString out = output;
    QString filler;
    if (fullDisk) {
        out = dir->filePath(QStringLiteral("plein"));
        QVERIFY(QDir().mkpath(out));
        if (QProcess::execute(
                QStringLiteral("mount"), { "-t", "tmpfs", "-o", "size=64k", "tmpfs", out })
            != 0)
            QSKIP("mounting a small file system needs root and a system that allows it");
    }
    const auto unmount = qScopeGuard([&] {
        if (fullDisk)
            QProcess::execute(QStringLiteral("umount"), { out });
    });
    const QString older = out + QStringLiteral("/a.png");
    const QByteArray olderBytes = encodedImage(filledImage(QSize(8, 8), Qt::darkGreen));
    QVERIFY(writeFile(older, olderBytes));
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), wheel));
    if (fullDisk) {
        // Filled to its last byte: blocks first, then single bytes.
        filler = out + QStringLiteral("/remplissage");
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size()) {}
        while (fill.write("x", 1) == 1) {}
        fill.close();
    }
    QVERIFY(chooseAll(templatePath, input, out));

    const SeenMessage seen = runWithFileSizeLimit(fullDisk ? -1 : size - 1);

    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.text,
        QStringLiteral("0 fichiers générés\n1 fichiers ignorés :\n ") + older
            + QStringLiteral("\n"));
    QCOMPARE(fileBytes(older), olderBytes);
    QStringList left { QStringLiteral("a.png") };
    if (fullDisk)
        left << QStringLiteral("remplissage");
    QCOMPARE(everything(out), left);
    QCOMPARE(parts.progressBar->value(), 1);
}

void TestHostileWrites::sizeLimitSignal()
{
    // In a process of its own that does not ignore SIGXFSZ itself, as the
    // program does not: a write past the limit must fail, not kill it.
    QVERIFY(writeImage(noiseImage(QSize(200, 150), 3), templatePath));
    QVERIFY(writeFile(
        input + QStringLiteral("/a.png"), encodedImage(discImage(QSize(24, 20), bandColour))));
    QVERIFY(writeFile(input + QStringLiteral("/b.png"), QByteArray()));
    const QString older = output + QStringLiteral("/a.png");
    QVERIFY(writeFile(older, QByteArray("ancienne version")));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // 16 blocks of 512 bytes: far below the noisy composite's size.
    child.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("ulimit -f 16 && exec \"$0\" \"$@\""),
            programBesideTest(QStringLiteral("tarvolix_batch_child")), templatePath, input,
            output });
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(-1));
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
        QStringLiteral("0 fichiers générés\n2 fichiers ignorés :\n ") + older + QLatin1Char('\n')
            + input + QStringLiteral("/b.png\n"));
    QCOMPARE(fileBytes(older), QByteArray("ancienne version"));
    QCOMPARE(everything(output), QStringList { "a.png" });
}

void TestHostileWrites::linkPlantedDuringWrites()
{
    const int count = 1200;
    const QByteArray wheel = encodedImage(discImage(QSize(8, 6), bandColour));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("w%1.png").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(writeFile(input + QLatin1Char('/') + names.last(), wheel));
    }
    const QString outsideFile = dir->filePath(QStringLiteral("notes.txt"));
    const QString outsideFolder = dir->filePath(QStringLiteral("dehors"));
    const QString spareFolder = dir->filePath(QStringLiteral("reserve"));
    const QString stopFile = dir->filePath(QStringLiteral("stop"));
    QVERIFY(writeFile(outsideFile, QByteArray("à garder")));
    QVERIFY(QDir().mkpath(outsideFolder));
    QVERIFY(QDir().mkpath(spareFolder));
    QVERIFY(chooseAll());

    QProcess planter;
    planter.start(programBesideTest(QStringLiteral("tarvolix_link_planter")),
        { output, QString::number(count), outsideFile, outsideFolder, spareFolder, stopFile });
    QVERIFY(planter.waitForStarted());
    const SeenMessage seen = run();
    // Stopped at a safe point, never between taking a name away and putting
    // an output back; it also stops by itself once past the last name.
    QVERIFY(writeFile(stopFile, QByteArray()));
    // (Already finished, it answers false.)
    if (planter.state() != QProcess::NotRunning)
        QVERIFY(planter.waitForFinished(-1));
    QCOMPARE(planter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(planter.exitCode(), 0);
    QVERIFY2(script->done(), qPrintable(script->report()));

    // Nothing outside the output folder changed.
    QCOMPARE(fileBytes(outsideFile), QByteArray("à garder"));
    QCOMPARE(everything(outsideFolder), QStringList());
    QCOMPARE(everything(spareFolder), QStringList());
    // Every name holds a complete output, or it is listed as not made and
    // holds none; the summary says exactly that.
    int made = 0;
    QString notMade;
    for (const QString &name : names) {
        const QString path = output + QLatin1Char('/') + name;
        if (!QFileInfo(path).isSymLink() && QFileInfo(path).isFile()) {
            QCOMPARE(QImageReader(path).size(), templateSize);
            ++made;
        } else {
            notMade += path + QLatin1Char('\n');
        }
    }
    const QString said = QString::number(made) + QStringLiteral(" fichiers générés");
    QCOMPARE(seen.text,
        notMade.isEmpty() ? said
                          : said + QLatin1Char('\n') + QString::number(count - made)
                + QStringLiteral(" fichiers ignorés :\n ") + notMade);
    for (const QString &entry : everything(output))
        QVERIFY2(names.contains(entry), qPrintable(entry)); // no temporary file left
    qInfo("%d outputs made, %d not, %s links planted", made, count - made,
        planter.readAllStandardOutput().trimmed().constData());
}

void TestHostileWrites::namesOutsideEncoding()
{
    const QByteArray good = encodedImage(discImage(QSize(24, 20), bandColour));
    for (int i = 1; i <= 13; ++i)
        QVERIFY(
            writeFile(input + QStringLiteral("/w%1.png").arg(i, 2, 10, QLatin1Char('0')), good));
    const QByteArray folder = QFile::encodeName(input);
    const QList<QByteArray> badNames { "bad\xff.png", "bad\xfe.png", "lat\xe9.png" };
    // QDir cannot see them, nor remove them with the temporary folder.
    const auto removeBad = qScopeGuard([&] {
        for (const QByteArray &name : badNames)
            ::unlink((folder + '/' + name).constData());
    });
    for (const QByteArray &name : badNames) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, good.constData(), size_t(good.size())) == good.size());
        QVERIFY(::close(fd) == 0);
    }
    QVERIFY(chooseAll());
    QCOMPARE(window->wheels().size(), 13); // the listing itself is the toolkit's

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    // The names as the toolkit decodes them: each bad byte a replacement character.
    QCOMPARE(seen.text,
        QStringLiteral("13 fichiers générés\n3 fichiers ignorés :\n ") + input
            + QStringLiteral("/bad\uFFFD.png\n") + input + QStringLiteral("/bad\uFFFD.png\n")
            + input + QStringLiteral("/lat\uFFFD.png\n"));
    QCOMPARE(everything(output).size(), 13);
    QCOMPARE(parts.progressBar->maximum(), 16);
    QCOMPARE(parts.progressBar->value(), 16);
}
#endif

void TestHostileWrites::longNames_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("249 bytes") << QString(245, QLatin1Char('r')) + QStringLiteral(".png");
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('r')) + QStringLiteral(".png");
    QTest::newRow("255 bytes in two-byte letters")
        << QString(125, QChar(0xe9)) + QStringLiteral("a.png");
}

void TestHostileWrites::longNames()
{
    QFETCH(QString, name);

    // An older output under the same long name is replaced like any other.
    const QString older = output + QLatin1Char('/') + name;
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(writeFile(
        input + QLatin1Char('/') + name, encodedImage(discImage(QSize(24, 20), bandColour))));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QImage made;
    QVERIFY(QImageReader(older).read(&made));
    QCOMPARE(made.size(), templateSize);
    QCOMPARE(made.pixel(templateSize.width() / 2, templateSize.height() / 2), bandColour);
    QCOMPARE(everything(output), QStringList { name });
}

void TestHostileWrites::colourKey_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<bool>("asTemplate"); // else as the wheel

    QTest::newRow("16-bit RGB wheel") << 2 << false;
    QTest::newRow("16-bit grey wheel") << 0 << false;
    QTest::newRow("16-bit RGB template") << 2 << true;
    QTest::newRow("16-bit grey template") << 0 << true;
}

void TestHostileWrites::colourKey()
{
    QFETCH(int, colourType);
    QFETCH(bool, asTemplate);

    const QRgb wheelColour = qRgb(20, 200, 60);
    const QString keyedTemplate = dir->filePath(QStringLiteral("modele16.png"));
    QVERIFY(writeFile(keyedTemplate, keyedPng(colourType)));
    if (asTemplate)
        QVERIFY(
            writeImage(filledImage(QSize(4, 4), wheelColour), input + QStringLiteral("/a.png")));
    else
        QVERIFY(writeFile(input + QStringLiteral("/a.png"), keyedPng(colourType)));
    QVERIFY(chooseAll(asTemplate ? keyedTemplate : templatePath, input, output));

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QImage made;
    QVERIFY(QImageReader(output + QStringLiteral("/a.png")).read(&made));
    if (asTemplate) {
        // The 4 x 4 wheel at (10, 8) of the 24 x 20 template.
        QCOMPARE(made.size(), QSize(24, 20));
        QCOMPARE(firstDifference(made,
                     [&](int x, int y) {
                         return QRect(10, 8, 4, 4).contains(x, y) ? wheelColour
                                                                  : keyedPixel(colourType, x);
                     }),
            QString());
    } else {
        // The 24 x 20 wheel at (20, 14) of the 64 x 48 template.
        QCOMPARE(made.size(), templateSize);
        QCOMPARE(firstDifference(made,
                     [&](int x, int y) {
                         const QRect wheel(20, 14, 24, 20);
                         const QRgb pixel = wheel.contains(x, y) ? keyedPixel(colourType, x - 20)
                                                                 : qRgba(0, 0, 0, 0);
                         return qAlpha(pixel) == 0 ? templateColour : pixel;
                     }),
            QString());
    }
}

QTEST_MAIN(TestHostileWrites)
#include "tst_hostile_writes.moc"
