// Whatever lands in the folders, a run finishes, names every wheel it could
// not make, writes every other one correctly and damages nothing else.

#include "expected.h"
#include "fixtures.h"
#include "imagefiles.h"
#include "mafenetre.h"
#include "onscreen.h"
#include "pngbytes.h"
#include "pngchunks.h"
#include "runfixture.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QSize templateSize(64, 48);
const QRgb templateColour = qRgb(40, 80, 120);
const QRgb centreColour = qRgb(230, 120, 10); // at the centre of every good wheel

enum class Entry { File, Folder, Link, DanglingLink };

QByteArray pngOf(const QImage &image, const char *format = "PNG")
{
    return encodedImage(image, format);
}

// A valid wheel: transparent corners around an opaque disc of centreColour.
QImage goodWheel(QSize size = QSize(24, 20))
{
    return discImage(size, centreColour);
}

// Transparent but for a block of centreColour in its middle tenth.
QImage centreOnly(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(
        QRect(QPoint(size.width() * 9 / 20, size.height() * 9 / 20), size / 10),
        QColor::fromRgb(centreColour));
    return image;
}

QByteArray goodPng()
{
    return pngOf(goodWheel());
}

QByteArray corrupt(QByteArray png, int offset)
{
    png[offset] = char(png[offset] ^ 0x5a);
    return png;
}

// A PNG header declaring width x height RGBA over a few bytes of data.
QByteArray hugeOverTiny(quint32 width, quint32 height)
{
    return pngHeader(width, height, 8, 6, false)
        + pngChunk("IDAT", qCompress(QByteArray(16, '\0')).mid(4)) + pngChunk("IEND", QByteArray());
}

// Ends the whole test program when a case hangs: a blocking open or read
// would otherwise wait for the suite's timeout, fifteen minutes later.
class Watchdog
{
public:
    explicit Watchdog(const char *what, std::chrono::seconds patience = std::chrono::seconds(60))
        : thread([this, what, patience] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!stopped.wait_for(lock, patience, [this] { return done; }))
                  qFatal("%s: still waiting after %lld s, hung", what, (long long)patience.count());
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        stopped.notify_one();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    std::thread thread;
};

// A chunk's header declaring `length` bytes, followed by only `present` of
// them: a file of a few bytes that promises gigabytes.
QByteArray chunkPastEnd(const char type[4], quint32 length, int present)
{
    QByteArray head(4, '\0');
    qToBigEndian(length, reinterpret_cast<uchar *>(head.data()));
    return head + QByteArray(type, 4) + QByteArray(present, 'x');
}

// good with a text chunk of `bytes` bytes after its header.
QByteArray withTextChunk(const QByteArray &good, int bytes)
{
    const int afterHeader = 8 + 12 + 13;
    return good.left(afterHeader)
        + pngChunk("tEXt", QByteArray("Comment\0", 8) + QByteArray(bytes - 8, 'a'))
        + good.mid(afterHeader);
}

// 16 x 12 PNG of the given kind, centreColour in its middle, transparent or
// template-free pixels elsewhere where the kind allows it.
QByteArray kindPng(int colourType, int bitDepth, bool interlaced)
{
    PngLayout layout;
    layout.width = 16;
    layout.height = 12;
    layout.colourType = colourType;
    layout.bitDepth = bitDepth;
    layout.interlaced = interlaced;
    const int full = bitDepth == 16 ? 65535 : 255;
    const auto scale = [=](int v) { return bitDepth == 16 ? v * 257 : v; };
    const auto middle = [](int x, int y) { return x >= 4 && x < 12 && y >= 3 && y < 9; };
    const int grey = 140;
    switch (colourType) {
    case 0:
        return encodePng(layout, [=](int, int) { return QVector<int> { scale(grey) }; });
    case 3:
        return encodePng(layout,
            [=](int x, int y) { return QVector<int> { middle(x, y) ? 1 : 0 }; },
            { 0, 0, 0, qRed(centreColour), qGreen(centreColour), qBlue(centreColour) }, { 0 });
    case 4:
        return encodePng(layout, [=](int x, int y) {
            return QVector<int> { scale(grey), middle(x, y) ? full : 0 };
        });
    default:
        return encodePng(layout, [=](int x, int y) {
            return middle(x, y) ? QVector<int> { scale(qRed(centreColour)),
                scale(qGreen(centreColour)), scale(qBlue(centreColour)), full }
                                : QVector<int> { 0, 0, 0, 0 };
        });
    }
}

