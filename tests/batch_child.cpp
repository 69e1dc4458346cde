// A whole batch in a process of its own, so that a test can kill it midway or
// run it under limits of its own. Prints the run's summary on stdout, its
// details (each listed wheel's cause) on stderr after "details:" and, on
// Linux, its peak memory on stderr ("peak memory: N KB").
// Usage: tarvolix_batch_child <template> <wheels folder> <output folder>

#include "batchdriver.h"
#include "mafenetre.h"
#include "memoryreuse.h"
#include "sizelimit.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

int main(int argc, char *argv[])
{
    // As the program's own main() does.
    letSizeLimitFailWrites();
    keepLargeBuffersForReuse();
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
        if (chooseInputs(parts, script, args[1], args[2], args[3])) {
            const SeenMessage seen = runBatch(parts, script);
            std::fputs(seen.text.toUtf8().constData(), stdout);
            if (!seen.details.isEmpty())
                std::fprintf(stderr, "details:\n%s", seen.details.toUtf8().constData());
        }
        if (!script.done())
            std::fprintf(stderr, "%s\n", qPrintable(script.report()));
        app.exit(script.done() ? 0 : 1);
    });
    const int status = app.exec();
#ifdef Q_OS_UNIX
    rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        std::fprintf(stderr, "peak memory: %ld KB\n", usage.ru_maxrss);
#endif
    return status;
}
