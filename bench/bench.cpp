// Times the real run (MaFenetre::lancer() through the window) against the
// floor: a bare loop doing the same per-wheel work with the toolkit.
// Usage: tarvolix_bench [--count N] [--reps R] [--mode both|real|floor]
//                       [--workload DIR] [--seed S] [--output DIR]

#include "batchdriver.h"
#include "mafenetre.h"
#include "workload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Split
{
    qint64 decode = 0, scale = 0, draw = 0, encode = 0;
};

// The per-wheel work and nothing else: decode the template afresh, decode
// the wheel, fit it within 400 x 210, draw it centred, encode and replace.
qint64 floorPass(
    const Workload &work, const QStringList &names, const QString &output, Split *split)
{
    QElapsedTimer total, phase;
    total.start();
    for (const QString &name : names) {
        phase.start();
        QImage canvas, wheel;
        QImageReader(work.templatePath).read(&canvas);
        QImageReader(work.wheels + QLatin1Char('/') + name).read(&wheel);
        split->decode += phase.nsecsElapsed();

        phase.start();
        if (wheel.width() > 400)
            wheel = wheel.scaledToWidth(400, Qt::SmoothTransformation);
        if (wheel.height() > 210)
            wheel = wheel.scaledToHeight(210, Qt::SmoothTransformation);
        split->scale += phase.nsecsElapsed();

        phase.start();
        QPainter painter(&canvas);
        painter.drawImage(
            (canvas.width() - wheel.width()) / 2, (canvas.height() - wheel.height()) / 2, wheel);
        painter.end();
        split->draw += phase.nsecsElapsed();

        phase.start();
        // Synced before the rename, as any write that must survive a crash.
        QSaveFile file(output + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || !QImageWriter(&file, "png").write(canvas)
            || !file.flush() || ::fsync(file.handle()) != 0 || !file.commit())
            std::fprintf(stderr, "floor: cannot write %s\n", qPrintable(name));
        split->encode += phase.nsecsElapsed();
    }
    return total.nsecsElapsed();
}

class RealRun
{
public:
    RealRun(const Workload &work, const QString &output)
    {
        window.show();
        parts = partsOf(window);
        if (!chooseInputs(parts, script, work.templatePath, work.wheels, output))
            std::fprintf(stderr, "cannot choose the inputs: %s\n", qPrintable(script.report()));
    }

    // From the click to the summary's appearance.
    qint64 pass(QString *summary)
    {
        QElapsedTimer timer;
        qint64 elapsed = 0;
        timer.start();
        const SeenMessage seen = runBatch(parts, script, [&] { elapsed = timer.nsecsElapsed(); });
        *summary = script.done() ? seen.text : script.report();
        return elapsed;
    }

private:
    MaFenetre window;
    WindowParts parts;
    ModalScript script;
};

double median(QVector<qint64> values)
{
    std::sort(values.begin(), values.end());
    const auto n = int(values.size());
    if (n == 0)
        return 0;
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}

long peakResidentKiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tarvolix: real run against the toolkit floor."));
    parser.addHelpOption();
    const QCommandLineOption countOption(QStringLiteral("count"), QStringLiteral("Wheels."),
        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Repetitions."),
        QStringLiteral("R"), QStringLiteral("3"));
    const QCommandLineOption modeOption(QStringLiteral("mode"),
        QStringLiteral("both, real or floor."), QStringLiteral("M"), QStringLiteral("both"));
    const QCommandLineOption workloadOption(QStringLiteral("workload"),
        QStringLiteral("Use the workload in DIR (make-workload)."), QStringLiteral("DIR"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Workload seed."),
        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
        QStringLiteral("Keep the real run's files in DIR."), QStringLiteral("DIR"));
    parser.addOptions(
        { countOption, repsOption, modeOption, workloadOption, seedOption, outputOption });
    parser.process(app);
    const int reps = qMax(1, parser.value(repsOption).toInt());
    const QString mode = parser.value(modeOption);
    const bool floorToo = mode != QLatin1String("real"), realToo = mode != QLatin1String("floor");

    QTemporaryDir scratch;
    Workload work;
    if (parser.isSet(workloadOption)) {
        const QDir given(parser.value(workloadOption));
        work.templatePath = given.filePath(QStringLiteral("template.png"));
        work.wheels = given.filePath(QStringLiteral("wheels"));
    } else {
        WorkloadShape shape;
        shape.count = qMax(1, parser.value(countOption).toInt());
        shape.seed = parser.value(seedOption).toUInt();
        if (!makeWorkload(shape, scratch.filePath(QStringLiteral("workload")), &work)) {
            std::fprintf(stderr, "cannot write the workload\n");
            return 1;
        }
    }
    const QStringList names = QDir(work.wheels).entryList({ QStringLiteral("*.png") }, QDir::Files);
    const auto n = int(names.size());
    const QString floorOut = scratch.filePath(QStringLiteral("floor"));
    const QString realOut = parser.isSet(outputOption) ? parser.value(outputOption)
                                                       : scratch.filePath(QStringLiteral("real"));
    QDir().mkpath(floorOut);
    QDir().mkpath(realOut);

    RealRun real(work, realOut);
    QVector<qint64> floorTimes, realTimes;
    Split split;
    for (int r = 0; r < reps; ++r) {
        // Alternate, so that a drift of the machine touches both alike.
        if (floorToo)
            floorTimes << floorPass(work, names, floorOut, &split);
        if (realToo) {
            QString summary;
            realTimes << real.pass(&summary);
            if (summary != QStringLiteral("%1 fichiers générés").arg(n)) {
                std::fprintf(stderr, "real run: %s\n", qPrintable(summary));
                return 1;
            }
        }
    }

    std::printf("wheels %d, repetitions %d\n", n, reps);
    if (floorToo) {
        const double f = median(floorTimes);
        const auto all = double(split.decode + split.scale + split.draw + split.encode);
        const auto share = [all](qint64 part) { return 100 * double(part) / all; };
        std::printf("floor  median %9.1f ms  %7.2f ms/wheel\n", f / 1e6, f / 1e6 / n);
        std::printf("floor split: decode %.1f%%  scale %.1f%%  draw %.1f%%  encode+write %.1f%%\n",
            share(split.decode), share(split.scale), share(split.draw), share(split.encode));
    }
    if (realToo) {
        const double m = median(realTimes);
        std::printf("real   median %9.1f ms  %7.2f ms/wheel\n", m / 1e6, m / 1e6 / n);
    }
    if (floorToo && realToo)
        std::printf("ratio real/floor %.3f\n", median(realTimes) / median(floorTimes));
    std::printf("peak resident %ld KiB\n", peakResidentKiB());
    return 0;
}
