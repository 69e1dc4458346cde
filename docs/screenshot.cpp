// Goes through the workflow in the real window for the README's picture:
// chooses the template, the wheels folder and the output folder, runs, closes
// the summary, then prints "ready" and stays open until it is closed, so
// that scripts/screenshot can capture the window with its title bar.
// Usage: tarvolix_screenshot <template> <wheels> <output folder>

#include "batchdriver.h"
#include "mafenetre.h"
#include "toolkittranslation.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    installToolkitTranslation(&app);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: tarvolix_screenshot <template> <wheels> <output>\n");
        return 2;
    }
    auto *window = new MaFenetre;
    window->show();
    const WindowParts parts = partsOf(*window);
    ModalScript script;
    QTimer::singleShot(500, [&] {
        if (chooseInputs(parts, script, args[1], args[2], args[3]))
            runBatch(parts, script);
        if (!script.done()) {
            std::fprintf(
                stderr, "cannot go through the workflow: %s\n", qPrintable(script.report()));
            app.exit(1);
            return;
        }
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