#ifdef Q_OS_LINUX
// A FIFO holding bytes from a writer that lets go as soon as someone else
// opens it: a reader then gets the bytes and their end, and never waits.
// The writer is this process: it opens the FIFO for reading and writing (which
// does not wait) and writes; a thread watches this process's open files and
// closes that end once a second one refers to the FIFO.
class FedFifo
{
public:
    FedFifo(const QString &path, const QByteArray &bytes)
    {
        struct stat status;
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &status) != 0)
            return;
        fifo = status;
        fd = ::open(native.constData(), O_RDWR | O_NONBLOCK);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            return;
        fed = true;
        watcher = std::thread([this] {
            while (!stopped && openings() < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::close(fd);
        });
    }
    ~FedFifo()
    {
        stopped = true;
        if (watcher.joinable())
            watcher.join();
        else if (fd >= 0)
            ::close(fd);
    }
    bool isFed() const { return fed; }

private:
    int openings() const
    {
        int count = 0;
        QDir open(QStringLiteral("/proc/self/fd"));
        for (const QString &entry : open.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            struct stat status;
            if (::stat(QFile::encodeName(open.filePath(entry)).constData(), &status) == 0
                && status.st_dev == fifo.st_dev && status.st_ino == fifo.st_ino)
                ++count;
        }
        return count;
    }

    struct stat fifo = {};
    int fd = -1;
    bool fed = false;
    std::atomic<bool> stopped { false };
    std::thread watcher;
};
#endif

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestHostile : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneWheel_data();
    void oneWheel();
    void chunkWalk_data();
    void chunkWalk();
#ifdef Q_OS_WIN
    void outputHeldOpen();
#endif
    void templateReplacedDuringRun();
    void templateRemovedDuringRun();
    void outputReplacedByFileDuringRun();
    void outputFolderMovedDuringRun();
    void longRun();
#ifdef Q_OS_UNIX
    void outputIsLink_data();
    void outputIsLink();
    void sameFileByIdentity();
    void bindMounts_data();
    void bindMounts();
    void fifos_data();
    void fifos();
#endif
    void hugeTemplate_data();
    void hugeTemplate();
    void pictureBudget_data();
    void pictureBudget();
    void previewStaysOnScreen();
    void longSummaryStaysOnScreen();

private:
    // Runs over a.png, b.png and c.png, making `change` once a.png is written
    // (it answers whether it could), the summary in seen. Returns why the run
    // or the change could not be made, or an empty string.
    QString runChangingAfterFirst(const std::function<bool()> &change, SeenMessage *seen);
    // What is wrong with the output `name` (not a PNG, not the template's
    // size and colour, no wheel of about expectedCentre at its centre), or
    // an empty string when nothing is.
    QString outputProblem(const QString &name, QRgb expectedCentre, int tolerance = 1) const;
};

void TestHostile::init()
{
    setUp(templateSize, templateColour, QStringLiteral("template.png"), QStringLiteral("in"),
        QStringLiteral("out"));
}

void TestHostile::cleanup()
{
    tearDown();
}

QString TestHostile::outputProblem(const QString &name, QRgb expectedCentre, int tolerance) const
{
    QImageReader reader(output + QLatin1Char('/') + name);
    if (reader.format() != "png")
        return name + QStringLiteral(" is no PNG");
    QImage image;
    if (!reader.read(&image))
        return name + QStringLiteral(" does not decode");
    if (image.size() != templateSize)
        return QStringLiteral("%1 is %2 x %3").arg(name).arg(image.width()).arg(image.height());
    if (image.pixel(0, 0) != templateColour)
        return QStringLiteral("%1: corner #%2").arg(name).arg(image.pixel(0, 0), 8, 16);
    // Where even a 1-pixel-wide or -high wheel lands: ((64 - 1) / 2, (48 - 1) / 2).
    const QRgb centre = image.pixel(31, 23);
    if (channelDistance(centre, expectedCentre) > tolerance)
        return QStringLiteral("%1: centre #%2").arg(name).arg(centre, 8, 16);
    return QString();
}

