// The hostile-input suite, its writes and names: a write that fails (a full
// disk, a file-size limit) leaves the older output exactly as it was and is
// reported; a link planted during a write changes nothing outside the output
// folder; long names, names outside the file-name encoding and 16-bit colour
// keys are handled like any other.

#include "fixtures.h"
#include "mafenetre.h"
#include "notmade.h"
#include "pngbytes.h"
#include "runfixture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

const QSize templateSize(64, 48);
const QRgb templateColour = qRgb(40, 80, 120);
const QRgb bandColour = qRgb(230, 120, 10);

#ifdef Q_OS_UNIX
QString programBesideTest(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// What a batch run in a child process did.
struct ChildRun
{
    bool finished = false; // exited normally with status 0
    QString summary; // its stdout
    QString errors; // its stderr, and why it did not finish
};

// Runs tarvolix_batch_child over the three paths: `prefix` runs first in its
// shell (limits), `command` goes before the program (setpriv), `environment`
// is added to the test's.
ChildRun runBatchChild(const QStringList &paths, const QString &prefix = QString(),
    const QStringList &command = QStringList(), const QStringList &environment = QStringList(),
    const QString &program = programBesideTest(QStringLiteral("tarvolix_batch_child")))
{
    QProcess child;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A preloaded library is never first, as the address sanitizer asks.
    variables.insert(QStringLiteral("ASAN_OPTIONS"),
        variables.value(QStringLiteral("ASAN_OPTIONS"))
            + QStringLiteral(":verify_asan_link_order=0"));
    for (const QString &setting : environment) {
        const int equals = setting.indexOf(QLatin1Char('='));
        variables.insert(setting.left(equals), setting.mid(equals + 1));
    }
    child.setProcessEnvironment(variables);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QStringLiteral("/bin/sh"),
        QStringList {
            QStringLiteral("-c"), prefix + QStringLiteral(" exec \"$@\""), QStringLiteral("sh") }
            + command + QStringList { program } + paths);
    ChildRun result;
    // Well within the test's own limit, so that a child that hangs is
    // reported rather than the whole test aborted.
    if (!child.waitForStarted() || !child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        result.errors = QStringLiteral("the child did not start or end: ") + child.errorString();
        return result;
    }
    result.summary = QString::fromUtf8(child.readAllStandardOutput());
    result.errors = QString::fromLocal8Bit(child.readAllStandardError());
    result.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!result.finished)
        result.errors += QStringLiteral("\nexit status %1, code %2")
                             .arg(int(child.exitStatus()))
                             .arg(child.exitCode());
    return result;
}

// Entries whose names are raw bytes, which QDir can neither see nor remove
// with the temporary folder: made here, removed when it goes.
class RawEntries
{
public:
    explicit RawEntries(QByteArray folder) : folder(std::move(folder)) {}
    ~RawEntries()
    {
        for (const QByteArray &name : made) {
            const QByteArray path = folder + '/' + name;
            if (::unlink(path.constData()) != 0)
                ::rmdir(path.constData());
        }
    }
    // kind: file (holding bytes), link (to target), dangling, folder or fifo.
    bool make(const QByteArray &name, const QString &kind, const QByteArray &bytes,
        const QByteArray &target)
    {
        const QByteArray path = folder + '/' + name;
        bool ok = false;
        if (kind == QLatin1String("file")) {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            ok = fd >= 0 && ::close(fd) == 0 && ok;
        } else if (kind == QLatin1String("link")) {
            ok = ::symlink(target.constData(), path.constData()) == 0;
        } else if (kind == QLatin1String("dangling")) {
            ok = ::symlink((folder + "/absent").constData(), path.constData()) == 0;
        } else if (kind == QLatin1String("folder")) {
            ok = ::mkdir(path.constData(), 0755) == 0;
        } else if (kind == QLatin1String("fifo")) {
            ok = ::mkfifo(path.constData(), 0644) == 0;
        }
        if (ok)
            made << name;
        return ok;
    }

private:
    QByteArray folder;
    QList<QByteArray> made;
};

// What protects a file: its mode, owner and group, its access ACL and one
// extended attribute of the user's.
struct Protection
{
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    QByteArray acl;
    QByteArray userAttribute;
    bool operator==(const Protection &other) const
    {
        return mode == other.mode && owner == other.owner && group == other.group
            && acl == other.acl && userAttribute == other.userAttribute;
    }
};

QByteArray attribute(const QByteArray &path, const char *name)
{
    char value[512];
    const ssize_t size = ::getxattr(path.constData(), name, value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, int(size));
}

Protection protectionOf(const QString &path)
{
    Protection protection;
    struct stat status;
    const QByteArray encoded = QFile::encodeName(path);
    if (::stat(encoded.constData(), &status) != 0)
        return protection;
    protection.mode = status.st_mode & 07777;
    protection.owner = status.st_uid;
    protection.group = status.st_gid;
    protection.acl = attribute(encoded, "system.posix_acl_access");
    protection.userAttribute = attribute(encoded, "user.tarvolix");
    return protection;
}

char *toString(const Protection &p)
{
    return qstrdup(QStringLiteral("mode %1, owner %2:%3, ACL %4, user attribute \"%5\"")
                       .arg(p.mode, 4, 8, QLatin1Char('0'))
                       .arg(p.owner)
                       .arg(p.group)
                       .arg(QLatin1String(p.acl.toHex()))
                       .arg(QLatin1String(p.userAttribute))
                       .toLocal8Bit()
                       .constData());
}

// An access ACL as the system stores it: version 2, then (tag, permissions,
// id) for the owner, a named user, the group, the mask and everyone else.
QByteArray accessAcl(int owner, int namedUser, uint namedId, int group, int mask, int others)
{
    QByteArray acl;
    const auto add = [&](quint16 tag, quint16 permissions, quint32 id) {
        char entry[8];
        qToLittleEndian(tag, entry);
        qToLittleEndian(permissions, entry + 2);
        qToLittleEndian(id, entry + 4);
        acl.append(entry, 8);
    };
    char version[4];
    qToLittleEndian(quint32(2), version);
    acl.append(version, 4);
    add(0x01, quint16(owner), quint32(-1));
    add(0x02, quint16(namedUser), namedId);
    add(0x04, quint16(group), quint32(-1));
    add(0x10, quint16(mask), quint32(-1));
    add(0x20, quint16(others), quint32(-1));
    return acl;
}
#endif

// The colour keyedPng() marks transparent: three channels apart, so that
// one read from another's field shows.
constexpr int keyRed = 0x1111, keyGreen = 0x2222, keyBlue = 0x3333;

