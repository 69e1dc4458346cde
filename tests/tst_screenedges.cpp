// On a real desktop, where windows have frames that a window manager draws,
// every control stays inside the screen before, during and after a run, the
// progress bar a run shows included. Run on a virtual X screen with a window
// manager (with-window-manager.sh).

#include "fixtures.h"
#include "mafenetre.h"
#include "onscreen.h"
#include "runfixture.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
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

} // namespace

class TestScreenEdges : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void largeTemplate_data();
    void largeTemplate();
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

QTEST_MAIN(TestScreenEdges)
#include "tst_screenedges.moc"