void TestHostile::oneWheel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QRgb>("centre"); // expected at the output's centre

    const QByteArray good = goodPng();
    const int idat = findChunk(good, "IDAT");
    const int iend = findChunk(good, "IEND");
    const auto unusable = [](const char *row, const QString &name, const QByteArray &bytes) {
        QTest::newRow(row) << name << Entry::File << bytes << false << QRgb(0);
    };
    const auto usable = [](const char *row, const QString &name, const QByteArray &bytes, QRgb c) {
        QTest::newRow(row) << name << Entry::File << bytes << true << c;
    };

    unusable("zero bytes", "vide.png", QByteArray());
    unusable("random bytes", "bruit.png", randomBytes(3000, 7));
    unusable("cut in the signature", "coupe1.png", good.left(5));
    unusable("cut in the header", "coupe2.png", good.left(20));
    unusable("cut in the image data", "coupe3.png", good.left(idat + 8 + (iend - idat - 12) / 2));
    unusable("cut before the end chunk", "coupe4.png", good.left(iend));
    unusable("bad header checksum", "crc1.png", corrupt(good, 8 + 8 + 13));
    unusable("bad data checksum", "crc2.png", corrupt(good, iend - 1));
    unusable("wrong signature", "signature.png", corrupt(good, 1));
    unusable("huge size, tiny payload", "enorme.png", hugeOverTiny(60000, 60000));
    unusable("largest size PNG allows", "max.png", hugeOverTiny(0x7fffffff, 0x7fffffff));
    unusable("zero width", "zero.png", hugeOverTiny(0, 0));
    // Refused from the chunk headers, before the decoder allocates a byte.
    unusable("49 bytes declaring a 2 GB text chunk", "texte.png",
        pngHeader(1, 1, 8, 6, false) + chunkPastEnd("tEXt", 2000000000, 16));
    unusable("9 MB text chunk", "bavard.png", withTextChunk(good, 9000000));
    usable("1 MB text chunk", "commente.png", withTextChunk(good, 1000000), centreColour);
    unusable("16-bit RGB over the budget, read before its colour key", "cle.png",
        pngHeader(60000, 60000, 16, 2, false) + pngChunk("tRNS", QByteArray(6, '\0'))
            + pngChunk("IDAT", qCompress(QByteArray(16, '\0')).mid(4))
            + pngChunk("IEND", QByteArray()));

    // Over Qt 6's default decoding limit of 128 MB, within the picture budget.
    usable("16384 x 2100, 131 MiB decoded, to 400 x 52", "grande.png",
        pngOf(centreOnly(QSize(16384, 2100))), centreColour);
    // Past the budget, whatever the file's size: refused before decoding.
    unusable("16385 pixels wide", "large.png", hugeOverTiny(16385, 10));
    unusable("20000 x 20000 in a tiny file", "vaste.png", hugeOverTiny(20000, 20000));
    unusable("30000 x 1200, a valid picture", "longue.png",
        pngOf(filledImage(QSize(30000, 1200), centreColour)));
    usable("JPEG named .png", "photo.png", pngOf(goodWheel(QSize(40, 40)), "JPEG"), centreColour);
    usable("BMP named .png", "bitmap.png", pngOf(goodWheel(), "BMP"), centreColour);
    // Its end chunk ends it: what follows is no chunk, and the toolkit reads it.
    usable(
        "bytes after the end chunk", "suite.png", good + QByteArray("et la suite"), centreColour);
    usable("1 x 1", "point.png", pngOf(filledImage(QSize(1, 1), centreColour)), centreColour);
    usable("5000 x 1 scales to 400 x 1", "fil.png",
        pngOf(filledImage(QSize(5000, 1), centreColour)), centreColour);
    usable("1 x 3000 scales to 1 x 210", "baguette.png",
        pngOf(filledImage(QSize(1, 3000), centreColour)), centreColour);
    usable("16-bit RGBA", "seize.png", kindPng(6, 16, false), centreColour);
    usable("16-bit grey with alpha", "gris16.png", kindPng(4, 16, false), qRgb(140, 140, 140));
    usable("palette with transparency", "palette.png", kindPng(3, 8, false), centreColour);
    usable("grey", "gris.png", kindPng(0, 8, false), qRgb(140, 140, 140));
    usable("interlaced RGBA", "entrelace.png", kindPng(6, 8, true), centreColour);
    usable("interlaced 16-bit palette-free grey", "entrelace16.png", kindPng(4, 16, true),
        qRgb(140, 140, 140));
    usable("spaces and accents", "roue d'été à 20 €.png", good, centreColour);
    usable("non-Latin letters", "车轮 колесо.png", good, centreColour);
    usable("hash and percent", "#1 100%20.png", good, centreColour);
#ifndef Q_OS_WIN
    usable("quotes", "\"roue\" 'bis'.png", good, centreColour); // no name Windows allows
#endif
    usable("leading dash", "-roue.png", good, centreColour);

#ifdef Q_OS_UNIX
    // Windows' QFile::link() makes shortcuts, plain files to every other program.
    QTest::newRow("link to a wheel") << "lien.png" << Entry::Link << good << true << centreColour;
    QTest::newRow("dangling link")
        << "perdu.png" << Entry::DanglingLink << QByteArray() << false << QRgb(0);