// 24 x 20, 16-bit grey (colour type 0) or RGB (2), the key (its red, for
// grey) marked transparent by a tRNS chunk: an opaque band of bandColour (its
// grey, 140, for grey) in columns 8 to 15, and in columns 2, 3 and 4 the
// colours one step from the key in red, green and blue (grey: column 2 only),
// which are not the key and stay opaque.
QByteArray keyedPng(int colourType)
{
    PngLayout layout;
    layout.width = 24;
    layout.height = 20;
    layout.bitDepth = 16;
    layout.colourType = colourType;
    const bool rgb = colourType == 2;
    const QVector<int> key
        = rgb ? QVector<int> { keyRed, keyGreen, keyBlue } : QVector<int> { keyRed };
    QVector<int> keyBytes;
    for (int sample : key)
        keyBytes << (sample >> 8) << (sample & 0xff);
    return encodePng(
        layout,
        [=](int x, int) {
            if (x >= 8 && x < 16)
                return rgb ? QVector<int> { qRed(bandColour) * 257, qGreen(bandColour) * 257,
                    qBlue(bandColour) * 257 }
                           : QVector<int> { 140 * 257 };
            QVector<int> offKey = key;
            if (x >= 2 && x - 2 < key.size())
                offKey[x - 2] += 1;
            return offKey;
        },
        QVector<int>(), keyBytes);
}

// What a pixel of keyedPng() decodes to, for 8-bit output.
QRgb keyedPixel(int colourType, int x)
{
    const bool rgb = colourType == 2;
    if (x >= 8 && x < 16)
        return rgb ? bandColour : qRgb(140, 140, 140);
    if (x >= 2 && x < (rgb ? 5 : 3))
        return rgb ? qRgb(keyRed >> 8, keyGreen >> 8, keyBlue >> 8)
                   : qRgb(keyRed >> 8, keyRed >> 8, keyRed >> 8);
    return qRgba(0, 0, 0, 0);
}

// A 24 x 20 wheel, a disc of bandColour, as a PNG file holds it.
QByteArray bandWheel()
{
    return encodedImage(discImage(QSize(24, 20), bandColour));
}

// The summary of a run over one wheel whose output at path was not made.
QString oneNotMade(const QString &path)
{
    return QStringLiteral("0 fichiers générés\n1 fichiers ignorés :\n ") + path + QLatin1Char('\n');
}

// The first pixel where actual differs from expected (any colour counts where
// expected is fully transparent), or an empty string when none does.
QString firstDifference(const QImage &actual, const std::function<QRgb(int, int)> &expected)
{
    const QImage image = actual.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb want = expected(x, y), got = image.pixel(x, y);
            if (qAlpha(want) == 0 ? qAlpha(got) != 0 : got != want)
                return QStringLiteral("(%1, %2) is #%3, not #%4")
                    .arg(x)
                    .arg(y)
                    .arg(got, 8, 16, QLatin1Char('0'))
                    .arg(want, 8, 16, QLatin1Char('0'));
        }
    return QString();
}

} // namespace

#ifndef Q_OS_WIN
// A FAT or exFAT disk image of 16 MB mounted through FUSE at `at`, as a
// desktop mounts a USB stick; unmounted when this ends. skipped says why
// it could not be, for a QSKIP.
class MountedStick
{
public:
    MountedStick(const QString &image, const QString &at, bool fat, bool openToOthers) : at(at)
    {
        QFile file(image);
        if (!QDir().mkpath(at) || !file.open(QIODevice::WriteOnly)
            || !file.resize(qint64(16) * 1024 * 1024)) {
            skipped = QStringLiteral("no room for a disk image");
            return;
        }
        file.close();
        if (!succeeds(
                fat ? QStringLiteral("mkfs.vfat") : QStringLiteral("mkfs.exfat"), { image })) {
            skipped = QStringLiteral("mkfs.vfat or mkfs.exfat is missing");
            return;
        }
        if (!fat) {
            QProcess losetup;
            losetup.start(QStringLiteral("losetup"), { "-f", "--show", image });
            if (!losetup.waitForFinished(60000) || losetup.exitCode() != 0) {
                skipped = QStringLiteral("no loop device here");
                return;
            }
            loop = QString::fromLocal8Bit(losetup.readAllStandardOutput()).trimmed();
        }
        const QString options = openToOthers ? QStringLiteral(",allow_other") : QString();
        mounted = fat ? succeeds(QStringLiteral("fusefat"),
                      { "-o", QStringLiteral("rw+") + options, image, at })
                      : succeeds(QStringLiteral("mount.exfat-fuse"),
                          openToOthers ? QStringList { "-o", "allow_other", loop, at }
                                       : QStringList { loop, at });
        if (!mounted)
            skipped = QStringLiteral("FUSE or its file system's program is missing");
    }
    ~MountedStick()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), { at });
        if (!loop.isEmpty())
            QProcess::execute(QStringLiteral("losetup"), { "-d", loop });
    }
    MountedStick(const MountedStick &) = delete;
    MountedStick &operator=(const MountedStick &) = delete;
    QString skipped;

private:
    static bool succeeds(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    }
    QString at, loop;
    bool mounted = false;
};
#endif

class TestHostileWrites : public QObject, public RunFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

#ifdef Q_OS_UNIX
    void failedWrite_data();
    void failedWrite();
    void failedStep_data();
    void failedStep();
    void causeOfFailedStep_data();
    void causeOfFailedStep();
    void permissions_data();
    void permissions();
    void protectionKept_data();
    void protectionKept();
    void readOnlyRefusedUnprivileged();
    void bindMountedOutput();
    void removableDisk_data();
    void removableDisk();
    void sourcesOnStick_data();
    void sourcesOnStick();
    void sizeLimitSignal();
    void fewBytesCostLittle_data();
    void fewBytesCostLittle();
    void linkPlantedDuringWrites();
    void namesOutsideEncoding_data();
    void namesOutsideEncoding();
    void namesOutsideEncodingSorted();
    void onlyNamesOutsideEncoding();
#endif
#ifdef Q_OS_WIN
    void readOnlyRefused();
#endif
    void longNames_data();
    void longNames();
    void colourKey_data();
    void colourKey();

private:
    // The size of the file a run writes for wheel on the current template,
    // in size; returns why it could not be measured, or an empty string.
    QString outputSize(const QByteArray &wheel, qint64 *size);
#ifdef Q_OS_UNIX
    // Why an ordinary user (uid 65534) cannot run a batch over this test's
    // fixture here, or an empty string when it can.
    QString otherUserBlocked() const;
    // Makes the fixture readable by that user, the output folder writable,
    // and copies the batch program where it may run it; false on failure.
    bool openFixtureToOtherUser(QString *program);
    // A batch over the three paths, run as that user.
    ChildRun runAsOtherUser(const QString &program, const QString &out);
#endif
};

void TestHostileWrites::init()
{
    setUp(templateSize, templateColour, QStringLiteral("template.png"), QStringLiteral("in"),
        QStringLiteral("out"));
}

void TestHostileWrites::cleanup()
{
    tearDown();
}

