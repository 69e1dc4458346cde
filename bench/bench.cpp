// Times the real run (MaFenetre::lancer() through the window) against the
// floor: a bare loop doing the same per-wheel work with the toolkit, its PNG
// writer included. Both in wall time and in the process's CPU time, and the
// size of what each wrote.
// Usage: tarvolix_bench [--count N] [--reps R] [--mode both|real|floor]
//                       [--workload DIR] [--seed S] [--output DIR]

#include "batchdriver.h"
#include "mafenetre.h"
#include "memoryreuse.h"
#include "processtimes.h"
#include "workload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Nanoseconds spent in each phase of the floor. floorPass() only adds to them, so they run over
// every wheel of every repetition, and the report uses just their proportions.
struct Split
{
    qint64 decode = 0, scale = 0, draw = 0, encode = 0;
};

// One pass: its wall time and the CPU time the process spent in it.
struct Times
{
    qint64 wall = 0;
    qint64 cpu = 0;
};

// Reads both clocks at its construction and again at each elapsed(), which stops nothing and may
// be called more than once. The CPU time counts all threads, so it can exceed the wall time when
// several work at once.
class Stopwatch
{
public:
    Stopwatch() : cpuAtStart(processCpuNanoseconds()) { wall.start(); }
    Times elapsed() const { return { wall.nsecsElapsed(), processCpuNanoseconds() - cpuAtStart }; }

private:
    QElapsedTimer wall;
    qint64 cpuAtStart;
};

// The per-wheel work and nothing else: decode the template afresh, decode
// the wheel, fit it within 400 x 210, draw it centred, encode and replace.
Times floorPass(const Workload &work, const QStringList &names, const QString &output, Split *split)
{
    const Stopwatch total;
    QElapsedTimer phase;
    for (const QString &name : names) {
        phase.start();
        QImage canvas, wheel;
        QImageReader(work.templatePath).read(&canvas);
        QImageReader(work.wheels + QLatin1Char('/') + name).read(&wheel);
        // As a pixmap holds it, what the run draws on: a palette or grey
        // template becomes RGB (a no-op for RGB and RGBA ones).
        canvas = QPixmap::fromImage(std::move(canvas)).toImage();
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
            || !file.flush() || !syncToDisk(file.handle()) || !file.commit())
            std::fprintf(stderr, "floor: cannot write %s\n", qPrintable(name));
        split->encode += phase.nsecsElapsed();
    }
    return total.elapsed();
}

// Holds one window for all the passes. Building it and choosing the inputs happen in the
// constructor, outside any measured time, and pass() may then be called repeatedly.
class RealRun
{
public:
    RealRun(const Workload &work, const QString &output)
    {
        window.show();
        // Taken once: the choice of inputs just below and every later pass drive the window
        // through these parts.
        parts = partsOf(window);
        if (!chooseInputs(parts, script, work.templatePath, work.wheels, output))
            std::fprintf(stderr, "cannot choose the inputs: %s\n", qPrintable(script.report()));
    }

    // From the click to the summary's appearance.
    Times pass(QString *summary)
    {
        // Started last before the batch and read inside the callback, so whatever runBatch() does
        // after calling it is not counted. Without that call the returned times stay zero.
        const Stopwatch stopwatch;
        Times elapsed;
        const SeenMessage seen = runBatch(parts, script, [&] { elapsed = stopwatch.elapsed(); });
        *summary = script.done() ? seen.text : script.report();
        return elapsed;
    }

private:
    // Declared first and therefore destroyed last, after the parts taken from it and the script.
    MaFenetre window;
    WindowParts parts;
    ModalScript script;
};

// The pointer to member picks which time to take, so one function serves wall and CPU. The values
// are copied before sorting, which leaves the passes in the order they ran. No passes give 0.
double median(const QVector<Times> &passes, qint64 Times::*measure)
{
    QVector<qint64> values;
    for (const Times &pass : passes)
        values << pass.*measure;
    std::sort(values.begin(), values.end());
    const auto n = int(values.size());
    if (n == 0)
        return 0;
    // Passes of 5, 9 and 7 give 7; 2, 4, 6 and 10 give (4 + 6) / 2 = 5. Halving as double keeps
    // the half that integers would lose.
    return n % 2 ? double(values[n / 2]) : (double(values[n / 2 - 1]) + double(values[n / 2])) / 2;
}