#endif
    QTest::newRow("sub-folder named like a PNG")
        << "dossier.png" << Entry::Folder << QByteArray() << false << QRgb(0);
}

void TestHostile::chunkWalk_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fits");

    const QByteArray good = goodPng();
    const int iend = findChunk(good, "IEND");
    const QByteArray text = pngChunk("tEXt", QByteArray("Comment\0court", 13));
    QTest::newRow("a whole PNG") << good << true;
    QTest::newRow("bytes after the end chunk") << good + QByteArray(40, 'x') << true;
    QTest::newRow("a last chunk whole, no end chunk") << good.left(iend) + text << true;
    // Cut anywhere in its 12 bytes of length, type and checksum too.
    for (int missing : { 1, 4, 8, 12 })
        QTest::addRow("a chunk running %d bytes past the end", missing)
            << good.left(iend) + text.left(text.size() - missing) << false;
    QTest::newRow("not a PNG: left to the reader") << QByteArray("GIF89a, sans plus") << true;
}

void TestHostile::chunkWalk()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fits);

    QBuffer device(&file);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(pngChunksFit(device), fits);
    QCOMPARE(device.pos(), qint64(0)); // left at its start for the reader
}

void TestHostile::oneWheel()
{
    QFETCH(QString, name);
    QFETCH(Entry, entry);
    QFETCH(QByteArray, content);
    QFETCH(bool, usable);
    QFETCH(QRgb, centre);

    // A good wheel beside the hostile one: the run must go on past it.
    const QString witness = QStringLiteral("témoin.png");
    QVERIFY(writeFile(input + QLatin1Char('/') + witness, goodPng()));
    const QString path = input + QLatin1Char('/') + name;
    switch (entry) {
    case Entry::File:
        QVERIFY(writeFile(path, content));
        break;
    case Entry::Folder:
        QVERIFY(QDir(input).mkdir(name));
        break;
    case Entry::Link:
        QVERIFY(writeFile(dir->filePath(QStringLiteral("cible.png")), content));
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("cible.png")), path));
        break;
    case Entry::DanglingLink:
        QVERIFY(QFile::link(dir->filePath(QStringLiteral("absent.png")), path));
        break;
    }
    QVERIFY(chooseAll());
    // Broken links are no entry of the folder's listing.
    const bool listed = entry != Entry::DanglingLink;
    QCOMPARE(window->wheels().contains(name), listed);

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    if (usable) {
        QCOMPARE(seen.icon, int(QMessageBox::Information));
        QCOMPARE(seen.text, QStringLiteral("2 fichiers générés"));
        QCOMPARE(
            outputProblem(name, centre, name == QLatin1String("photo.png") ? 12 : 1), QString());
        QVERIFY(QFileInfo(output + QLatin1Char('/') + name).isFile());
    } else if (listed) {
        QCOMPARE(seen.icon, int(QMessageBox::Warning));
        QCOMPARE(seen.text,
            QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + path
                + QLatin1Char('\n'));
        QVERIFY(!QFileInfo::exists(output + QLatin1Char('/') + name));
    } else {
        QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    }
    QCOMPARE(outputProblem(witness, centreColour), QString());
    QCOMPARE(everything(output).size(), usable ? 2 : 1);
    if (entry == Entry::File)
        QCOMPARE(fileBytes(path), content); // inputs are never touched
}

#ifdef Q_OS_WIN
void TestHostile::outputHeldOpen()
{
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    const QString older = output + QStringLiteral("/a.png");
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(chooseAll());

    // Another program holds the older output open without sharing deletion,
    // as an image viewer does: nothing can replace it.
    QFile holder(older);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    const SeenMessage seen = run();
    holder.close();

    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.text,
        QStringLiteral("0 fichiers générés\n1 fichiers ignorés :\n ") + older + QLatin1Char('\n'));
    QCOMPARE(fileBytes(older), QByteArray("ancienne version"));
    QCOMPARE(everything(output), QStringList { "a.png" });
}
#endif

QString TestHostile::runChangingAfterFirst(const std::function<bool()> &change, SeenMessage *seen)
{
    const QStringList names { "a.png", "b.png", "c.png" };
    for (const QString &name : names) {
        if (!writeFile(input + QLatin1Char('/') + name, goodPng()))
            return QStringLiteral("could not write the wheel ") + name;
    }
    if (!chooseAll())
        return QStringLiteral("could not choose the template and folders (see the log)");
    int changed = -1; // -1 not yet, then whether the change succeeded
    connect(parts.progressBar, &QProgressBar::valueChanged, window, [&](int value) {
        if (value == 1 && changed < 0)
            changed = change() ? 1 : 0;
    });
    *seen = run();
    if (changed < 0)
        return QStringLiteral("the run ended before the first output: nothing was changed");
    if (changed == 0)
        return QStringLiteral("the change during the run could not be made");
    return QString();
}