QString TestHostileWrites::outputSize(const QByteArray &wheel, qint64 *size)
{
    // A run of its own, into a scratch folder, makes the same bytes.
    const QString scratchIn = dir->filePath(QStringLiteral("mesure-in"));
    const QString scratchOut = dir->filePath(QStringLiteral("mesure-out"));
    if (!QDir().mkpath(scratchIn) || !QDir().mkpath(scratchOut)
        || !writeFile(scratchIn + QStringLiteral("/a.png"), wheel))
        return QStringLiteral("could not make the scratch folders and wheel");
    if (!chooseAll(templatePath, scratchIn, scratchOut))
        return QStringLiteral("could not choose the scratch folders (see the log)");
    const QString said = run().text;
    if (said != QStringLiteral("1 fichiers générés"))
        return QStringLiteral("the scratch run said: ") + said;
    *size = QFileInfo(scratchOut + QStringLiteral("/a.png")).size();
    if (!QDir(scratchIn).removeRecursively() || !QDir(scratchOut).removeRecursively())
        return QStringLiteral("could not remove the scratch folders");
    return QString();
}

#ifdef Q_OS_UNIX
void TestHostileWrites::failedWrite_data()
{
    QTest::addColumn<bool>("large"); // else a PNG smaller than any write buffer
    QTest::addColumn<bool>("fullDisk"); // else a file-size limit just below its size

    QTest::newRow("small output, size limit 1 byte short") << false << false;
    QTest::newRow("large output, size limit 1 byte short") << true << false;
    QTest::newRow("small output, full disk") << false << true;
    QTest::newRow("large output, full disk") << true << true;
}

void TestHostileWrites::failedWrite()
{
    QFETCH(bool, large);
    QFETCH(bool, fullDisk);

    // Noise compresses badly: 200 x 150 of it makes a PNG of about 90 KB.
    if (large)
        QVERIFY(writeImage(noiseImage(QSize(200, 150), 3), templatePath));
    const QByteArray wheel = bandWheel();
    qint64 size = 0;
    const QString problem = outputSize(wheel, &size);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(size > qint64(16) * 1024, large);

    QString out = output;
    QString filler;
    if (fullDisk) {
        out = dir->filePath(QStringLiteral("plein"));
        QVERIFY(QDir().mkpath(out));
        if (QProcess::execute(
                QStringLiteral("mount"), { "-t", "tmpfs", "-o", "size=64k", "tmpfs", out })
            != 0)
            QSKIP("mounting a small file system needs root and a system that allows it");
    }
    const auto unmount = qScopeGuard([&] {
        if (fullDisk)
            QProcess::execute(QStringLiteral("umount"), { out });
    });
    const QString older = out + QStringLiteral("/a.png");
    const QByteArray olderBytes = encodedImage(filledImage(QSize(8, 8), Qt::darkGreen));
    QVERIFY(writeFile(older, olderBytes));
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), wheel));
    if (fullDisk) {
        // Filled to its last byte: blocks first, then single bytes.
        filler = out + QStringLiteral("/remplissage");
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size()) {}
        while (fill.write("x", 1) == 1) {}
        fill.close();
    }
    QVERIFY(chooseAll(templatePath, input, out));

    const SeenMessage seen = runWithFileSizeLimit(fullDisk ? -1 : size - 1);

    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.text, oneNotMade(older));
    const NotMadeCause cause
        = fullDisk ? NotMadeCause { NotMade::DiskFull } : NotMadeCause { NotMade::Other, EFBIG };
    QCOMPARE(seen.details, older + QStringLiteral(" : ") + causeText(cause) + QLatin1Char('\n'));
    QCOMPARE(fileBytes(older), olderBytes);
    QStringList left { QStringLiteral("a.png") };
    if (fullDisk)
        left << QStringLiteral("remplissage");
    QCOMPARE(everything(out), left);
    QCOMPARE(parts.progressBar->value(), 1);
}

void TestHostileWrites::failedStep_data()
{
    QTest::addColumn<QString>("fault"); // call:first[-last][:EINTR], see fault_injection.cpp
    QTest::addColumn<int>("wheels"); // each with an older output
    QTest::addColumn<int>("descriptors"); // the child's limit, or 0 for none
    QTest::addColumn<int>("made"); // the last ones; the first are listed as not made
    QTest::addColumn<bool>("olderKept"); // where not made: else replaced all the same

    // For one output over an older one, in order: openat 1 creates the
    // temporary, openat 2 opens the older for its protection, close 1
    // closes that, then write 1, fsync 1 (the file), close 2 (the file),
    // renameat 1, fsync 2 (the folder).
    QTest::newRow("temporary file not created") << "openat:1" << 1 << 0 << 0 << true;
    QTest::newRow("older output not opened") << "openat:2" << 1 << 0 << 0 << true;
    QTest::newRow("write fails") << "write:1" << 1 << 0 << 0 << true;
    QTest::newRow("file sync fails") << "fsync:1" << 1 << 0 << 0 << true;
    QTest::newRow("close fails") << "close:2" << 1 << 0 << 0 << true;
    QTest::newRow("rename fails") << "renameat:1" << 1 << 0 << 0 << true;
    // The new file is whole, synced and in place: made.
    QTest::newRow("folder sync fails") << "fsync:2" << 1 << 0 << 1 << false;
    // A signal interrupts a call: it is made again.
    QTest::newRow("creation interrupted") << "openat:1:EINTR" << 1 << 0 << 1 << true;
    QTest::newRow("file sync interrupted") << "fsync:1:EINTR" << 1 << 0 << 1 << true;
    QTest::newRow("rename interrupted") << "renameat:1:EINTR" << 1 << 0 << 1 << true;
    QTest::newRow("folder sync interrupted") << "fsync:2:EINTR" << 1 << 0 << 1 << true;
    // However often.
    QTest::newRow("writes interrupted three times") << "write:1-3:EINTR" << 1 << 0 << 1 << true;
    QTest::newRow("creation interrupted twice") << "openat:1-2:EINTR" << 1 << 0 << 1 << true;
    QTest::newRow("rename interrupted twice") << "renameat:1-2:EINTR" << 1 << 0 << 1 << true;
    // 100 failed writes under a limit of 40 descriptors: one leaked by each
    // would leave none for the last 50.
    QTest::newRow("no descriptor leaked by failed writes")
        << "write:1-100" << 150 << 40 << 50 << true;
}

