// A run killed midway leaves, under the final names, only complete PNGs.

#include "fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestKilled : public QObject
{
    Q_OBJECT

private slots:
    void killedMidRun();
};

void TestKilled::killedMidRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString templatePath = dir.filePath(QStringLiteral("template.png"));
    const QString input = dir.filePath(QStringLiteral("in"));
    const QString output = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(input));
    QVERIFY(QDir().mkpath(output));

    // Noise makes every composite slow to encode: the kill lands mid-write.
    const QImage noise = noiseImage(QSize(600, 400), 11);
    QVERIFY(writeImage(noise, templatePath));
    const int count = 60;
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("w%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(writeImage(filledImage(QSize(50, 50), qRgba(200, 0, 0, 128)),
            input + QLatin1Char('/') + names.last()));
    }
    // An older output that the run is replacing when it dies.
    QVERIFY(writeFile(output + QStringLiteral("/w05.png"), QByteArray("ancienne version")));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is built beside the test.
#ifdef Q_OS_WIN
    const QString program = QCoreApplication::applicationDirPath() + "/tarvolix_batch_child.exe";
#else
    const QString program = QCoreApplication::applicationDirPath() + "/tarvolix_batch_child";
#endif
    child.start(program, { templatePath, input, output });
    QVERIFY(child.waitForStarted());

    // Kill once a few outputs exist, while the run is writing the next ones.
    QElapsedTimer waited;
    waited.start();
    while (QDir(output).entryList({ QStringLiteral("w*.png") }, QDir::Files).size() < 8
        && child.state() == QProcess::Running && waited.elapsed() < 60000)
        QTest::qWait(2);
    QVERIFY2(child.state() == QProcess::Running, "the run ended before it could be killed");
    child.kill();
    QVERIFY(child.waitForFinished());

    const QStringList finals = QDir(output).entryList(QDir::Files);
    int complete = 0;
    for (const QString &name : finals) {
        if (!names.contains(name))
            continue; // a temporary file of the interrupted write
        const QString path = output + QLatin1Char('/') + name;
        if (name == QLatin1String("w05.png") && fileBytes(path) == "ancienne version")
            continue; // not reached yet: the older file is untouched
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        QImage image;
        QVERIFY2(reader.read(&image), qPrintable(name + QStringLiteral(" is not a complete PNG")));
        QCOMPARE(image.size(), noise.size());
        ++complete;
    }
    QVERIFY(complete >= 8);
    QVERIFY(complete < count);
}

QTEST_GUILESS_MAIN(TestKilled)
#include "tst_killed.moc"