void TestHostile::templateReplacedDuringRun()
{
    // Another colour and another size: 100 x 80 instead of 64 x 48.
    const QRgb newColour = qRgb(0, 0, 0);
    const QSize newSize(100, 80);
    SeenMessage seen;
    const QString problem = runChangingAfterFirst(
        [&] {
            return writeImage(filledImage(newSize, newColour, QImage::Format_RGB32), templatePath);
        },
        &seen);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("3 fichiers générés"));
    // The first on the old template, the others on the new one, but still
    // centred on the size measured when the run started: the 24 x 20 wheel
    // at ((64 - 24) / 2, (48 - 20) / 2), not at ((100 - 24) / 2, (80 - 20) / 2).
    QCOMPARE(outputProblem(QStringLiteral("a.png"), centreColour), QString());
    for (const QString &name : { QStringLiteral("b.png"), QStringLiteral("c.png") }) {
        const QImage made(output + QLatin1Char('/') + name);
        QCOMPARE(made.size(), newSize);
        QCOMPARE(boundsOfOther(made, newColour), QRect(20, 14, 24, 20));
    }
}

void TestHostile::templateRemovedDuringRun()
{
    SeenMessage seen;
    const QString problem
        = runChangingAfterFirst([&] { return QFile::remove(templatePath); }, &seen);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n2 fichiers ignorés :\n ") + input
            + QStringLiteral("/b.png\n") + input + QStringLiteral("/c.png\n"));
    QCOMPARE(QDir(output).entryList(QDir::Files), QStringList { "a.png" });
}

void TestHostile::outputReplacedByFileDuringRun()
{
    bool replaced = false;
    SeenMessage seen;
    const QString problem = runChangingAfterFirst(
        [&] {
            // Refused on Windows, as checked below.
            replaced = QDir(output).removeRecursively()
                && writeFile(output, QByteArray("un fichier, plus un dossier"));
            return true;
        },
        &seen);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(script->done(), qPrintable(script->report()));
#ifdef Q_OS_WIN
    // The run holds its folder without sharing deletion: it stays.
    QVERIFY(!replaced);
    QCOMPARE(seen.text, QStringLiteral("3 fichiers générés"));
    return;
#endif
    QVERIFY(replaced);
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n2 fichiers ignorés :\n ") + output
            + QStringLiteral("/b.png\n") + output + QStringLiteral("/c.png\n"));
    QCOMPARE(fileBytes(output), QByteArray("un fichier, plus un dossier"));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), (QStringList { "out", "template.png" }));
}

void TestHostile::outputFolderMovedDuringRun()
{
    // Moved away after the first output, and on Linux a link to a folder
    // outside put at its name: the run writes on into the folder it holds.
    const QString moved = dir->filePath(QStringLiteral("deplace"));
    const QString outside = dir->filePath(QStringLiteral("dehors"));
    QVERIFY(QDir().mkpath(outside));
    bool movedAway = false;
    SeenMessage seen;
    const QString problem = runChangingAfterFirst(
        [&] {
            // Refused on Windows, as checked below.
            movedAway = QDir().rename(output, moved);
            return !movedAway || QFile::link(outside, output);
        },
        &seen);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("3 fichiers générés"));
#ifdef Q_OS_WIN
    // Held without sharing deletion: the folder cannot be moved at all.
    QVERIFY(!movedAway);
    const QString held = output;
#else
    QVERIFY(movedAway);
    QVERIFY(QFileInfo(output).isSymLink());
    const QString held = moved;
#endif
    const QStringList names { "a.png", "b.png", "c.png" };
    QCOMPARE(everything(held), names);
    QCOMPARE(everything(outside), QStringList());
    for (const QString &name : names)
        QCOMPARE(QImageReader(held + QLatin1Char('/') + name).size(), templateSize);
}

void TestHostile::longRun()
{
    const int count = 1000;
    const QByteArray wheel = pngOf(goodWheel(QSize(8, 6)));
    for (int i = 0; i < count; ++i)
        QVERIFY(
            writeFile(input + QStringLiteral("/w%1.png").arg(i, 4, 10, QLatin1Char('0')), wheel));
    QVERIFY(chooseAll());
    QCOMPARE(window->wheels().size(), count);

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1000 fichiers générés"));
    QCOMPARE(QDir(output).entryList(QDir::Files).size(), count);
    QCOMPARE(outputProblem(QStringLiteral("w0999.png"), centreColour), QString());
}