void TestHostileWrites::failedStep()
{
    QFETCH(QString, fault);
    QFETCH(int, wheels);
    QFETCH(int, descriptors);
    QFETCH(int, made);
    QFETCH(bool, olderKept);

    const QByteArray wheel = bandWheel();
    const QByteArray olderBytes("ancienne version");
    QStringList names;
    for (int i = 0; i < wheels; ++i) {
        names << QStringLiteral("w%1.png").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(writeFile(input + QLatin1Char('/') + names.last(), wheel));
        QVERIFY(writeFile(output + QLatin1Char('/') + names.last(), olderBytes));
    }
    const QString folder = QFileInfo(output).canonicalFilePath(); // as the system names it
    const ChildRun child = runBatchChild({ templatePath, input, output },
        descriptors ? QStringLiteral("ulimit -n %1 &&").arg(descriptors) : QString(), {},
        { QStringLiteral("LD_PRELOAD=")
                + programBesideTest(QStringLiteral("libtarvolix_fault_injection.so")),
            QStringLiteral("TARVOLIX_FAULT=") + fault,
            QStringLiteral("TARVOLIX_FAULT_FOLDER=") + folder });
    QVERIFY2(child.finished, qPrintable(child.errors));

    const int notMade = wheels - made;
    QString expected = QString::number(made) + QStringLiteral(" fichiers générés");
    if (notMade > 0) {
        expected += QStringLiteral("\n%1 fichiers ignorés :\n ").arg(notMade);
        for (int i = 0; i < notMade; ++i)
            expected += output + QLatin1Char('/') + names.at(i) + QLatin1Char('\n');
    }
    QCOMPARE(child.summary, expected);
    for (int i = 0; i < wheels; ++i) {
        const QString path = output + QLatin1Char('/') + names.at(i);
        if (i < notMade && olderKept)
            QCOMPARE(fileBytes(path), olderBytes);
        else
            QCOMPARE(QImageReader(path).size(), templateSize);
    }
    QCOMPARE(everything(output), names); // no temporary file left
}

void TestHostileWrites::causeOfFailedStep_data()
{
    QTest::addColumn<QString>("fault"); // see fault_injection.cpp
    QTest::addColumn<int>("cause"); // NotMade
    QTest::addColumn<int>("error"); // for NotMade::Other

    QTest::newRow("read-only disk") << "openat:1:EROFS" << int(NotMade::NotAllowed) << 0;
    QTest::newRow("not allowed") << "openat:1:EACCES" << int(NotMade::NotAllowed) << 0;
    QTest::newRow("disk full") << "write:1:ENOSPC" << int(NotMade::DiskFull) << 0;
    QTest::newRow("input/output error") << "write:1" << int(NotMade::Other) << EIO;
}

// The cause of a failed write, in the summary's details.
void TestHostileWrites::causeOfFailedStep()
{
    QFETCH(QString, fault);
    QFETCH(int, cause);
    QFETCH(int, error);
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    const QString folder = QFileInfo(output).canonicalFilePath();
    const ChildRun child = runBatchChild({ templatePath, input, output }, QString(), {},
        { QStringLiteral("LD_PRELOAD=")
                + programBesideTest(QStringLiteral("libtarvolix_fault_injection.so")),
            QStringLiteral("TARVOLIX_FAULT=") + fault,
            QStringLiteral("TARVOLIX_FAULT_FOLDER=") + folder });
    QVERIFY2(child.finished, qPrintable(child.errors));
    const QString older = output + QStringLiteral("/a.png");
    QCOMPARE(child.summary, oneNotMade(older));
    const QString line
        = older + QStringLiteral(" : ") + causeText({ NotMade(cause), error }) + QLatin1Char('\n');
    QVERIFY2(child.errors.contains(QStringLiteral("details:\n") + line), qPrintable(child.errors));
    QCOMPARE(everything(output), QStringList()); // nothing, no temporary
}

void TestHostileWrites::permissions_data()
{
    QTest::addColumn<int>("olderMode"); // -1: no older output
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("expected");

    QTest::newRow("older 0640 stays 0640") << 0640 << 022 << 0640;
    QTest::newRow("older 0600 stays 0600") << 0600 << 0 << 0600;
    QTest::newRow("older 0664 stays 0664") << 0664 << 077 << 0664;
    QTest::newRow("new output, umask 022: 0644") << -1 << 022 << 0644;
    QTest::newRow("new output, umask 027: 0640") << -1 << 027 << 0640;
    QTest::newRow("new output, umask 0: 0666") << -1 << 0 << 0666;
}

void TestHostileWrites::permissions()
{
    QFETCH(int, olderMode);
    QFETCH(int, umask);
    QFETCH(int, expected);

    const QString older = output + QStringLiteral("/a.png");
    if (olderMode >= 0) {
        QVERIFY(writeFile(older, QByteArray("ancienne version")));
        QVERIFY(::chmod(QFile::encodeName(older).constData(), mode_t(olderMode)) == 0);
    }
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    QVERIFY(chooseAll());
    const mode_t saved = ::umask(mode_t(umask));
    const auto restore = qScopeGuard([&] { ::umask(saved); });
    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QCOMPARE(int(protectionOf(older).mode), expected);
}

void TestHostileWrites::protectionKept_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("an ACL with a named user, the group narrower than its mask") << "acl";
    QTest::newRow("an extended attribute of the user's") << "attribute";
    QTest::newRow("another owner and group, set-group bit") << "owner";
}

void TestHostileWrites::protectionKept()
{
    QFETCH(QString, kind);

    const QString older = output + QStringLiteral("/a.png");
    const QByteArray path = QFile::encodeName(older);
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(::chmod(path.constData(), 0640) == 0);
    if (kind == QLatin1String("acl")) {
        // As `setfacl -m u:4321:rw,g::r`: the mode's group bits show the mask, rw.
        const QByteArray acl = accessAcl(6, 6, 4321, 4, 6, 0);
        if (::setxattr(
                path.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0)
            != 0)
            QSKIP("this file system has no ACLs");
    } else if (kind == QLatin1String("attribute")) {
        if (::setxattr(path.constData(), "user.tarvolix", "garder", 6, 0) != 0)
            QSKIP("this file system has no user attributes");
    } else {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(::chown(path.constData(), 4321, 4322) == 0);
        QVERIFY(::chmod(path.constData(), 02640) == 0);
    }
    const Protection before = protectionOf(older);
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QCOMPARE(QImageReader(older).size(), templateSize);
    QCOMPARE(protectionOf(older), before);
}

QString TestHostileWrites::otherUserBlocked() const
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("needs root and setpriv to run as another user");
    // That user must reach the fixture: a TMPDIR inside a private folder
    // (what mktemp -d makes) keeps it out.
    for (QDir up(dir->path()); up.cdUp();) {
        struct stat status;
        if (::stat(QFile::encodeName(up.path()).constData(), &status) != 0
            || !(status.st_mode & S_IXOTH))
            return up.path()
                + QStringLiteral(
                    " is closed to other users: set TMPDIR to a folder they may reach");
        if (up.isRoot())
            break;
    }
    return QString();
}

