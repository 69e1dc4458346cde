// The program as it starts: its own main() runs here, unchanged (compiled
// with main renamed), and the checks run inside its event loop. Its window
// must be on the screen, the toolkit's dialogs in French; closing the window
// must end the loop and main() return.

#include "fixtures.h"
#include "mafenetre.h"
#include "modalscript.h"
#include "windowparts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#endif
#include <QTranslator>
#include <QtTest>

#include <cstdio>

int tarvolixMain(int argc, char *argv[]);

namespace {

// The program's one window, once it is shown; null before.
MaFenetre *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<MaFenetre *>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

int testStatus = -1;

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void windowShown();
    void toolkitDialogsInFrench();
    void sizeLimitFailsWrites();
};

void TestStartup::windowShown()
{
    QVERIFY(QTest::qWaitFor([] { return shownWindow() != nullptr; }, windowSystemWait));
    MaFenetre *window = shownWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window, windowSystemWait));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tarvolix 1.0.1"));
    QVERIFY(!window->parentWidget());
}

void TestStartup::toolkitDialogsInFrench()
{
    // Where the toolkit has no French, there is nothing for main() to load.
    QTranslator probe;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString translations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    if (!probe.load(QStringLiteral("qtbase_fr"), translations)
        && !probe.load(QStringLiteral("qtbase_fr"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        QSKIP("the toolkit's French translation (qtbase_fr) is not installed");

    MaFenetre *window = shownWindow();
    QVERIFY(window);
    const WindowParts parts = partsOf(*window);
    QVERIFY(parts.complete());
    ModalScript script;
    QString cancelText;
    script.then([&](QWidget *modal) {
        auto *buttons = modal->findChild<QDialogButtonBox *>();
        if (buttons && buttons->button(QDialogButtonBox::Cancel))
            cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
        static_cast<QDialog *>(modal)->reject();
    });
    script.acceptMessage(); // the empty path a cancel gives is no picture
    QTest::mouseClick(parts.templateButton, Qt::LeftButton);
    QVERIFY2(script.done(), qPrintable(script.report()));
    QCOMPARE(cancelText, QStringLiteral("Annuler"));
    // The tool's own texts are not touched by the toolkit's translation.
    QCOMPARE(parts.templateButton->text(), QStringLiteral("1 - Sélectionner le wheel template"));
}

void TestStartup::sizeLimitFailsWrites()
{
#ifdef Q_OS_UNIX
    // Set by main(): a write past a file-size limit fails, the program lives.
    struct sigaction current = {};
    QCOMPARE(::sigaction(SIGXFSZ, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_IGN);
#else
    QSKIP("no file-size signal on Windows");
#endif
}

// Once the program's application exists: the checks, then the window closed
// as the user closes it, which ends the program's loop.
static void checkOnceStarted()
{
    QTimer::singleShot(0, [] {
        TestStartup test;
        testStatus = QTest::qExec(&test, QCoreApplication::arguments());
        if (MaFenetre *window = shownWindow())
            window->close();
        else
            QCoreApplication::exit(1); // no window to close: end it anyway
    });
}
Q_COREAPP_STARTUP_FUNCTION(checkOnceStarted)

int main(int argc, char *argv[])
{
    const int status = tarvolixMain(argc, argv);
    if (status != 0)
        std::fprintf(stderr, "the program's main() returned %d\n", status);
    return testStatus == 0 && status == 0 ? 0 : 1;
}

#include "tst_startup.moc"