#ifdef Q_OS_UNIX
void TestHostile::outputIsLink_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary folder

    QTest::newRow("link to a wheel") << "in/b.png";
    QTest::newRow("link to a file of neither folder") << "notes.txt";
    QTest::newRow("dangling link") << "absent.png";
}

void TestHostile::outputIsLink()
{
    QFETCH(QString, target);

    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    QVERIFY(writeFile(input + QStringLiteral("/b.png"), pngOf(goodWheel(QSize(30, 30)))));
    QVERIFY(writeFile(dir->filePath(QStringLiteral("notes.txt")), QByteArray("à garder")));
    const QString targetPath = dir->filePath(target);
    const QByteArray targetBytes = fileBytes(targetPath);
    const QString link = output + QStringLiteral("/a.png");
    QVERIFY(QFile::link(targetPath, link));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    // a.png is not written through its link; b.png is made as usual.
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + link + QLatin1Char('\n'));
    QCOMPARE(QFileInfo(link).symLinkTarget(), targetPath);
    QCOMPARE(fileBytes(targetPath), targetBytes);
    QCOMPARE(QFileInfo::exists(targetPath), !targetBytes.isEmpty());
    QCOMPARE(outputProblem(QStringLiteral("b.png"), centreColour), QString());
}

void TestHostile::sameFileByIdentity()
{
    // The output a.png is the template under another name (a hard link).
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    QVERIFY(writeFile(input + QStringLiteral("/b.png"), goodPng()));
    const QString sameAsTemplate = output + QStringLiteral("/a.png");
    QVERIFY(::link(QFile::encodeName(templatePath).constData(),
                QFile::encodeName(sameAsTemplate).constData())
        == 0);
    const QByteArray templateBytes = fileBytes(templatePath);
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + sameAsTemplate
            + QLatin1Char('\n'));
    QCOMPARE(fileBytes(templatePath), templateBytes);
    QCOMPARE(outputProblem(QStringLiteral("b.png"), centreColour), QString());
}

void TestHostile::bindMounts_data()
{
    QTest::addColumn<bool>("ofWheels"); // else of the template's folder

    QTest::newRow("output is the wheels folder, mounted elsewhere") << true;
    QTest::newRow("output is the template's folder, mounted elsewhere") << false;
}

void TestHostile::bindMounts()
{
    QFETCH(bool, ofWheels);

    // The template in a folder of its own, named like a wheel.
    const QString templateFolder = dir->filePath(QStringLiteral("modele"));
    QVERIFY(QDir().mkpath(templateFolder));
    const QString ownTemplate = templateFolder + QStringLiteral("/a.png");
    QVERIFY(QFile::rename(templatePath, ownTemplate));
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    const QByteArray templateBytes = fileBytes(ownTemplate);
    const QString mounted = dir->filePath(QStringLiteral("monte"));
    QVERIFY(QDir().mkpath(mounted));
    const QString source = ofWheels ? input : templateFolder;
    if (QProcess::execute(QStringLiteral("mount"), { "--bind", source, mounted }) != 0)
        QSKIP("bind mounts need root and a system that allows them");
    const auto unmount
        = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { mounted }); });
    QVERIFY(chooseAll(ownTemplate, input, mounted));

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    if (ofWheels) {
        QCOMPARE(seen.icon, int(QMessageBox::Critical));
        QCOMPARE(seen.text,
            QStringLiteral(
                "Le dossier de sortie doit être différent du dossier contenant les wheels."));
    } else {
        QCOMPARE(seen.text,
            QStringLiteral("0 fichiers générés\n1 fichiers ignorés :\n ") + mounted
                + QStringLiteral("/a.png\n"));
    }
    QCOMPARE(fileBytes(ownTemplate), templateBytes);
    QCOMPARE(fileBytes(input + QStringLiteral("/a.png")), goodPng());
}

void TestHostile::fifos_data()
{
    QTest::addColumn<QString>("fifoIs");

    QTest::newRow("a wheel's link to a FIFO") << "wheel";
#ifdef Q_OS_LINUX
    QTest::newRow("a wheel's link to a FIFO holding a valid PNG") << "fed wheel";
    // A writer that keeps it open: a read would wait for ever.
    QTest::newRow("a wheel's link to a FIFO whose writer stays") << "held wheel";
#endif
    QTest::newRow("the template chosen") << "chosen template";
    QTest::newRow("the template, swapped in after it was chosen") << "swapped template";
    QTest::newRow("an output's name") << "output";
}