bool TestHostileWrites::openFixtureToOtherUser(QString *program)
{
    *program = dir->filePath(QStringLiteral("tarvolix_batch_child"));
    if (!QFile::copy(programBesideTest(QStringLiteral("tarvolix_batch_child")), *program))
        return false;
    const auto mode = [](const QString &path, mode_t bits) {
        return ::chmod(QFile::encodeName(path).constData(), bits) == 0;
    };
    bool ok = mode(dir->path(), 0755) && mode(input, 0755) && mode(output, 0777)
        && mode(*program, 0755) && mode(templatePath, 0644);
    for (const QString &name : QDir(input).entryList(QDir::Files))
        ok = ok && mode(input + QLatin1Char('/') + name, 0644);
    return ok;
}

ChildRun TestHostileWrites::runAsOtherUser(const QString &program, const QString &out)
{
    // What the child reads must be where that user may read it: the leak
    // checker's suppressions (in the checkout, which may be a private
    // folder) copied beside the fixture; a runtime folder of its own.
    QStringList environment { QStringLiteral("HOME=") + output };
    const QString runtime = dir->filePath(
        QStringLiteral("runtime-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)));
    if (QDir().mkdir(runtime) && ::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0
        && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0)
        environment << QStringLiteral("XDG_RUNTIME_DIR=") + runtime;
    else
        environment << QStringLiteral("XDG_RUNTIME_DIR=");
    QString leaks = qEnvironmentVariable("LSAN_OPTIONS");
    const QRegularExpression suppressions(QStringLiteral("suppressions=([^:]*)"));
    const QRegularExpressionMatch found = suppressions.match(leaks);
    if (found.hasMatch()) {
        const QString copy = dir->filePath(QStringLiteral("lsan.supp"));
        if (QFile::exists(copy) || QFile::copy(found.captured(1), copy)) {
            ::chmod(QFile::encodeName(copy).constData(), 0644);
            leaks.replace(found.capturedStart(1), found.capturedLength(1), copy);
            environment << QStringLiteral("LSAN_OPTIONS=") + leaks;
        }
    }
    return runBatchChild({ templatePath, input, out }, QString(),
        { QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
            QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--") },
        environment, program);
}

void TestHostileWrites::readOnlyRefusedUnprivileged()
{
    // Root may write anything: the refusal is the one a user meets.
    const QString blocked = otherUserBlocked();
    if (!blocked.isEmpty())
        QSKIP(qPrintable(blocked));
    const QByteArray wheel = bandWheel();
    for (const char *name : { "/a.png", "/b.png" })
        QVERIFY(writeFile(input + QLatin1String(name), wheel));
    QString program;
    QVERIFY(openFixtureToOtherUser(&program));
    const QString older = output + QStringLiteral("/a.png");
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(::chmod(QFile::encodeName(older).constData(), 0444) == 0);

    const ChildRun child = runAsOtherUser(program, output);
    QVERIFY2(child.finished, qPrintable(child.errors));
    QCOMPARE(child.summary,
        QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + older + QLatin1Char('\n'));
    QCOMPARE(fileBytes(older), QByteArray("ancienne version"));
    QCOMPARE(QImageReader(output + QStringLiteral("/b.png")).size(), templateSize);
}

void TestHostileWrites::bindMountedOutput()
{
    // A file mounted over an output's name cannot be renamed over: EBUSY.
    const QString older = output + QStringLiteral("/a.png");
    const QString mounted = dir->filePath(QStringLiteral("monte.txt"));
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(writeFile(mounted, QByteArray("monté par-dessus")));
    if (QProcess::execute(QStringLiteral("mount"), { "--bind", mounted, older }) != 0)
        QSKIP("bind mounts need root and a system that allows them");
    const auto unmount
        = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), { older }); });
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, oneNotMade(older));
    QCOMPARE(fileBytes(older), QByteArray("monté par-dessus"));
    QCOMPARE(fileBytes(mounted), QByteArray("monté par-dessus"));
    QCOMPARE(everything(output), QStringList { "a.png" });
}

void TestHostileWrites::removableDisk_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("ordinaryUser"); // else root, through the window

    QTest::newRow("FAT through FUSE (fusefat)") << "fat" << false;
    QTest::newRow("exFAT through FUSE (exfat-fuse, a loop device)") << "exfat" << false;
    // Every file shows as root's, 0700 or 0777, to a user who writes them all.
    QTest::newRow("FAT through FUSE, an ordinary user") << "fat" << true;
    QTest::newRow("exFAT through FUSE, an ordinary user") << "exfat" << true;
}

// A USB stick as users have them: no modes, no owners, no attributes, names
// whose letter case is folded.
void TestHostileWrites::removableDisk()
{
    QFETCH(QString, kind);
    QFETCH(bool, ordinaryUser);

    if (::geteuid() != 0)
        QSKIP("mounting a disk image needs root");
    if (ordinaryUser && !otherUserBlocked().isEmpty())
        QSKIP(qPrintable(otherUserBlocked()));
    const QString stick = dir->filePath(QStringLiteral("cle"));
    // Open to other users as a desktop mounts a stick for its user.
    const MountedStick mounted(dir->filePath(QStringLiteral("disque.img")), stick,
        kind == QLatin1String("fat"), ordinaryUser);
    if (!mounted.skipped.isEmpty())
        QSKIP(qPrintable(mounted.skipped));

    // Two wheels that only letter case tells apart, and three others.
    QVERIFY(writeFile(input + QStringLiteral("/Roue.png"),
        encodedImage(discImage(QSize(20, 16), qRgb(255, 0, 0)))));
    QVERIFY(writeFile(input + QStringLiteral("/roue.png"),
        encodedImage(discImage(QSize(20, 16), qRgb(0, 0, 255)))));
    for (const char *name : { "/a.png", "/b.png", "/c.png" })
        QVERIFY(writeFile(input + QLatin1String(name), bandWheel()));
    if (ordinaryUser) {
        QString program;
        QVERIFY(openFixtureToOtherUser(&program));
        // The listing's order decides which of the two comes second.
        const QStringList order = QDir(input).entryList({ QStringLiteral("*.png") });
        const QString notMade
            = order.indexOf(QStringLiteral("Roue.png")) > order.indexOf(QStringLiteral("roue.png"))
            ? QStringLiteral("Roue.png")
            : QStringLiteral("roue.png");
        const QString summary = QStringLiteral("4 fichiers générés\n1 fichiers ignorés :\n ")
            + stick + QLatin1Char('/') + notMade + QLatin1Char('\n');
        const ChildRun first = runAsOtherUser(program, stick);
        QVERIFY2(first.finished, qPrintable(first.errors));
        QCOMPARE(first.summary, summary);
        // Again over another template: every output there replaced.
        QVERIFY(writeImage(filledImage(templateSize, Qt::darkGreen), templatePath));
        QVERIFY(::chmod(QFile::encodeName(templatePath).constData(), 0644) == 0);
        const ChildRun again = runAsOtherUser(program, stick);
        QVERIFY2(again.finished, qPrintable(again.errors));
        QCOMPARE(again.summary, summary);
        QCOMPARE(everything(stick).size(), 4); // no temporary left
        for (const QString &name : everything(stick))
            QCOMPARE(
                QImage(stick + QLatin1Char('/') + name).pixelColor(0, 0), QColor(Qt::darkGreen));
        return;
    }
    QVERIFY(chooseAll(templatePath, input, stick));

    const SeenMessage first = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    const QStringList order = window->wheels(); // the listing's, whichever comes first
    const int second
        = order.indexOf(QStringLiteral("Roue.png")) > order.indexOf(QStringLiteral("roue.png")) ? 0
                                                                                                : 1;
    const QString notMade = second == 0 ? QStringLiteral("Roue.png") : QStringLiteral("roue.png");
    QCOMPARE(first.text,
        QStringLiteral("4 fichiers générés\n1 fichiers ignorés :\n ") + stick + QLatin1Char('/')
            + notMade + QLatin1Char('\n'));
    QCOMPARE(first.details,
        stick + QLatin1Char('/') + notMade + QStringLiteral(" : ")
            + causeText({ NotMade::NameTaken }) + QLatin1Char('\n'));
    // The first one's output stays, under its own name.
    const QString made = notMade == QLatin1String("Roue.png") ? QStringLiteral("roue.png")
                                                              : QStringLiteral("Roue.png");
    QCOMPARE(everything(stick), (QStringList { "a.png", "b.png", "c.png", made }));
    const QImage kept(stick + QLatin1Char('/') + made);
    QCOMPARE(kept.pixelColor(templateSize.width() / 2, templateSize.height() / 2),
        QColor(made == QLatin1String("Roue.png") ? Qt::red : Qt::blue));

    // Run again over another template: every output there is replaced.
    QVERIFY(writeImage(filledImage(templateSize, Qt::darkGreen), templatePath));
    QVERIFY(QFile::remove(input + QLatin1Char('/') + notMade));
    QVERIFY(choose(parts.dirWheelsInputButton, input));
    const SeenMessage again = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(again.text, QStringLiteral("4 fichiers générés"));
    for (const QString &name : everything(stick))
        QCOMPARE(QImage(stick + QLatin1Char('/') + name).pixelColor(0, 0), QColor(Qt::darkGreen));
    QCOMPARE(everything(stick).size(), 4); // no temporary left
}

