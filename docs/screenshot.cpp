// Draws the window after a run over the sample set, for the README.
// Usage: tarvolix_screenshot <template> <wheels folder> <image to write>

#include "batchdriver.h"
#include "mafenetre.h"
#include "toolkittranslation.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installToolkitTranslation(&app);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: tarvolix_screenshot <template> <wheels> <image>\n");
        return 2;
    }
    QTemporaryDir output;
    MaFenetre window;
    window.show();
    const WindowParts parts = partsOf(window);
    ModalScript script;
    bool saved = false;
    QTimer::singleShot(0, [&] {
        if (chooseInputs(parts, script, args[1], args[2], output.path()))
            runBatch(parts, script);
        // Show the paths as the README names them, not where this checkout
        // or the temporary output folder happen to be.
        parts.templateLabel->setText(QStringLiteral("samples/template.png"));
        parts.dirWheelsInputLabel->setText(QStringLiteral("samples/wheels"));
        parts.dirWheelsOutputLabel->setText(QStringLiteral("samples/sortie"));
        QApplication::processEvents();
        saved = script.done() && window.grab().save(args[3], "PNG");
        app.quit();
    });
    app.exec();
    if (!saved)
        std::fprintf(stderr, "cannot draw the window: %s\n", qPrintable(script.report()));
    return saved ? 0 : 1;
}
