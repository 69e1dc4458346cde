// Writes a benchmark workload: make-workload <folder> [--count N]
// [--template WxH] [--wheel WxH] [--seed S] [--noise A] [--tagged] [--channel-noise]
// [--template-kind rgb|palette|grey]

#include "workload.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Accepts exactly two positive integers around one lowercase x: "1200x800" gives 1200 by 800,
// while "1200", "1200x" and "0x800" are refused. The target may already have been overwritten when
// the answer is false.
static bool parseSize(const QString &text, QSize *size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    // Both flags start false, so a text without exactly two parts fails the final test before the
    // size is read.
    bool w = false, h = false;
    if (parts.size() == 2)
        *size = QSize(parts[0].toInt(&w), parts[1].toInt(&h));
    return w && h && size->width() > 0 && size->height() > 0;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv); // images only: no display needed
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a reproducible Tarvolix workload."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Where to write it."));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Wheels."),
        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption templ(QStringLiteral("template"), QStringLiteral("Template size."),
        QStringLiteral("WxH"), QStringLiteral("1200x800"));
    const QCommandLineOption wheel(QStringLiteral("wheel"), QStringLiteral("Wheel size."),
        QStringLiteral("WxH"), QStringLiteral("800x800"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."),
        QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption noise(QStringLiteral("noise"),
        QStringLiteral("Template noise amplitude (0: smooth)."), QStringLiteral("A"),
        QStringLiteral("24"));
    const QCommandLineOption tagged(QStringLiteral("tagged"),
        QStringLiteral("Wheels that declare Adobe RGB (an ICC profile)."));
    const QCommandLineOption channelNoise(QStringLiteral("channel-noise"),
        QStringLiteral("Noise of its own in each channel, in the template and on the wheels."));
    const QCommandLineOption kind(QStringLiteral("template-kind"),
        QStringLiteral("The template's PNG: rgb, palette (256 colours) or grey."),
        QStringLiteral("kind"), QStringLiteral("rgb"));
    parser.addOptions({ count, templ, wheel, seed, noise, tagged, channelNoise, kind });
    // Handles --help and unknown options by itself, ending the program there.
    parser.process(app);

    WorkloadShape shape;
    // Text that is no number becomes 0 here: the check below refuses that as a count, but a seed
    // or a noise of 0 is accepted.
    shape.count = parser.value(count).toInt();
    shape.seed = parser.value(seed).toUInt();
    shape.noise = parser.value(noise).toInt();
    shape.taggedWheels = parser.isSet(tagged);
    shape.channelNoise = parser.isSet(channelNoise);
    const QString kindName = parser.value(kind);
    shape.templateKind = kindName == QLatin1String("palette") ? WorkloadShape::TemplateKind::Palette
        : kindName == QLatin1String("grey")                   ? WorkloadShape::TemplateKind::Grey
                                                              : WorkloadShape::TemplateKind::Rgb;
    // An unknown kind has just fallen back to Rgb, so the name is checked on its own: a
    // misspelling is refused instead of quietly giving an rgb template.
    const bool kindKnown = kindName == QLatin1String("palette") || kindName == QLatin1String("grey")
        || kindName == QLatin1String("rgb");
    // The sizes are parsed into the shape within this condition. showHelp() exits with status 2
    // and does not return, so past this point there is one folder, a count of at least 1 and two
    // positive sizes.
    if (parser.positionalArguments().size() != 1 || shape.count < 1 || !kindKnown
        || !parseSize(parser.value(templ), &shape.templateSize)
        || !parseSize(parser.value(wheel), &shape.wheelSize))
        parser.showHelp(2);
    Workload made;
    if (!makeWorkload(shape, parser.positionalArguments().first(), &made)) {
        std::fprintf(stderr, "cannot write the workload\n");
        return 1;
    }
    // On success, standard output holds two lines: the template's path, then the wheels' folder.
    std::printf("%s\n%s\n", qPrintable(made.templatePath), qPrintable(made.wheels));
    return 0;
}