void TestHostile::fifos()
{
    QFETCH(QString, fifoIs);

    // Each is met at once, never waited on: a wait would hang the test here,
    // which the watchdog turns into a failure.
    const Watchdog watchdog(QTest::currentDataTag());
    const QString fifo = dir->filePath(QStringLiteral("tube"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    if (fifoIs.endsWith(QLatin1String("wheel")))
        QVERIFY(QFile::link(fifo, input + QStringLiteral("/w1x.png")));
        // A writer that has put a whole PNG in it: anything that reads a FIFO
        // would take it for a wheel.
#ifdef Q_OS_LINUX
    std::unique_ptr<FedFifo> fed;
    if (fifoIs == QLatin1String("fed wheel")) {
        fed = std::make_unique<FedFifo>(fifo, goodPng());
        QVERIFY(fed->isFed());
    }
    // Both ends held here, opened without waiting; nothing written.
    const int held = fifoIs == QLatin1String("held wheel")
        ? ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK)
        : -1;
    const auto release = qScopeGuard([held] {
        if (held >= 0)
            ::close(held);
    });
    if (fifoIs == QLatin1String("held wheel"))
        QVERIFY(held >= 0);
#endif
    if (fifoIs == QLatin1String("output"))
        QVERIFY(
            ::mkfifo(QFile::encodeName(output + QStringLiteral("/a.png")).constData(), 0600) == 0);

    if (fifoIs == QLatin1String("chosen template")) {
        SeenMessage seen;
        script->chooseFile(fifo).acceptMessage(&seen);
        click(parts.templateButton);
        QVERIFY2(script->done(), qPrintable(script->report()));
        QCOMPARE(seen.text, QStringLiteral("Le fichier image ") + fifo + " est illisible.");
        return;
    }
    QVERIFY(chooseAll());
    if (fifoIs == QLatin1String("swapped template")) {
        QVERIFY(QFile::remove(templatePath));
        QVERIFY(QFile::link(fifo, templatePath));
    }

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    if (fifoIs.endsWith(QLatin1String("wheel"))) {
        QVERIFY(!QFileInfo::exists(output + QStringLiteral("/w1x.png")));
        QCOMPARE(seen.text,
            QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + input
                + QStringLiteral("/w1x.png\n"));
    } else if (fifoIs == QLatin1String("swapped template")) {
        QCOMPARE(seen.text,
            QStringLiteral("Fichier ") + templatePath
                + " illisible. Choisissez un nouveau fichier.");
    } else {
        QCOMPARE(seen.text,
            QStringLiteral("0 fichiers générés\n1 fichiers ignorés :\n ") + output
                + QStringLiteral("/a.png\n"));
        QVERIFY(!QFileInfo(output + QStringLiteral("/a.png")).isFile()); // still the FIFO
    }
}
#endif

void TestHostile::hugeTemplate_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("20000 x 20000 in a tiny file") << QSize(20000, 20000) << false;
    QTest::newRow("16385 x 100") << QSize(16385, 100) << false;
    QTest::newRow("8000 x 6000") << QSize(8000, 6000) << true;
}

void TestHostile::hugeTemplate()
{
    QFETCH(QSize, size);
    QFETCH(bool, accepted);

    const QString huge = dir->filePath(QStringLiteral("immense.png"));
    QVERIFY(writeFile(huge,
        accepted ? pngOf(filledImage(size, templateColour, QImage::Format_RGB32))
                 : hugeOverTiny(quint32(size.width()), quint32(size.height()))));
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    if (!accepted) {
        SeenMessage seen;
        script->chooseFile(huge).acceptMessage(&seen);
        click(parts.templateButton);
        QVERIFY2(script->done(), qPrintable(script->report()));
        QCOMPARE(seen.icon, int(QMessageBox::Critical));
        QCOMPARE(seen.text, QStringLiteral("Le fichier image ") + huge + " est illisible.");
        QVERIFY(parts.templateLabel->text().isEmpty());
        return;
    }
    QVERIFY(chooseAll(huge, input, output));
    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(QImageReader(output + QStringLiteral("/a.png")).size(), size);
}

void TestHostile::pictureBudget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");

    // 16384 pixels a side, 128 million pixels: both edges, from both sides.
    QTest::newRow("16384 x 7812, the widest at most 128 million") << QSize(16384, 7812) << true;
    QTest::newRow("16384 x 7813, just over") << QSize(16384, 7813) << false;
    QTest::newRow("16000 x 8000, exactly 128 million") << QSize(16000, 8000) << true;
    QTest::newRow("16000 x 8001, just over") << QSize(16000, 8001) << false;
    QTest::newRow("16384 x 1, the longest side") << QSize(16384, 1) << true;
    QTest::newRow("16385 x 1, a side too long") << QSize(16385, 1) << false;
    QTest::newRow("1 x 16385, a side too long") << QSize(1, 16385) << false;
}