void TestHostileWrites::sourcesOnStick_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reached"); // the wheels folder, or the template
    QTest::newRow("FAT: the wheels folder in another case") << "fat"
                                                            << "wheels";
    QTest::newRow("exFAT: the wheels folder in another case") << "exfat"
                                                              << "wheels";
    QTest::newRow("FAT: the template under a wheel's name") << "fat"
                                                            << "template";
    QTest::newRow("exFAT: the template under a wheel's name") << "exfat"
                                                              << "template";
}

// A stick whose file system numbers files by the name they are reached by:
// neither the wheels nor the template are written over, whatever letter
// case leads the output folder to them.
void TestHostileWrites::sourcesOnStick()
{
    QFETCH(QString, kind);
    QFETCH(QString, reached);
    if (::geteuid() != 0)
        QSKIP("mounting a disk image needs root");
    const QString stick = dir->filePath(QStringLiteral("cle"));
    const MountedStick mounted(
        dir->filePath(QStringLiteral("disque.img")), stick, kind == QLatin1String("fat"), false);
    if (!mounted.skipped.isEmpty())
        QSKIP(qPrintable(mounted.skipped));
    const QString wheels = stick + QStringLiteral("/Wc");
    QVERIFY(QDir().mkpath(wheels));
    const QByteArray wheel = bandWheel();
    for (const char *name : { "/a.png", "/b.png" })
        QVERIFY(writeFile(wheels + QLatin1String(name), wheel));

    if (reached == QLatin1String("wheels")) {
        // The same folder, typed in lower case.
        QVERIFY(chooseAll(templatePath, wheels, stick + QStringLiteral("/wc")));
        const SeenMessage seen = run();
        QVERIFY2(script->done(), qPrintable(script->report()));
        QCOMPARE(seen.text,
            QStringLiteral(
                "Le dossier de sortie doit être différent du dossier contenant les wheels."));
    } else {
        // The template in the output folder, a wheel named as it is in
        // another case.
        const QString output = stick + QStringLiteral("/sortie");
        QVERIFY(QDir().mkpath(output));
        const QString stickTemplate = output + QStringLiteral("/Template.png");
        QVERIFY(QFile::copy(templatePath, stickTemplate));
        QVERIFY(writeFile(wheels + QStringLiteral("/template.png"), wheel));
        const QByteArray templateBytes = fileBytes(stickTemplate);
        QVERIFY(chooseAll(stickTemplate, wheels, output));
        const SeenMessage seen = run();
        QVERIFY2(script->done(), qPrintable(script->report()));
        QCOMPARE(seen.text,
            QStringLiteral("2 fichiers générés\n1 fichiers ignorés :\n ") + output
                + QStringLiteral("/template.png\n"));
        QCOMPARE(seen.details,
            output + QStringLiteral("/template.png : ") + causeText({ NotMade::SameAsSource })
                + QLatin1Char('\n'));
        QCOMPARE(fileBytes(stickTemplate), templateBytes);
        QCOMPARE(everything(output), (QStringList { "Template.png", "a.png", "b.png" }));
    }
    // The wheels are as they were.
    for (const char *name : { "/a.png", "/b.png" })
        QCOMPARE(fileBytes(wheels + QLatin1String(name)), wheel);
}

void TestHostileWrites::sizeLimitSignal()
{
    // In a process of its own, started as the program starts (its main()
    // has SIGXFSZ ignored): a write past the limit must fail, not kill it.
    QVERIFY(writeImage(noiseImage(QSize(200, 150), 3), templatePath));
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    QVERIFY(writeFile(input + QStringLiteral("/b.png"), QByteArray()));
    const QString older = output + QStringLiteral("/a.png");
    QVERIFY(writeFile(older, QByteArray("ancienne version")));

    // 16 blocks of 512 bytes: far below the noisy composite's size.
    const ChildRun child
        = runBatchChild({ templatePath, input, output }, QStringLiteral("ulimit -f 16 &&"));
    QVERIFY2(child.finished, qPrintable(child.errors));
    QCOMPARE(child.summary,
        QStringLiteral("0 fichiers générés\n2 fichiers ignorés :\n ") + older + QLatin1Char('\n')
            + input + QStringLiteral("/b.png\n"));
    QCOMPARE(fileBytes(older), QByteArray("ancienne version"));
    QCOMPARE(everything(output), QStringList { "a.png" });
}

