/*
 * Drives the window by real mouse clicks, queueing each answer in the script before its click,
 * because the click does not return until the dialog it opens has closed.
 */
#include "batchdriver.h"

#include <QPushButton>
#include <QTest>

bool chooseInputs(const WindowParts &parts, ModalScript &script, const QString &templatePath,
    const QString &wheels, const QString &output)
{
    const std::pair<QPushButton *, QString> answers[] = { { parts.templateButton, templatePath },
        { parts.dirWheelsInputButton, wheels }, { parts.dirWheelsOutputButton, output } };
    for (const auto &answer : answers) {
        script.chooseFile(answer.second);
        QTest::mouseClick(answer.first, Qt::LeftButton);
        // A handler still queued here means that the click opened no dialog; the later buttons are
        // then left alone.
        if (!script.done())
            return false;
    }
    return true;
}

SeenMessage runBatch(
    const WindowParts &parts, ModalScript &script, const std::function<void()> &whileOpen)
{
    // Keeps its defaults, such as icon -1, when no message box gets answered.
    SeenMessage seen;
    script.acceptMessage(&seen, whileOpen);
    QTest::mouseClick(parts.lancerButton, Qt::LeftButton);
    return seen;
}