void TestHostile::pictureBudget()
{
    QFETCH(QSize, size);
    QFETCH(bool, accepted);

    // Decoding pictures that large is the cost the budget saves: the rule
    // itself is checked, which the loader applies before a byte is decoded.
    QCOMPARE(fitsPictureBudget(size), accepted);
}

void TestHostile::previewStaysOnScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QString large = dir->filePath(QStringLiteral("grand.png"));
    const QString small = dir->filePath(QStringLiteral("petit.png"));
    QVERIFY(writeImage(filledImage(QSize(3000, 2000), templateColour), large));
    // 400 x 200, or what fits beside the controls on a narrow test screen
    // (the offscreen one is 800 pixels wide).
    const QSize fitting(qBound(8, screen.width() - window->sizeHint().width() - 40, 400), 200);
    QVERIFY(writeImage(filledImage(fitting, templateColour), small));
    auto *area = window->findChild<QScrollArea *>(QStringLiteral("previewArea"));
    QVERIFY(area);
    // The fault is a picture growing the window; controls wider than the
    // screen by themselves (Wine's offscreen fonts) leave nothing to check.
    if (!outsideScreen(parts, window).isEmpty())
        QSKIP("the controls alone do not fit on this test screen");

    QVERIFY(choose(parts.templateButton, large));
    QVERIFY(window->width() > 400);
    QCOMPARE(outsideScreen(parts, window), QString());
    QVERIFY(area->verticalScrollBar()->maximum() > 0); // the rest is reached by scrolling
    QCOMPARE(shownPixmap(parts.previewLabel).size(), QSize(3000, 2000));
    // Also through a run, which shows each composite in turn.
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), goodPng()));
    QVERIFY(choose(parts.dirWheelsInputButton, input));
    QVERIFY(choose(parts.dirWheelsOutputButton, output));
    QCOMPARE(run().text, QStringLiteral("1 fichiers générés"));
    QCOMPARE(outsideScreen(parts, window), QString());

    QVERIFY(choose(parts.templateButton, small));
    QTRY_COMPARE_WITH_TIMEOUT(area->verticalScrollBar()->maximum(), 0, windowSystemWait);
    QTRY_COMPARE_WITH_TIMEOUT(area->horizontalScrollBar()->maximum(), 0, windowSystemWait);
    QTRY_VERIFY_WITH_TIMEOUT(!area->verticalScrollBar()->isVisible(), windowSystemWait);
    QTRY_VERIFY_WITH_TIMEOUT(!area->horizontalScrollBar()->isVisible(), windowSystemWait);
    // Back to the size its layout asks for, as if the large one had never been.
    QCOMPARE(window->size(), window->sizeHint());
    QVERIFY(window->width() < screen.width());
}

void TestHostile::longSummaryStaysOnScreen()
{
    // 2500 lines of at least 10 pixels: far taller than any screen.
    const int count = 2500;
    QString ignored;
    for (int i = 0; i < count; ++i) {
        const QString path = input + QStringLiteral("/w%1.png").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(writeFile(path, QByteArray()));
        ignored += path + QLatin1Char('\n');
    }
    QVERIFY(chooseAll());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect boxFrame, okButton;
    QString shownText;
    int scrollRange = -1;
    const SeenMessage seen = run([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxFrame = box->frameGeometry();
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        okButton = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        shownText = label ? label->text() : QString();
        auto *area = box->findChild<QScrollArea *>();
        scrollRange = area ? area->verticalScrollBar()->maximum() : -1;
    });
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.title, windowTitle);
    QVERIFY(seen.okOnly);
    QCOMPARE(seen.text, QStringLiteral("0 fichiers générés\n2500 fichiers ignorés :\n ") + ignored);
    QCOMPARE(shownText, seen.text);
    QVERIFY2(screen.contains(boxFrame),
        qPrintable(QStringLiteral("box at %1, %2, %3 x %4 on a screen of %5 x %6")
                       .arg(boxFrame.x())
                       .arg(boxFrame.y())
                       .arg(boxFrame.width())
                       .arg(boxFrame.height())
                       .arg(screen.width())
                       .arg(screen.height())));
    QVERIFY(screen.contains(okButton));
    QVERIFY(scrollRange > 0); // the whole text, by scrolling
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