// Adds up the files directly in the folder, without going into subfolders. Files that were already
// there count too, which matters when --output names a folder in use.
qint64 folderBytes(const QString &path)
{
    qint64 bytes = 0;
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files);
    for (const QFileInfo &file : files)
        bytes += file.size();
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform plugin is chosen while QApplication is constructed, so this has to come before
    // it. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program's own main() does; the floor, in the same process,
    // gets it too.
    keepLargeBuffersForReuse();
    // What the toolkit keeps for the user (the choosers' history, caches)
    // goes into a folder of the bench's own, not into the user's home.
    QTemporaryDir home;
    // Without this folder the bench stops, rather than let the toolkit write to the user's own
    // settings.
    if (!home.isValid()) {
        std::fprintf(stderr, "no temporary folder for the toolkit's settings\n");
        return 1;
    }
    // Both variables are set before the application exists, so that nothing has looked up the old
    // paths yet. The folder is declared before the application and so is removed only after it is
    // gone.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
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
    const QCommandLineOption taggedOption(QStringLiteral("tagged"),
        QStringLiteral("Wheels that declare Adobe RGB, converted into the template's sRGB."));
    const QCommandLineOption channelNoiseOption(QStringLiteral("channel-noise"),
        QStringLiteral("Noise of its own in each channel, in the template and on the wheels."));
    parser.addOptions({ countOption, repsOption, modeOption, workloadOption, seedOption,
        outputOption, taggedOption, channelNoiseOption });
    // Ends the program by itself on --help or an unknown option.
    parser.process(app);
    // Text that is not a number converts to 0, which becomes one repetition here, so each median
    // has at least one pass to work on.
    const int reps = qMax(1, parser.value(repsOption).toInt());
    const QString mode = parser.value(modeOption);
    // Only the exact words real and floor leave one side out; any other value runs both.
    const bool floorToo = mode != QLatin1String("real"), realToo = mode != QLatin1String("floor");

    QTemporaryDir scratch;
    Workload work;
    // A given folder is used as it is: the count, seed, tagged and channel-noise options are read
    // only when the workload is generated here.
    if (parser.isSet(workloadOption)) {
        const QDir given(parser.value(workloadOption));
        work.templatePath = given.filePath(QStringLiteral("template.png"));
        work.wheels = given.filePath(QStringLiteral("wheels"));
    } else {
        WorkloadShape shape;
        shape.count = qMax(1, parser.value(countOption).toInt());
        shape.seed = parser.value(seedOption).toUInt();
        shape.taggedWheels = parser.isSet(taggedOption);
        shape.channelNoise = parser.isSet(channelNoiseOption);
        if (!makeWorkload(shape, scratch.filePath(QStringLiteral("workload")), &work)) {
            std::fprintf(stderr, "cannot write the workload\n");
            return 1;
        }
    }
    // Counted from the folder, not from --count, so that the times per wheel and the expected
    // summary hold for a given workload too.
    const QStringList names = QDir(work.wheels).entryList({ QStringLiteral("*.png") }, QDir::Files);
    const auto n = int(names.size());
    const QString floorOut = scratch.filePath(QStringLiteral("floor"));
    // The scratch folder disappears at the end of the run; a folder named by --output stays.
    const QString realOut = parser.isSet(outputOption) ? parser.value(outputOption)
                                                       : scratch.filePath(QStringLiteral("real"));
    QDir().mkpath(floorOut);
    QDir().mkpath(realOut);

    // Built in every mode, so the floor runs beside an open window even with --mode floor.
    RealRun real(work, realOut);
    QVector<Times> floorTimes, realTimes;
    Split split;
    for (int r = 0; r < reps; ++r) {
        // Alternate, so that a drift of the machine touches both alike.
        if (floorToo)
            floorTimes << floorPass(work, names, floorOut, &split);
        if (realToo) {
            QString summary;
            realTimes << real.pass(&summary);
            // The window's summary has to announce every wheel, such as "20 fichiers générés" for
            // 20. Anything else ends the bench, since a time divided by n would mean nothing after
            // an incomplete run.
            if (summary != QStringLiteral("%1 fichiers générés").arg(n)) {
                std::fprintf(stderr, "real run: %s\n", qPrintable(summary));
                return 1;
            }
        }
    }

    std::printf("wheels %d, repetitions %d\n", n, reps);
    const auto report = [n](const char *name, const QVector<Times> &passes) {
        // Wall and CPU medians are taken separately and may come from different passes.
        // Nanoseconds divided by 1e6 are milliseconds: 3,000,000,000 over 20 wheels prints 3000.0
        // ms and 150.00 ms/wheel.
        const double wall = median(passes, &Times::wall), cpu = median(passes, &Times::cpu);
        std::printf("%-6s median %9.1f ms  %7.2f ms/wheel  cpu %9.1f ms  %7.2f ms/wheel\n", name,
            wall / 1e6, wall / 1e6 / n, cpu / 1e6, cpu / 1e6 / n);
    };
    if (floorToo) {
        report("floor", floorTimes);
        // Sums of all repetitions, which the division cancels out: the shares come out comparable
        // whatever --reps was.
        const auto all = double(split.decode + split.scale + split.draw + split.encode);
        const auto share = [all](qint64 part) { return 100 * double(part) / all; };
        std::printf("floor split: decode %.1f%%  scale %.1f%%  draw %.1f%%  encode+write %.1f%%\n",
            share(split.decode), share(split.scale), share(split.draw), share(split.encode));
    }
    if (realToo)
        report("real", realTimes);
    // The ratios need passes from both sides. Above 1, the real run took longer or wrote more than
    // the floor.
    if (floorToo && realToo) {
        std::printf("ratio real/floor wall %.3f  cpu %.3f\n",
            median(realTimes, &Times::wall) / median(floorTimes, &Times::wall),
            median(realTimes, &Times::cpu) / median(floorTimes, &Times::cpu));
        // Each floor pass replaces the files of the one before, so its folder holds a single set
        // however many repetitions ran.
        std::printf("output real/floor %.3f  (%lld bytes, %lld bytes)\n",
            double(folderBytes(realOut)) / double(folderBytes(floorOut)), folderBytes(realOut),
            folderBytes(floorOut));
    }
    // A peak for the process as a whole, with the generation of the workload and both kinds of
    // pass in it.
    std::printf("peak resident %ld KiB\n", peakResidentKiB());
    return 0;
}
