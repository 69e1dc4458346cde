#pragma once

#include "modalscript.h"
#include "windowparts.h"

#include <QRgb>
#include <QSize>
#include <QString>

#include <functional>

class MaFenetre;
class QPushButton;
class QTemporaryDir;

// What a batch-run test starts from: a shown window and, in a temporary
// folder, a plain template, an empty wheels folder and an empty output folder.
// The test class derives from it next to QObject and calls setUp() from
// init() and tearDown() from cleanup().
class RunFixture
{
protected:
    void setUp(QSize templateSize, QRgb templateColour, const QString &templateName,
        const QString &wheelsName, const QString &outputName);
    void tearDown();

    void click(QPushButton *button);
    // Through the real button and dialog; an empty path is a cancel. False
    // (with the reason in the log) when a dialog was not answered as planned.
    bool choose(QPushButton *button, const QString &path);
    bool chooseAll(const QString &templateFile, const QString &wheels, const QString &outputFolder);
    bool chooseAll() { return chooseAll(templatePath, input, output); }
    // Clicks "4- Lancer" and answers the summary, returning what it showed.
    SeenMessage run(const std::function<void()> &whileOpen = std::function<void()>());
#ifdef Q_OS_UNIX
    // The same under a file-size limit of `bytes` (none when negative), with
    // SIGXFSZ ignored so that writes past it fail as on a full disk, root or
    // not; both restored afterwards. An empty message when the limit could
    // not be set.
    SeenMessage runWithFileSizeLimit(qint64 bytes);
#endif

    QTemporaryDir *dir = nullptr;
    MaFenetre *window = nullptr;
    ModalScript *script = nullptr;
    WindowParts parts;
    QString templatePath, input, output;
};
