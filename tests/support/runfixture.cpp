/*
 * Runs a batch through the real window the way a user would, with ModalScript planning the dialog
 * answers in advance. setUp() must have finished before the other methods are used, since they
 * rely on the window's parts and the script it makes. choose() plans an answer, clicks, then
 * checks that the plan was used up, and run() hands the same parts and script to runBatch().
 * tearDown() also copes with a setUp() that stopped halfway.
 */
#include "runfixture.h"

#include "batchdriver.h"
#include "fixtures.h"
#include "mafenetre.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

void RunFixture::setUp(QSize templateSize, QRgb templateColour, const QString &templateName,
    const QString &wheelsName, const QString &outputName)
{
    dir = new QTemporaryDir;
    // A temporary folder the tests cannot make is no fault of the program:
    // said, with the folder, rather than failed.
    if (!dir->isValid())
        QSKIP(qPrintable(QStringLiteral("no temporary folder can be made in ") + QDir::tempPath()
            + QStringLiteral(" (") + dir->errorString()
            + QStringLiteral("): set TMPDIR to a folder this user may write")));
    window = new MaFenetre;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, windowSystemWait));
    script = new ModalScript;
    parts = partsOf(*window);
    QVERIFY(parts.complete());

    templatePath = dir->filePath(templateName);
    input = dir->filePath(wheelsName);
    output = dir->filePath(outputName);
    QVERIFY(QDir().mkpath(input));
    QVERIFY(QDir().mkpath(output));
    QVERIFY(
        writeImage(filledImage(templateSize, templateColour, QImage::Format_RGB32), templatePath));
}

void RunFixture::tearDown()
{
    // QSKIP and QVERIFY return from setUp() early, so some of these may still be null, which
    // delete accepts. They are cleared so that a next setUp() that stops early does not leave an
    // old pointer to be deleted twice.
    delete script;
    delete window;
    delete dir;
    script = nullptr;
    window = nullptr;
    dir = nullptr;
}

void RunFixture::click(QPushButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

bool RunFixture::choose(QPushButton *button, const QString &path)
{
    // The answer is planned before the click, because a modal dialog holds the click until it is
    // closed.
    if (path.isEmpty())
        script->cancelDialog();
    else
        script->chooseFile(path);
    // Cancelling the template choice is followed by a message, which needs an answer of its own;
    // the two folder buttons get none planned.
    if (button == parts.templateButton && path.isEmpty())
        script->acceptMessage();
    click(button);
    if (!script->done()) {
        qWarning("choosing %s: %s", qPrintable(path), qPrintable(script->report()));
        return false;
    }
    return true;
}

bool RunFixture::chooseAll(
    const QString &templateFile, const QString &wheels, const QString &outputFolder)
{
    // Stops at the first choice that fails, so the later buttons are not clicked.
    return choose(parts.templateButton, templateFile) && choose(parts.dirWheelsInputButton, wheels)
        && choose(parts.dirWheelsOutputButton, outputFolder);
}

SeenMessage RunFixture::run(const std::function<void()> &whileOpen)
{
    return runBatch(parts, *script, whileOpen);
}

#ifdef Q_OS_UNIX
SeenMessage RunFixture::runWithFileSizeLimit(qint64 bytes)
{
    rlimit saved;
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0)
        return SeenMessage();
    rlimit limit = saved;
    // Only the soft limit is lowered: raising it back up to the untouched hard limit needs no
    // privilege.
    if (bytes >= 0)
        limit.rlim_cur = rlim_t(bytes);
    // Ignored before the limit drops, since the signal's default action ends the process; with it
    // ignored, the write fails with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    SeenMessage seen;
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0)
        seen = run();
    // The limit goes back first, so that no write meets it once the old signal handler is in force
    // again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    return seen;
}
#endif