void TestHostileWrites::fewBytesCostLittle_data()
{
    QTest::addColumn<bool>("asTemplate"); // else as the wheel

    QTest::newRow("as the wheel") << false;
    QTest::newRow("as the template") << true;
}

void TestHostileWrites::fewBytesCostLittle()
{
    QFETCH(bool, asTemplate);

    // 49 bytes whose text chunk declares 2 GB: the toolkit's decoder would
    // allocate them all before finding the file's end.
    QByteArray declared(4, '\0');
    qToBigEndian(quint32(2000000000), reinterpret_cast<uchar *>(declared.data()));
    const QByteArray tiny
        = pngHeader(1, 1, 8, 6, false) + declared + QByteArray("tEXtComment", 11) + '\0';
    QCOMPARE(tiny.size(), 49);
    const QString tinyPath = dir->filePath(QStringLiteral("petit.png"));
    QVERIFY(writeFile(tinyPath, tiny));
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    if (!asTemplate)
        QVERIFY(writeFile(input + QStringLiteral("/b.png"), tiny));

    const ChildRun child = runBatchChild({ asTemplate ? tinyPath : templatePath, input, output });
    if (asTemplate) {
        // Refused when chosen: the child's script meets the refusal instead
        // of the next chooser.
        QVERIFY2(child.errors.contains(QStringLiteral("est illisible")), qPrintable(child.errors));
    } else {
        QVERIFY2(child.finished, qPrintable(child.errors));
        QCOMPARE(child.summary,
            QStringLiteral("1 fichiers générés\n1 fichiers ignorés :\n ") + input
                + QStringLiteral("/b.png\n"));
    }
    const QRegularExpression peak(QStringLiteral("peak memory: (\\d+) KB"));
    const QRegularExpressionMatch match = peak.match(child.errors);
    QVERIFY2(match.hasMatch(), qPrintable(child.errors));
    // A program of this size takes tens of megabytes, under the sanitizers
    // a few hundred: far from the 2 GB the chunk declares.
    QVERIFY2(match.captured(1).toLongLong() < qint64(700) * 1024, qPrintable(match.captured(0)));
}

void TestHostileWrites::linkPlantedDuringWrites()
{
    const int count = 1200;
    const QByteArray wheel = encodedImage(discImage(QSize(8, 6), bandColour));
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("w%1.png").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(writeFile(input + QLatin1Char('/') + names.last(), wheel));
    }
    const QString outsideFile = dir->filePath(QStringLiteral("notes.txt"));
    const QString outsideFolder = dir->filePath(QStringLiteral("dehors"));
    const QString spareFolder = dir->filePath(QStringLiteral("reserve"));
    const QString stopFile = dir->filePath(QStringLiteral("stop"));
    QVERIFY(writeFile(outsideFile, QByteArray("à garder")));
    QVERIFY(QDir().mkpath(outsideFolder));
    QVERIFY(QDir().mkpath(spareFolder));
    QVERIFY(chooseAll());

    QProcess planter;
    planter.start(programBesideTest(QStringLiteral("tarvolix_link_planter")),
        { output, QString::number(count), outsideFile, outsideFolder, spareFolder, stopFile });
    QVERIFY(planter.waitForStarted());
    const SeenMessage seen = run();
    // Stopped at a safe point, never between taking a name away and putting
    // an output back; it also stops by itself once past the last name.
    QVERIFY(writeFile(stopFile, QByteArray()));
    // (Already finished, it answers false.)
    if (planter.state() != QProcess::NotRunning)
        QVERIFY(planter.waitForFinished(-1));
    QCOMPARE(planter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(planter.exitCode(), 0);
    QVERIFY2(script->done(), qPrintable(script->report()));

    // Nothing outside the output folder changed.
    QCOMPARE(fileBytes(outsideFile), QByteArray("à garder"));
    QCOMPARE(everything(outsideFolder), QStringList());
    QCOMPARE(everything(spareFolder), QStringList());
    // Every name holds a complete output, or it is listed as not made and
    // holds none; the summary says exactly that.
    int made = 0;
    QString notMade;
    for (const QString &name : names) {
        const QString path = output + QLatin1Char('/') + name;
        if (!QFileInfo(path).isSymLink() && QFileInfo(path).isFile()) {
            QCOMPARE(QImageReader(path).size(), templateSize);
            ++made;
        } else {
            notMade += path + QLatin1Char('\n');
        }
    }
    const QString said = QString::number(made) + QStringLiteral(" fichiers générés");
    QCOMPARE(seen.text,
        notMade.isEmpty() ? said
                          : said + QLatin1Char('\n') + QString::number(count - made)
                + QStringLiteral(" fichiers ignorés :\n ") + notMade);
    for (const QString &entry : everything(output))
        QVERIFY2(names.contains(entry), qPrintable(entry)); // no temporary file left
    // The run must have met links, or it proved nothing.
    const int planted = planter.readAllStandardOutput().trimmed().toInt();
    QVERIFY2(planted > 0, "no link was planted during the run");
    qInfo("%d outputs made, %d not, %d links planted", made, count - made, planted);
}

void TestHostileWrites::namesOutsideEncoding_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("name"); // its twin: the same without the byte 0xff or 0xe9
    QTest::addColumn<bool>("counted"); // as the toolkit lists the twin

    QTest::newRow("plain file") << "file" << QByteArray("lat\xe9.png") << true;
    QTest::newRow("hidden file") << "file" << QByteArray(".cach\xff.png") << false;
    QTest::newRow("upper-case extension") << "file" << QByteArray("X\xe9.PNG") << true;
    QTest::newRow("link to a wheel") << "link" << QByteArray("lien\xff.png") << true;
    QTest::newRow("dangling link") << "dangling" << QByteArray("perdu\xff.png") << false;
    QTest::newRow("sub-folder") << "folder" << QByteArray("dossier\xff.png") << true;
    QTest::newRow("FIFO") << "fifo" << QByteArray("tube\xff.png") << false;
    QTest::newRow("not a PNG name") << "file" << QByteArray("texte\xff.txt") << false;
}

void TestHostileWrites::namesOutsideEncoding()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, name);
    QFETCH(bool, counted);

    QByteArray twin = name;
    twin.replace('\xff', "").replace('\xe9', "");
    const QByteArray good = bandWheel();
    const QString elsewhere = dir->filePath(QStringLiteral("ailleurs.png"));
    QVERIFY(writeFile(elsewhere, good));
    QVERIFY(writeFile(input + QStringLiteral("/w.png"), good)); // one wheel the toolkit sees
    const QByteArray folder = QFile::encodeName(input);
    RawEntries entries(folder);
    for (const QByteArray &entry : { name, twin })
        QVERIFY2(entries.make(entry, kind, good, QFile::encodeName(elsewhere)),
            qPrintable(QStringLiteral("%1: %2").arg(
                QString::fromLatin1(entry.toHex()), qt_error_string())));
    // What the toolkit's own listing does with the twin decides.
    const bool twinListed
        = QDir(input).entryList({ QStringLiteral("*.png") }).contains(QFile::decodeName(twin));
    QCOMPARE(twinListed, counted);
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    // The name as the toolkit decodes it: the bad byte a replacement character.
    const QString decoded = input + QLatin1Char('/') + QFile::decodeName(name) + QLatin1Char('\n');
    QVERIFY(QFile::decodeName(name).contains(QChar(0xfffd)));
    QCOMPARE(seen.text.contains(decoded), counted);
    const int wheels = 1 + 2 * int(counted);
    QCOMPARE(parts.progressBar->maximum(), wheels);
}

