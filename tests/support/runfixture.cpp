#include "runfixture.h"

#include "batchdriver.h"
#include "fixtures.h"
#include "mafenetre.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

void RunFixture::setUp(QSize templateSize, QRgb templateColour, const QString &templateName,
    const QString &wheelsName, const QString &outputName)
{
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    window = new MaFenetre;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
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
    if (path.isEmpty())
        script->cancelDialog();
    else
        script->chooseFile(path);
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
    return choose(parts.templateButton, templateFile) && choose(parts.dirWheelsInputButton, wheels)
        && choose(parts.dirWheelsOutputButton, outputFolder);
}

SeenMessage RunFixture::run(const std::function<void()> &whileOpen)
{
    return runBatch(parts, *script, whileOpen);
}
