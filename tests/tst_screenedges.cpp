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
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>

namespace {

// What outsideScreen() says once the window manager has answered the
// window's last move or resize (or after windowSystemWait, whatever it says).
QString outsideOnceSettled(const WindowParts &parts, QWidget *window)
{
    if (QTest::qWaitFor([&] { return outsideScreen(parts, window).isEmpty(); }, windowSystemWait))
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

// Where on the screen the window manager draws the title text of the frame
// around window: the widest window of the frame's title bar, found in the
// tree of windows that make the frame (openbox draws each part in one).
// Null when the frame's windows cannot be read.
QRect titleLabelOnScreen(const QWidget *window)
{
    const auto xwininfo = [](const QStringList &arguments) {
        QProcess process;
        process.start(QStringLiteral("xwininfo"), arguments);
        return process.waitForFinished(10000)
            ? QString::fromLocal8Bit(process.readAllStandardOutput())
            : QString();
    };
    const QString client = QString::number(window->winId());
    const QRegularExpressionMatch parent
        = QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)"))
              .match(xwininfo({ QStringLiteral("-children"), QStringLiteral("-id"), client }));
    if (!parent.hasMatch())
        return QRect();
    // Each window of the tree: its id, size, place in its parent, place on the screen.
    const QRegularExpression line(
        QStringLiteral("(0x[0-9a-f]+) .* (\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+ +\\+(-?\\d+)\\+(-?\\d+)$"),
        QRegularExpression::MultilineOption);
    const QString tree
        = xwininfo({ QStringLiteral("-tree"), QStringLiteral("-id"), parent.captured(1) });
    const QRect clientArea(window->geometry());
    QVector<QRect> bars;
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QRect rect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
            m.captured(3).toInt());
        // Above the client, a line of text high.
        if (rect.height() >= 8 && rect.height() <= 40 && rect.bottom() < clientArea.top())
            bars << rect;
    }
    std::sort(bars.begin(), bars.end(), [](QRect a, QRect b) { return a.width() > b.width(); });
    // The title bar is the widest; the title's own window the widest inside it.
    for (int i = 1; i < bars.size(); ++i)
        if (bars.first().contains(bars.at(i)) && bars.at(i).width() < bars.first().width())
            return bars.at(i);
    return QRect();
}

// The title text as the window manager drew it around window: the part of
// its title's window that differs from the background (which the window's
// first column shows, row by row), cut to the columns the text inks.
QImage drawnTitle(const QWidget *window)
{
    const QRect label = titleLabelOnScreen(window);
    if (label.isNull())
        return QImage();
    const QImage grab = QGuiApplication::primaryScreen()
                            ->grabWindow(0, label.x(), label.y(), label.width(), label.height())
                            .toImage();
    int first = -1, last = -1;
    for (int x = 1; x < grab.width(); ++x)
        for (int y = 0; y < grab.height(); ++y)
            if (grab.pixel(x, y) != grab.pixel(0, y)) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return first < 0 ? QImage() : grab.copy(first, 0, last - first + 1, grab.height());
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
    void summaryTitleWhole();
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
    QVERIFY(QTest::qWaitFor(
        [&] { return window->frameGeometry() != window->geometry(); }, windowSystemWait));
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

// A short summary's box is wide enough that the window manager draws its
// title whole: its title bar shows the very pixels the main window's does,
// both active, not a shortened "Tarvo...".
void TestScreenEdges::summaryTitleWhole()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        QSKIP("xwininfo reads the window manager's frame");
    QVERIFY(QTest::qWaitFor(
        [&] { return window->frameGeometry() != window->geometry(); }, windowSystemWait));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, windowSystemWait));
    // The window manager redraws the title bar of a window it has just
    // activated: the same pixels twice in a row.
    QImage title;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage previous = title;
            title = drawnTitle(window);
            return !title.isNull() && title == previous;
        },
        windowSystemWait));

    QVERIFY(writeImage(discImage(QSize(24, 20), qRgb(230, 120, 10)), input + "/a.png"));
    QVERIFY(chooseAll(templatePath, input, output));
    QImage boxTitle;
    const SeenMessage seen = run([&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || !QTest::qWaitForWindowActive(box, windowSystemWait))
            return;
        const bool steady = QTest::qWaitFor(
            [&] {
                const QImage previous = boxTitle;
                boxTitle = drawnTitle(box);
                return !boxTitle.isNull() && boxTitle == previous;
            },
            windowSystemWait);
        if (!steady)
            boxTitle = QImage();
    });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QVERIFY2(!boxTitle.isNull(), "the summary's title bar could not be read");
    QVERIFY2(boxTitle.size() == title.size() && boxTitle == title,
        qPrintable(QStringLiteral("the summary's title is drawn %1 pixels wide, the window's %2")
                       .arg(boxTitle.width())
                       .arg(title.width())));
}

QTEST_MAIN(TestScreenEdges)
#include "tst_screenedges.moc"