void TestHostileWrites::namesOutsideEncodingSorted()
{
    // Sorted as the toolkit sorts names, letter case ignored, and named in
    // the summary before the wheels it could open.
    const QByteArray folder = QFile::encodeName(input);
    RawEntries entries(folder);
    const QByteArray good = bandWheel();
    for (const char *name : { "c\xff.png", "a\xff.png", "B\xff.png" })
        QVERIFY(entries.make(name, QStringLiteral("file"), good, QByteArray()));
    QVERIFY(writeFile(input + QStringLiteral("/w.png"), good));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text,
        QStringLiteral("1 fichiers générés\n3 fichiers ignorés :\n ") + input
            + QStringLiteral("/a\uFFFD.png\n") + input + QStringLiteral("/B\uFFFD.png\n") + input
            + QStringLiteral("/c\uFFFD.png\n"));
}

void TestHostileWrites::onlyNamesOutsideEncoding()
{
    // No PNG the toolkit can list, but PNGs all the same: a summary naming
    // them, not the message that the folder has none.
    const QByteArray folder = QFile::encodeName(input);
    RawEntries entries(folder);
    const QByteArray good = bandWheel();
    for (const char *name : { "bad\xff.png", "lat\xe9.png" })
        QVERIFY(entries.make(name, QStringLiteral("file"), good, QByteArray()));
    QVERIFY(chooseAll());
    QVERIFY(window->wheels().isEmpty()); // the listing itself is the toolkit's

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.icon, int(QMessageBox::Warning));
    QCOMPARE(seen.text,
        QStringLiteral("0 fichiers générés\n2 fichiers ignorés :\n ") + input
            + QStringLiteral("/bad\uFFFD.png\n") + input + QStringLiteral("/lat\uFFFD.png\n"));
    QCOMPARE(everything(output), QStringList());
}
#endif

#ifdef Q_OS_WIN
void TestHostileWrites::readOnlyRefused()
{
    const QString older = output + QStringLiteral("/a.png");
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(SetFileAttributesW(
        reinterpret_cast<const wchar_t *>(older.utf16()), FILE_ATTRIBUTE_READONLY));
    const auto writable = qScopeGuard([&] {
        SetFileAttributesW(reinterpret_cast<const wchar_t *>(older.utf16()), FILE_ATTRIBUTE_NORMAL);
    });
    QVERIFY(writeFile(input + QStringLiteral("/a.png"), bandWheel()));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, oneNotMade(older));
    QCOMPARE(fileBytes(older), QByteArray("ancienne version"));
    QVERIFY(GetFileAttributesW(reinterpret_cast<const wchar_t *>(older.utf16()))
        & FILE_ATTRIBUTE_READONLY);
    QCOMPARE(everything(output), QStringList { "a.png" });
}
#endif

void TestHostileWrites::longNames_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("249 bytes") << QString(245, QLatin1Char('r')) + QStringLiteral(".png");
    QTest::newRow("255 bytes") << QString(251, QLatin1Char('r')) + QStringLiteral(".png");
    QTest::newRow("255 bytes in two-byte letters")
        << QString(125, QChar(0xe9)) + QStringLiteral("a.png");
}

void TestHostileWrites::longNames()
{
    QFETCH(QString, name);

    // An older output under the same long name is replaced like any other.
    const QString older = output + QLatin1Char('/') + name;
    QVERIFY(writeFile(older, QByteArray("ancienne version")));
    QVERIFY(writeFile(input + QLatin1Char('/') + name, bandWheel()));
    QVERIFY(chooseAll());

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QImage made;
    QVERIFY(QImageReader(older).read(&made));
    QCOMPARE(made.size(), templateSize);
    QCOMPARE(made.pixel(templateSize.width() / 2, templateSize.height() / 2), bandColour);
    QCOMPARE(everything(output), QStringList { name });
}

void TestHostileWrites::colourKey_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<bool>("asTemplate"); // else as the wheel

    QTest::newRow("16-bit RGB wheel") << 2 << false;
    QTest::newRow("16-bit grey wheel") << 0 << false;
    QTest::newRow("16-bit RGB template") << 2 << true;
    QTest::newRow("16-bit grey template") << 0 << true;
}

void TestHostileWrites::colourKey()
{
    QFETCH(int, colourType);
    QFETCH(bool, asTemplate);

    const QRgb wheelColour = qRgb(20, 200, 60);
    const QString keyedTemplate = dir->filePath(QStringLiteral("modele16.png"));
    QVERIFY(writeFile(keyedTemplate, keyedPng(colourType)));
    if (asTemplate)
        QVERIFY(
            writeImage(filledImage(QSize(4, 4), wheelColour), input + QStringLiteral("/a.png")));
    else
        QVERIFY(writeFile(input + QStringLiteral("/a.png"), keyedPng(colourType)));
    QVERIFY(chooseAll(asTemplate ? keyedTemplate : templatePath, input, output));

    const SeenMessage seen = run();
    QVERIFY2(script->done(), qPrintable(script->report()));
    QCOMPARE(seen.text, QStringLiteral("1 fichiers générés"));
    QImage made;
    QVERIFY(QImageReader(output + QStringLiteral("/a.png")).read(&made));
    if (asTemplate) {
        // The 4 x 4 wheel at (10, 8) of the 24 x 20 template.
        QCOMPARE(made.size(), QSize(24, 20));
        QCOMPARE(firstDifference(made,
                     [&](int x, int y) {
                         return QRect(10, 8, 4, 4).contains(x, y) ? wheelColour
                                                                  : keyedPixel(colourType, x);
                     }),
            QString());
    } else {
        // The 24 x 20 wheel at (20, 14) of the 64 x 48 template.
        QCOMPARE(made.size(), templateSize);
        QCOMPARE(firstDifference(made,
                     [&](int x, int y) {
                         const QRect wheel(20, 14, 24, 20);
                         const QRgb pixel = wheel.contains(x, y) ? keyedPixel(colourType, x - 20)
                                                                 : qRgba(0, 0, 0, 0);
                         return qAlpha(pixel) == 0 ? templateColour : pixel;
                     }),
            QString());
    }
}

QTEST_MAIN(TestHostileWrites)
#include "tst_hostile_writes.moc"
