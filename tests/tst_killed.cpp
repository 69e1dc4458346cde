// A run killed in the middle of a write leaves, under the final names, only
// complete PNGs and untouched older files.
//
// The moment is made certain, not hoped for: the test watches the output
// folder for the temporary file a write creates (a hidden .tarvolix-*.tmp),
// kills the run the moment it sees one, and keeps the attempt only when a
// temporary file is still there afterwards. A write renames its temporary
// file into place or removes it before it returns, and a killed process
// does neither, so a temporary file left behind proves that the kill landed
// between the start and the end of a write.

#include "fixtures.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QStringList temporaryPattern { QStringLiteral(".tarvolix-*.tmp") };

QStringList temporaryFiles(const QString &folder)
{
    return QDir(folder).entryList(temporaryPattern, QDir::Files | QDir::Hidden);
}

} // namespace

class TestKilled : public QObject
{
    Q_OBJECT

private slots:
    void killedMidWrite();
};

void TestKilled::killedMidWrite()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    const QString input = dir.filePath(QStringLiteral("in"));
    QVERIFY(QDir().mkpath(input));

    // Noise compresses badly: every output is about 700 KB, long to write.
    const QImage noise = noiseImage(QSize(600, 400), 11);
    QVERIFY(writeImage(noise, templatePath));
    const int count = 40;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("w%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeImage(filledImage(QSize(50, 50), qRgba(200, 0, 0, 128)),
            input + QLatin1Char('/') + names.last()));
    }
#ifdef Q_OS_WIN
    const QString program = QCoreApplication::applicationDirPath() + "/tarvolix_batch_child.exe";
#else
    const QString program = QCoreApplication::applicationDirPath() + "/tarvolix_batch_child";
#endif
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    // A run that ends before a write is caught is tried again, in a fresh
    // folder; each attempt ends by itself when its run does.
    QString output;
    bool caught = false;
    int attempt = 0;
    for (; attempt < 20 && !caught; ++attempt) {
        output = dir.filePath(QStringLiteral("out%1").arg(attempt));
        QVERIFY(QDir().mkpath(output));
        // An older output that the run may be replacing when it dies.
        QVERIFY(writeFile(output + QStringLiteral("/w05.png"), QByteArray("ancienne version")));

        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(program, { templatePath, input, output });
        QVERIFY(child.waitForStarted());
        while (child.state() == QProcess::Running && temporaryFiles(output).isEmpty())
            child.waitForFinished(0); // lets QProcess notice the end of the run
        child.kill();
        child.waitForFinished(-1);
        caught = !temporaryFiles(output).isEmpty();
    }
    QVERIFY2(caught, "no attempt killed a run in the middle of a write");
    qInfo("caught a write in progress at attempt %d", attempt);

    // One write was interrupted: its temporary file is all it left.
    QCOMPARE(temporaryFiles(output).size(), 1);
    int complete = 0;
    for (const QString &name : QDir(output).entryList(QDir::Files)) {
        QVERIFY2(names.contains(name), qPrintable(name));
        const QString path = output + QLatin1Char('/') + name;
        if (name == QLatin1String("w05.png") && fileBytes(path) == "ancienne version")
            continue; // not reached yet, or reached by the interrupted write
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        QImage image;
        QVERIFY2(reader.read(&image), qPrintable(name + QStringLiteral(" is not a complete PNG")));
        QCOMPARE(image.size(), noise.size());
        ++complete;
    }
    QVERIFY(complete < count);
}

QTEST_GUILESS_MAIN(TestKilled)
#include "tst_killed.moc"
