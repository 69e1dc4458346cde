// A whole batch in a process of its own, so that a test can kill it midway.
// Usage: tarvolix_batch_child <template> <wheels folder> <output folder>

#include "mafenetre.h"
#include "modalscript.h"
#include "windowparts.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: tarvolix_batch_child <template> <wheels> <output>\n");
        return 2;
    }
    MaFenetre window;
    window.show();
    const WindowParts parts = partsOf(window);
    ModalScript script;
    QTimer::singleShot(0, [&] {
        script.chooseFile(args[1]);
        QTest::mouseClick(parts.templateButton, Qt::LeftButton);
        script.chooseFile(args[2]);
        QTest::mouseClick(parts.dirWheelsInputButton, Qt::LeftButton);
        script.chooseFile(args[3]);
        QTest::mouseClick(parts.dirWheelsOutputButton, Qt::LeftButton);
        script.acceptMessage();
        QTest::mouseClick(parts.lancerButton, Qt::LeftButton);
        if (!script.done())
            std::fprintf(stderr, "%s\n", qPrintable(script.report()));
        app.exit(script.done() ? 0 : 1);
    });
    return app.exec();
}
