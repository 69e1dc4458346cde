// On a real desktop, where windows have frames that a window manager draws,
// every control stays inside the screen before, during and after a run, the
// progress bar a run shows included. Run on a virtual X screen with a window
// manager (with-window-manager.sh). Closing the window there, as its close
// button does, ends a run at once.

#include "fixtures.h"
#include "mafenetre.h"
#include "onscreen.h"
#include "runfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

namespace {

// What outsideScreen() says once the window manager has answered the
// window's last move or resize (or after five seconds, whatever it says).
QString outsideOnceSettled(const WindowParts &parts, QWidget *window)
{
    if (QTest::qWaitFor([&] { return outsideScreen(parts, window).isEmpty(); }, 5000))
        return QString();
    return outsideScreen(parts, window);
}

// The window manager's id of the top-level window of process pid, or an
// empty string while it has none.
QString windowOfProcess(qint64 pid)
{
    QProcess list;
    list.start(QStringLiteral("wmctrl"), { QStringLiteral("-l"), QStringLiteral("-p") });
    if (!list.waitForFinished(10000))
        return QString();
    // Each line: id, desktop, process id, host, title.
    for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == pid)
            return QString::fromLatin1(fields.at(0));
    }
    return QString();
}

} // namespace

class TestScreenEdges : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void largeTemplate_data();
    void largeTemplate();
    void closedByWindowManager();
};

void TestScreenEdges::init()
{
    setUp(QSize(64, 48), qRgb(40, 80, 120), QStringLiteral("template.png"), QStringLiteral("in"),
        QStringLiteral("out"));
}

void TestScreenEdges::cleanup()
{
    tearDown();
}

void TestScreenEdges::largeTemplate_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("3000 x 2000") << QSize(3000, 2000);
    QTest::newRow("16384 x 1000") << QSize(16384, 1000);
}

void TestScreenEdges::largeTemplate()
{
    QFETCH(QSize, size);

    // The frames are the window manager's: without them nothing here is real.
    QVERIFY(QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, 5000));
    const QString large = dir->filePath(QStringLiteral("grand.png"));
    QVERIFY(writeImage(filledImage(size, qRgb(40, 80, 120), QImage::Format_RGB32), large));
    QVERIFY(writeImage(discImage(QSize(24, 20), qRgb(230, 120, 10)), input + "/a.png"));
    QVERIFY(writeImage(discImage(QSize(24, 20), qRgb(230, 120, 10)), input + "/b.png"));
    QVERIFY(chooseAll(large, input, output));
    QCOMPARE(outsideOnceSettled(parts, window), QString());

    QString during;
    const SeenMessage seen = run([&] { during = outsideOnceSettled(parts, window); });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("2 fichiers générés"));
    QVERIFY(parts.progressBar->isVisible());
    QCOMPARE(during, QString());
    QCOMPARE(outsideOnceSettled(parts, window), QString());
}

void TestScreenEdges::closedByWindowManager()
{
    if (QStandardPaths::findExecutable(QStringLiteral("wmctrl")).isEmpty())
        QSKIP("wmctrl asks the window manager to close a window");
    // Enough wheels that a run going on after the close would be plain.
    const int count = 2000;
    const QByteArray wheel = encodedImage(discImage(QSize(8, 6), qRgb(230, 120, 10)));
    for (int i = 0; i < count; ++i)
        QVERIFY(
            writeFile(input + QStringLiteral("/w%1.png").arg(i, 4, 10, QLatin1Char('0')), wheel));

    // The whole program in a process of its own, so that its end is seen.
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tarvolix_batch_child"),
        { templatePath, input, output });
    QVERIFY(child.waitForStarted());
    const auto written = [&] { return int(QDir(output).entryList(QDir::Files).size()); };
    QVERIFY2(QTest::qWaitFor([&] { return written() >= 5; }, 120000),
        qPrintable(QString::fromLocal8Bit(child.readAllStandardError())));
    const QString id = windowOfProcess(child.processId());
    QVERIFY2(!id.isEmpty(), "the run's window is not known to the window manager");
    // What the close button does: the window manager asks the window to close.
    const int writtenAtClose = written();
    QElapsedTimer sinceClose;
    sinceClose.start();
    QCOMPARE(QProcess::execute(QStringLiteral("wmctrl"), { "-i", "-c", id }), 0);
    QVERIFY(child.waitForFinished(120000));
    const qint64 toEnd = sinceClose.elapsed();

    // It ended without a summary, long before the last wheel, and left only
    // whole outputs behind.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QString());
    const QStringList left = everything(output);
    QVERIFY2(left.size() < count, qPrintable(QString::number(left.size())));
    for (const QString &name : left) {
        QVERIFY2(name.startsWith(QLatin1Char('w')), qPrintable(name));
        QCOMPARE(QImageReader(output + QLatin1Char('/') + name).size(), QSize(64, 48));
    }
    qInfo("closed after %d outputs, ended %lld ms later with %d", writtenAtClose, toEnd,
        int(left.size()));
}

QTEST_MAIN(TestScreenEdges)
#include "tst_screenedges.moc"
