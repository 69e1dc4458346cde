// How an output replaces an older one, row by row: for each piece of the
// older file's metadata and each way a step can fail, on simulated file
// systems (no modes, no owners, no attributes, names folded, calls
// interrupted), through the folder the program writes with.

#include "fileidentity.h"
#include "fixtures.h"
#include "outputfolder.h"
#include "simulatedfilesystem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
namespace {

using Behaviour = SimulatedFileSystem::Behaviour;

// The two contents differ from their first letter and in length, so a comparison tells an
// untouched older file, a complete new one and a partly written one apart.
const QByteArray olderBytes("ancienne version");
const QByteArray newBytes("nouvelle version, plus longue que l'ancienne");
// The length is given because the value holds zero bytes, at which a plain C string would end: 4
// bytes, then 11 letters and signs, make 15. The folder's ACL has the same length but other bytes,
// so one cannot pass for the other.
const QByteArray aclBytes("\x02\0\0\0acl-entries", 15);
const QByteArray inheritedAcl("\x02\0\0\0from-folder", 15);

// The older output as a row sets it up.
struct Older
{
    // The defaults describe a plain file of the simulated user and group, so a row sets just the
    // fields it is about.
    bool exists = true;
    mode_t mode = 0644;
    uid_t owner = SimulatedFileSystem::user;
    gid_t group = SimulatedFileSystem::group;
    // An empty value means that the older file does not have the attribute; replacement() then
    // sets none.
    QByteArray acl;
    QByteArray userAttribute;
    QByteArray trustedAttribute;
};

// What the output is once the write is over.
struct Outcome
{
    // The fields after this one are compared only when it is true. After a refusal the test checks
    // instead that the older file still has its bytes and its mode.
    bool replaced = true;
    mode_t mode = 0644;
    uid_t owner = SimulatedFileSystem::user;
    gid_t group = SimulatedFileSystem::group;
    QByteArray acl;
    QByteArray userAttribute;
};

// For a first output: replacement() then sets up no file at all, and the other fields are not
// used.
Older noOlder()
{
    Older older;
    older.exists = false;
    return older;
}

Outcome refused()
{
    Outcome outcome;
    outcome.replaced = false;
    return outcome;
}

// The rows take a default Behaviour as the privileged case, so an ordinary user has to be asked
// for.
Behaviour unprivileged()
{
    Behaviour behaviour;
    behaviour.unprivileged = true;
    return behaviour;
}

// Takes the behaviour by value and returns it with one more fault, so calls can be nested to
// gather several. The calls of the named function are counted from 1 and both ends fail too: with
// first 1 and last 2, the third call goes through.
Behaviour failing(Behaviour behaviour, const char *call, int first, int last, int error)
{
    behaviour.faults.append({ call, first, last, error });
    return behaviour;
}

// The common case: an ordinary user for whom one single call fails, the nth.
Behaviour failing(const char *call, int nth, int error)
{
    return failing(unprivileged(), call, nth, nth, error);
}

// Keeps the permission and set-id bits and drops the file type. A file that cannot be read for its
// status gives -1, which no masked mode can equal.
mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777
                                                                     : mode_t(-1);
}

// What the file holds, even one its owner may only write (0200): made
// readable for the moment, its mode then put back.
QByteArray bytesOf(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status;
    // The texts in brackets differ from the contents the tests write, so a failed comparison
    // prints the reason.
    if (::stat(encoded.constData(), &status) != 0)
        return QByteArray("(missing)");
    const bool unreadable = !(status.st_mode & S_IRUSR);
    if (unreadable && ::chmod(encoded.constData(), (status.st_mode & 07777) | S_IRUSR) != 0)
        return QByteArray("(unreadable)");
    QByteArray bytes = fileBytes(path);
    // Callers read the mode with modeOf() right after the bytes, so a read bit left behind would
    // falsify that check.
    if (unreadable)
        ::chmod(encoded.constData(), status.st_mode & 07777);
    return bytes;
}

} // namespace

// Test columns hold their values through Qt's metatypes, so each type needs this before
// addColumn() or QFETCH uses it. It must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(Older)
Q_DECLARE_METATYPE(Outcome)
#endif

class TestWritePolicy : public QObject
{
    Q_OBJECT

private slots:
    void replacement_data();
    void replacement();
    void namesFolded_data();
    void namesFolded();
    void lookUpFailing_data();
    void lookUpFailing();
    void otherFileMeanwhile_data();
    void otherFileMeanwhile();
    void staleTemporaries();
    void removalsDoingNothing_data();
    void removalsDoingNothing();
    void folderAsChosen_data();
    void folderAsChosen();
    void folderTriedAgain();
    void sameFile_data();
    void sameFile();
    void sourceInOutputFolder_data();
    void sourceInOutputFolder();
};

#ifdef Q_OS_UNIX
void TestWritePolicy::replacement_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<Older>("older");
    QTest::addColumn<Outcome>("outcome");

    const Behaviour plain = unprivileged();
    Older o;
    Outcome r;

    // Modes: kept as they were, or as the file system gives them.
    QTest::newRow("new output: 0666 less the umask") << plain << noOlder() << Outcome {};
    o = Older {}, o.mode = 0600, r = Outcome {}, r.mode = 0600;
    QTest::newRow("protected 0600 stays 0600") << plain << o << r;
    Behaviour fixed = plain;
    fixed.modesFixed = true;
    QTest::newRow("protected 0600, modes fixed at creation: created 0600") << fixed << o << r;
    o.mode = 0200, r.mode = 0200;
    QTest::newRow("write-only 0200: still replaced") << plain << o << r;
    o.mode = 0444, r = Outcome {}, r.replaced = false;
    QTest::newRow("read-only 0444: refused") << plain << o << r;

    // Owner and group.
    o = Older {}, o.mode = 0664, o.group = 4322, r = Outcome {}, r.mode = 0644;
    QTest::newRow("group not ours: narrowed to everyone's") << plain << o << r;
    o = Older {}, o.mode = 06777, o.owner = 4321, o.group = 4322, r = Outcome {}, r.mode = 0777;
    QTest::newRow("someone else's set-id bits: dropped") << plain << o << r;
    o = Older {}, o.mode = 02640, o.owner = 4321, o.group = 4322;
    r = Outcome {}, r.mode = 02640, r.owner = 4321, r.group = 4322;
    QTest::newRow("privileged: owner, group and set-group bit kept") << Behaviour {} << o << r;
    QTest::newRow("owner change fails (EIO): refused")
        << failing(Behaviour {}, "fchown", 1, 1, EIO) << o << refused();
    Behaviour noOwners;
    noOwners.noOwners = true;
    o = Older {}, o.mode = 02664, o.owner = 4321, o.group = 4322;
    r = Outcome {}, r.owner = 0, r.group = 0, r.mode = 0644;
    QTest::newRow("no owners (ENOSYS): replaced, narrowed") << noOwners << o << r;

    // ACLs.
    o = Older {}, o.acl = aclBytes, r = Outcome {}, r.acl = aclBytes;
    QTest::newRow("ACL kept") << plain << o << r;
    QTest::newRow("ACL cannot be set (ENOTSUP): refused")
        << failing("fsetxattr", 1, ENOTSUP) << o << refused();
    QTest::newRow("ACL set fails (EIO): refused") << failing("fsetxattr", 1, EIO) << o << refused();
    o.group = 4322;
    QTest::newRow("ACL, group not ours: refused") << plain << o << refused();
    Behaviour inheriting = plain;
    inheriting.defaultAcl = inheritedAcl;
    QTest::newRow("folder's default ACL, older had none: removed")
        << inheriting << Older {} << Outcome {};
    // FAT through FUSE, for an ordinary user: every file someone else's.
    QTest::newRow("no ACL, its removal refused (EPERM): replaced")
        << failing("fremovexattr", 1, EPERM) << Older {} << Outcome {};
    QTest::newRow("folder's default ACL, its removal refused (EPERM): refused")
        << failing(inheriting, "fremovexattr", 1, 1, EPERM) << Older {} << refused();
    QTest::newRow("folder's default ACL cannot be removed (EIO): refused")
        << failing(inheriting, "fremovexattr", 1, 1, EIO) << Older {} << refused();

    // Extended attributes.
    o = Older {}, o.userAttribute = "garder", r = Outcome {}, r.userAttribute = "garder";
    QTest::newRow("user attribute kept") << plain << o << r;
    QTest::newRow("user attribute copy fails (EIO): refused")
        << failing("fsetxattr", 1, EIO) << o << refused();
    QTest::newRow("user attribute copy fails (ENOSPC): refused")
        << failing("fsetxattr", 1, ENOSPC) << o << refused();
    QTest::newRow("user attribute copy refused (EPERM): refused")
        << failing("fsetxattr", 1, EPERM) << o << refused();
    QTest::newRow("attributes not listed (EIO): refused")
        << failing("flistxattr", 1, EIO) << o << refused();
    o = Older {}, o.trustedAttribute = "système";
    QTest::newRow("the system's attribute, unprivileged: left to the system")
        << plain << o << Outcome {};

    // File systems that keep none of it (FAT, exFAT, many shares).
    Behaviour bare;
    bare.noModes = bare.noOwners = bare.noAttributes = true;
    o = Older {}, r = Outcome {}, r.mode = 0755, r.owner = 0, r.group = 0;
    QTest::newRow("no modes, owners or attributes: replaced") << bare << o << r;
    Behaviour noAttributes = plain;
    noAttributes.noAttributes = true;
    QTest::newRow("no attributes: replaced") << noAttributes << Older {} << Outcome {};

    // Interrupted calls are made again, however often.
    Behaviour interrupted = plain;
    interrupted.interruptions = 2;
    o = Older {}, o.mode = 0640, o.acl = aclBytes, o.userAttribute = "garder";
    r = Outcome {}, r.mode = 0640, r.acl = aclBytes, r.userAttribute = "garder";
    QTest::newRow("every call interrupted twice") << interrupted << o << r;
    interrupted.interruptions = 5;
    QTest::newRow("every call interrupted five times") << interrupted << o << r;

    // Each step failing: the older output stays, no temporary is left.
    const struct
    {
        const char *name, *call;
        int nth, error;
    } steps[] = { { "temporary not created", "openat", 1, EACCES },
        { "older not opened", "openat", 2, EIO }, { "write fails", "write", 1, EIO },
        { "disk full", "write", 1, ENOSPC }, { "quota", "write", 1, EDQUOT },
        { "file sync fails", "fsync", 1, EIO }, { "close fails", "close", 2, EIO },
        { "rename fails", "renameat", 1, EIO }, { "older's status not read", "fstat", 2, EIO } };
    for (const auto &step : steps)
        QTest::newRow(step.name) << failing(step.call, step.nth, step.error) << Older {}
                                 << refused();
    QTest::newRow("rename fails, the temporary's removal interrupted twice")
        << failing(failing("renameat", 1, EIO), "unlinkat", 1, 2, EINTR) << Older {} << refused();
    QTest::newRow("rename fails, the temporary's removal fails once (EIO)")
        << failing(failing("renameat", 1, EIO), "unlinkat", 1, 1, EIO) << Older {} << refused();
    QTest::newRow("rename fails, the temporary's removal fails twice (ENOSPC)")
        << failing(failing("renameat", 1, EIO), "unlinkat", 1, 2, ENOSPC) << Older {} << refused();
    // Synced, then closed whatever close answers (as Linux does): made.
    QTest::newRow("close interrupted after the sync")
        << failing("close", 2, EINTR) << Older {} << Outcome {};
    // The new file is whole and synced, in place: made.
    QTest::newRow("folder sync fails after the rename")
        << failing("fsync", 2, EIO) << Older {} << Outcome {};
}

void TestWritePolicy::replacement()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(Older, older);
    QFETCH(Outcome, outcome);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("roue.png"));
    SimulatedFileSystem calls(behaviour);
    if (older.exists) {
        QVERIFY(writeFile(path, olderBytes));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), older.mode) == 0);
        QVERIFY(calls.setOwner(path, older.owner, older.group));
        if (!older.acl.isEmpty())
            QVERIFY(calls.setAttribute(path, "system.posix_acl_access", older.acl));
        if (!older.userAttribute.isEmpty())
            QVERIFY(calls.setAttribute(path, "user.tarvolix", older.userAttribute));
        if (!older.trustedAttribute.isEmpty())
            QVERIFY(calls.setAttribute(path, "trusted.tarvolix", older.trustedAttribute));
    }
    const mode_t savedMask = ::umask(022);
    bool replaced = false;
    {
        OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
        QVERIFY(folder.isOpen());
        replaced = folder.replace(QStringLiteral("roue.png"), newBytes);
    }
    ::umask(savedMask);

    QCOMPARE(replaced, outcome.replaced);
    QCOMPARE(everything(dir.path()), QStringList { "roue.png" }); // no temporary left
    if (!outcome.replaced) {
        QCOMPARE(bytesOf(path), olderBytes);
        QCOMPARE(modeOf(path), older.mode);
        return;
    }
    QCOMPARE(bytesOf(path), newBytes);
    if (!behaviour.noModes)
        QCOMPARE(QString::number(modeOf(path), 8), QString::number(outcome.mode, 8));
    uid_t owner = 0;
    gid_t group = 0;
    QVERIFY(calls.ownerOf(path, &owner, &group));
    QCOMPARE(owner, outcome.owner);
    QCOMPARE(group, outcome.group);
    QCOMPARE(calls.attribute(path, "system.posix_acl_access"), outcome.acl);
    QCOMPARE(calls.attribute(path, "user.tarvolix"), outcome.userAttribute);
}

void TestWritePolicy::namesFolded_data()
{
    QTest::addColumn<bool>("olderOutput"); // a file of that name there before the run
    QTest::addColumn<bool>("numbersByName"); // else one number per file, as kernels give

    QTest::newRow("into an empty folder") << false << false;
    QTest::newRow("over an older output") << true << false;
    // Numbered by name, Roue.png and roue.png can have two numbers although they lead to one file,
    // so comparing numbers alone would not reveal the clash.
    QTest::newRow("numbered by name (FUSE), into an empty folder") << false << true;
    QTest::newRow("numbered by name (FUSE), over an older output") << true << true;
}

void TestWritePolicy::namesFolded()
{
    QFETCH(bool, olderOutput);
    QFETCH(bool, numbersByName);

    // Roue.png and roue.png, two wheels from a case-sensitive disk, written
    // to a folder that folds letter case: the second would replace the first.
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    if (olderOutput)
        QVERIFY(writeFile(dir.filePath(QStringLiteral("ROUE.png")), olderBytes));
    Behaviour behaviour = unprivileged();
    behaviour.foldNames = true;
    behaviour.numbersByName = numbersByName;
    SimulatedFileSystem calls(behaviour);
    OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
    QVERIFY(folder.isOpen());
    // What the folder holds under any letter case of roue.png: an older
    // output swapped for the new one keeps the name as the folder holds it
    // (as Windows' ReplaceFileW keeps it); a new one, or one renamed over
    // the older (where node numbers cannot tell the swap was right), takes
    // the name as given.
    const QString stored
        = olderOutput && !numbersByName ? QStringLiteral("ROUE.png") : QStringLiteral("Roue.png");
    const auto held = [&] { return bytesOf(dir.filePath(stored)); };

    QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première")));
    QVERIFY(!folder.replace(QStringLiteral("roue.png"), QByteArray("la seconde")));
    QCOMPARE(held(), QByteArray("la première"));
    QVERIFY(folder.replace(QStringLiteral("autre.png"), QByteArray("une autre")));
    // The same name again is the same output, rewritten.
    QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première, refaite")));
    QCOMPARE(held(), QByteArray("la première, refaite"));
    QCOMPARE(everything(dir.path()), (QStringList { stored, "autre.png" }));
    // A run again over names the folder holds as given asks nothing of the
    // file system itself: the listing tells (ROUE.png is not Roue.png).
    const int synced = calls.callsMade("fstatatSynced");
    {
        OutputFolder again(dir.path(), identityOf(dir.path()), calls);
        QVERIFY(again.replace(QStringLiteral("Roue.png"), QByteArray("la première, encore")));
        QVERIFY(again.replace(QStringLiteral("autre.png"), QByteArray("une autre, encore")));
    }
    if (stored == QLatin1String("Roue.png"))
        QCOMPARE(calls.callsMade("fstatatSynced"), synced);
}

void TestWritePolicy::lookUpFailing_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("error");
    QTest::newRow("status of the name (EIO)") << QByteArray("fstatat") << EIO;
    QTest::newRow("status of the name (ENOMEM)") << QByteArray("fstatat") << ENOMEM;
    QTest::newRow("fresh status of the name (EIO)") << QByteArray("fstatatSynced") << EIO;
}

// On a folder that folds names and numbers its nodes by name, a look-up
// that the check of letter case needs fails: the second output is not
// written, whatever it might have replaced.
void TestWritePolicy::lookUpFailing()
{
    QFETCH(QByteArray, call);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    Behaviour behaviour = unprivileged();
    behaviour.foldNames = behaviour.numbersByName = true;
    // The first output's calls counted, so that the next one fails.
    int made = 0;
    {
        QTemporaryDir rehearsal;
        QVERIFY(rehearsal.isValid());
        SimulatedFileSystem counting(behaviour);
        OutputFolder folder(rehearsal.path(), identityOf(rehearsal.path()), counting);
        QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première")));
        made = counting.callsMade(call);
    }
    SimulatedFileSystem calls(failing(behaviour, call.constData(), made + 1, made + 1, error));
    OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
    QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première")));
    QVERIFY(!folder.replace(QStringLiteral("roue.png"), QByteArray("la seconde")));
    QCOMPARE(errno, error); // the look-up's cause, not another name's output
    QVERIFY(calls.callsMade(call) > made);
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("Roue.png"))), QByteArray("la première"));
    QCOMPARE(everything(dir.path()), QStringList { "Roue.png" });
}

// What these show of Windows' calls, Linux's own rows show of its.
void TestWritePolicy::removalsDoingNothing_data() {}
void TestWritePolicy::removalsDoingNothing()
{
    QSKIP("the Windows write path's removals");
}

void TestWritePolicy::otherFileMeanwhile_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<bool>("olderOutput"); // a file of that name there before the run
    QTest::addColumn<int>("error");
    Behaviour plain = unprivileged();
    plain.appearsBeforeRename = "un autre programme";
    QTest::newRow("renamed without replacing") << plain << false << EEXIST;
    Behaviour linked = plain;
    linked.noRenameNoReplace = true;
    QTest::newRow("no such rename: a second name made") << linked << false << EEXIST;
    Behaviour checked = linked;
    checked.noHardLinks = true;
    QTest::newRow("no such rename, no hard links: the name checked again")
        << checked << false << EEXIST;
    // In place of the older output: the folder changed.
    Behaviour swapped = unprivileged();
    swapped.replacesBeforeRename = "un autre programme";
    QTest::newRow("over an older output: swapped in, seen, swapped back")
        << swapped << true << ESTALE;
    QTest::newRow("over an older output: swapped back at the second try")
        << failing(swapped, "renameat", 2, 2, EIO) << true << ESTALE;
    Behaviour rechecked = swapped;
    rechecked.noRenameExchange = true;
    QTest::newRow("over an older output, no such swap: the name checked again")
        << rechecked << true << ESTALE;
}

// Another program's file put at the output's name after the check, just
// before the output is renamed into place (at a new output's name, or in
// place of the older output): it stays, and the output is not made.
void TestWritePolicy::otherFileMeanwhile()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(bool, olderOutput);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("roue.png"));
    if (olderOutput)
        QVERIFY(writeFile(path, olderBytes));
    SimulatedFileSystem calls(behaviour);
    OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
    QVERIFY(folder.isOpen());
    QVERIFY(!folder.replace(QStringLiteral("roue.png"), newBytes));
    QCOMPARE(errno, error);
    QCOMPARE(bytesOf(path), QByteArray("un autre programme"));
    QCOMPARE(everything(dir.path()), QStringList { "roue.png" }); // no temporary left
    // Where nothing comes, the next output is made, by the same means: over
    // the file there now, or at another name.
    const QString next = olderOutput ? QStringLiteral("roue.png") : QStringLiteral("autre.png");
    QVERIFY(folder.replace(next, newBytes));
    QCOMPARE(bytesOf(dir.filePath(next)), newBytes);
    const QStringList left
        = olderOutput ? QStringList { "roue.png" } : QStringList { "autre.png", "roue.png" };
    QCOMPARE(everything(dir.path()), left);
}

void TestWritePolicy::folderTriedAgain()
{
    // Out of descriptors for a moment: the next wheel opens the folder.
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    SimulatedFileSystem calls(failing("open", 1, EMFILE));
    OutputFolders folders(calls);
    const FileIdentity chosen = identityOf(dir.path());
    QVERIFY(!folders.open(dir.path(), chosen).isOpen());
    OutputFolder &again = folders.open(dir.path(), chosen);
    QVERIFY(again.isOpen());
    QVERIFY(again.replace(QStringLiteral("roue.png"), newBytes));
    QCOMPARE(bytesOf(dir.filePath(QStringLiteral("roue.png"))), newBytes);
    // Held from then on: not opened a third time.
    QVERIFY(folders.open(dir.path(), chosen).isOpen());
    QCOMPARE(calls.callsMade("open"), 2);
}

#else
Q_DECLARE_METATYPE(SimulatedFileSystem::Behaviour)

namespace {

const QByteArray olderBytes("ancienne version");
const QByteArray newBytes("nouvelle version, plus longue");

// The error is a Windows error code here, not an errno value, and there is no privilege to set.
SimulatedFileSystem::Behaviour failing(const char *call, int nth, DWORD error)
{
    SimulatedFileSystem::Behaviour behaviour;
    behaviour.faults.append({ call, nth, nth, error });
    return behaviour;
}

} // namespace

void TestWritePolicy::replacement_data()
{
    QTest::addColumn<SimulatedFileSystem::Behaviour>("behaviour");
    QTest::addColumn<bool>("older"); // an older output there
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<bool>("temporaryKept"); // the only copy of the new output
    QTest::addColumn<bool>("readOnly"); // the older output read-only

    const SimulatedFileSystem::Behaviour plain;
    // Read-only: refused before a byte is written.
    QTest::newRow("older output read-only") << plain << true << false << false << true;
    QTest::newRow("new output") << plain << false << true << false << false;
    QTest::newRow("over an older output") << plain << true << true << false << false;
    QTest::newRow("temporary not created")
        << failing("createEntry", 1, ERROR_ACCESS_DENIED) << true << false << false << false;
    // Someone else's file at the first name: the next one is tried.
    QTest::newRow("temporary's name taken")
        << failing("createEntry", 1, ERROR_ALREADY_EXISTS) << true << true << false << false;
    QTest::newRow("disk full") << failing("writeFile", 1, ERROR_DISK_FULL) << true << false << false
                               << false;
    QTest::newRow("flush fails") << failing("flushFileBuffers", 1, ERROR_WRITE_FAULT) << true
                                 << false << false << false;
    QTest::newRow("older held by a viewer")
        << failing("replaceFile", 1, ERROR_SHARING_VIOLATION) << true << false << false << false;
    QTest::newRow("new output, rename refused")
        << failing("renameEntry", 1, ERROR_ACCESS_DENIED) << false << false << false << false;
    // The older one gone, the new one under its temporary name.
    QTest::newRow("error 1176: moved into place")
        << failing("replaceFile", 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT) << true << true << false
        << false;
    SimulatedFileSystem::Behaviour lost
        = failing("replaceFile", 1, ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    lost.faults.append({ "moveFileEx", 1, 1, ERROR_ACCESS_DENIED });
    QTest::newRow("error 1176, then the move refused: the only copy kept")
        << lost << true << false << true << false;
}

// As Wine answers once the folder has been moved from outside it: removals
// through handles answer success and remove nothing. The temporary is
// looked for again, tried again, and left empty and hidden for the next
// run in that folder.
void TestWritePolicy::removalsDoingNothing_data()
{
    QTest::addColumn<SimulatedFileSystem::Behaviour>("behaviour");
    for (const auto &fault : { failing("writeFile", 1, ERROR_DISK_FULL),
             failing("renameEntry", 1, ERROR_ACCESS_DENIED) }) {
        SimulatedFileSystem::Behaviour ignored = fault;
        ignored.removalsThroughHandlesIgnored = true;
        QTest::addRow("%s failing", fault.faults.first().call.constData()) << ignored;
    }
}

void TestWritePolicy::removalsDoingNothing()
{
    QFETCH(SimulatedFileSystem::Behaviour, behaviour);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    SimulatedFileSystem calls(behaviour);
    {
        OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
        QVERIFY(folder.isOpen());
        QVERIFY(!folder.replace(QStringLiteral("roue.png"), newBytes));
    }
    // Asked (through the file's handle or the folder's), then tried again twice.
    QVERIFY(calls.callsMade("deleteEntry") >= 2);
    const QStringList left = everything(dir.path());
    QCOMPARE(left.size(), 1);
    QVERIFY(left.first().startsWith(QLatin1String(".tarvolix-")));
    const QString path = QDir::toNativeSeparators(dir.filePath(left.first()));
    QCOMPARE(QFileInfo(path).size(), 0);
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t *>(path.utf16()));
    QVERIFY(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN));
}

void TestWritePolicy::replacement()
{
    QFETCH(SimulatedFileSystem::Behaviour, behaviour);
    QFETCH(bool, older);
    QFETCH(bool, replaced);
    QFETCH(bool, temporaryKept);
    QFETCH(bool, readOnly);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("roue.png"));
    if (older)
        QVERIFY(writeFile(path, olderBytes));
    const auto *native = reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16());
    if (readOnly)
        QVERIFY(SetFileAttributesW(native, FILE_ATTRIBUTE_READONLY));
    const auto writable = qScopeGuard([&] {
        if (readOnly)
            SetFileAttributesW(native, FILE_ATTRIBUTE_NORMAL);
    });
    SimulatedFileSystem calls(behaviour);
    {
        OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
        QVERIFY(folder.isOpen());
        QCOMPARE(folder.replace(QStringLiteral("roue.png"), newBytes), replaced);
    }
    if (readOnly) {
        QCOMPARE(calls.callsMade("writeFile"), 0);
        QCOMPARE(fileBytes(path), olderBytes);
        QCOMPARE(everything(dir.path()), QStringList { "roue.png" });
        return;
    }
    // Every byte went to a file hidden meanwhile, where any was written.
    if (calls.callsMade("writeFile") > 0)
        QVERIFY(calls.writtenHidden());
    QStringList expected;
    if (older || replaced)
        expected << QStringLiteral("roue.png");
    const QStringList left = everything(dir.path());
    if (temporaryKept) {
        QCOMPARE(left.size(), 1);
        QCOMPARE(fileBytes(dir.filePath(left.first())), newBytes);
        return;
    }
    QCOMPARE(left, expected);
    if (replaced) {
        QCOMPARE(fileBytes(path), newBytes);
        const DWORD attributes = GetFileAttributesW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()));
        QVERIFY(!(attributes & FILE_ATTRIBUTE_HIDDEN));
    } else if (older) {
        QCOMPARE(fileBytes(path), olderBytes);
    }
    // A temporary still open (a new output's, until it is renamed) went
    // through its own handle; one closed to replace the older output,
    // through the folder's.
    if (!replaced && !temporaryKept)
        QCOMPARE(calls.callsMade("deleteEntry"), calls.callsMade("replaceFile") > 0 ? 1 : 0);
}

void TestWritePolicy::lookUpFailing_data()
{
    QTest::addColumn<QByteArray>("call");
    QTest::addColumn<int>("error");
    QTest::newRow("opening the name (device error)")
        << QByteArray("openEntry") << int(ERROR_IO_DEVICE);
    QTest::newRow("the name's information (device error)")
        << QByteArray("queryInformationFile") << int(ERROR_IO_DEVICE);
}

// A look-up that the check for an output written under another name needs
// fails: the second output is not written, and the older file at its name
// stays.
void TestWritePolicy::lookUpFailing()
{
    QFETCH(QByteArray, call);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString older = dir.filePath(QStringLiteral("autre.png"));
    QVERIFY(writeFile(older, olderBytes));
    // The first output's calls counted, so that the next one fails.
    int made = 0;
    {
        QTemporaryDir rehearsal;
        QVERIFY(rehearsal.isValid());
        SimulatedFileSystem counting { SimulatedFileSystem::Behaviour() };
        OutputFolder folder(rehearsal.path(), identityOf(rehearsal.path()), counting);
        QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première")));
        made = counting.callsMade(call);
    }
    SimulatedFileSystem calls(failing(call.constData(), made + 1, DWORD(error)));
    OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
    QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première")));
    QVERIFY(!folder.replace(QStringLiteral("autre.png"), newBytes));
    QCOMPARE(int(GetLastError()), error);
    QVERIFY(calls.callsMade(call) > made);
    QCOMPARE(fileBytes(older), olderBytes);
    QCOMPARE(everything(dir.path()), (QStringList { "Roue.png", "autre.png" }));
}
void TestWritePolicy::otherFileMeanwhile_data()
{
    QTest::addColumn<SimulatedFileSystem::Behaviour>("behaviour");
    QTest::addColumn<bool>("olderOutput"); // a file of that name there before the run
    QTest::addColumn<int>("error");
    SimulatedFileSystem::Behaviour appearing;
    appearing.appearsBeforeMove = "un autre programme";
    QTest::newRow("a file put there before the move")
        << appearing << false << int(ERROR_ALREADY_EXISTS);
    SimulatedFileSystem::Behaviour replacing;
    replacing.replacesWhileWritten = "un autre programme";
    QTest::newRow("put in place of the older output while the new one is written")
        << replacing << true << int(ERROR_FILE_INVALID);
}

// Another program's file put at the output's name after the check (at a
// new output's name just before the move, or in place of the older output
// while the new one is written): it stays, the output is not made, no
// temporary is left.
void TestWritePolicy::otherFileMeanwhile()
{
    QFETCH(SimulatedFileSystem::Behaviour, behaviour);
    QFETCH(bool, olderOutput);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("roue.png"));
    if (olderOutput) {
        QVERIFY(writeFile(path, QByteArray("ancienne version")));
        behaviour.replacedPath = QDir::toNativeSeparators(path);
    }
    SimulatedFileSystem calls(behaviour);
    OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
    QVERIFY(folder.isOpen());
    QVERIFY(!folder.replace(QStringLiteral("roue.png"), QByteArray("nouvelle version")));
    QCOMPARE(int(GetLastError()), error);
    QCOMPARE(fileBytes(path), QByteArray("un autre programme"));
    QCOMPARE(everything(dir.path()), QStringList { "roue.png" });
    // Where nothing comes, the next output is made: over the file there
    // now, or at another name.
    const QString next = olderOutput ? QStringLiteral("roue.png") : QStringLiteral("autre.png");
    QVERIFY(folder.replace(next, QByteArray("nouvelle version")));
    QCOMPARE(fileBytes(dir.filePath(next)), QByteArray("nouvelle version"));
    const QStringList left
        = olderOutput ? QStringList { "roue.png" } : QStringList { "autre.png", "roue.png" };
    QCOMPARE(everything(dir.path()), left);
}

void TestWritePolicy::folderTriedAgain()
{
    QSKIP("the simulated file systems are POSIX ones");
}

void TestWritePolicy::namesFolded_data()
{
    QTest::addColumn<bool>("olderOutput");
    QTest::addColumn<SimulatedFileSystem::Behaviour>("behaviour");

    const SimulatedFileSystem::Behaviour plain;
    QTest::newRow("into an empty folder") << false << plain;
    QTest::newRow("over an older output") << true << plain;
    // The new file's index, asked of its handle, not told: asked again of
    // its name.
    QTest::newRow("into an empty folder, the index told by the name")
        << false << failing("queryInformationFile", 1, ERROR_IO_DEVICE);
}

void TestWritePolicy::namesFolded()
{
    QFETCH(bool, olderOutput);
    QFETCH(SimulatedFileSystem::Behaviour, behaviour);

    // Windows folds letter case itself: Roue.png and roue.png are one file.
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    if (olderOutput)
        QVERIFY(writeFile(dir.filePath(QStringLiteral("ROUE.png")), QByteArray("ancienne")));
    SimulatedFileSystem calls(behaviour);
    OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
    QVERIFY(folder.isOpen());
    QVERIFY(folder.replace(QStringLiteral("Roue.png"), QByteArray("la première")));
    QVERIFY(!folder.replace(QStringLiteral("roue.png"), QByteArray("la seconde")));
    QFile held(dir.filePath(QStringLiteral("roue.png")));
    QVERIFY(held.open(QIODevice::ReadOnly));
    QCOMPARE(held.readAll(), QByteArray("la première"));
    QCOMPARE(everything(dir.path()).size(), 1);
}
#endif

// What an earlier run left: a temporary whose removal failed, untouched
// for hours, goes once the next run is done with the folder; one that
// another run is writing now, and other hidden files, stay.
void TestWritePolicy::staleTemporaries()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString stale = dir.filePath(QStringLiteral(".tarvolix-0123456789ab.tmp"));
    const QString fresh = dir.filePath(QStringLiteral(".tarvolix-ba9876543210.tmp"));
    const QString similar = dir.filePath(QStringLiteral(".tarvolix-notes.tmp"));
    for (const QString &path : { stale, fresh, similar })
        QVERIFY(writeFile(path, olderBytes));
    for (const QString &path : { stale, similar }) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(qint64(-3) * 3600),
            QFileDevice::FileModificationTime));
    }
#ifdef Q_OS_UNIX
    SimulatedFileSystem calls(unprivileged());
#else
    SimulatedFileSystem calls { SimulatedFileSystem::Behaviour() };
#endif
    {
        OutputFolder folder(dir.path(), identityOf(dir.path()), calls);
        QVERIFY(folder.replace(QStringLiteral("roue.png"), newBytes));
        QVERIFY(QFileInfo::exists(stale)); // not while the run writes
    }
    QCOMPARE(everything(dir.path()),
        (QStringList { ".tarvolix-ba9876543210.tmp", ".tarvolix-notes.tmp", "roue.png" }));
}

void TestWritePolicy::folderAsChosen_data()
{
    QTest::addColumn<QString>("change"); // what happens at the chosen name after the choice
    QTest::addColumn<bool>("opens");

    QTest::newRow("unchanged") << "none" << true;
#ifdef Q_OS_UNIX
    QTest::newRow("renamed away, a link to another folder put there") << "link" << false;
#else
    // What the system says of the folder, asked through the write path's
    // calls: without an answer, no folder is known to be the one chosen.
    QTest::newRow("the folder's information refused") << "information refused" << false;
#endif
    QTest::newRow("renamed away, another folder made there") << "folder" << false;
    QTest::newRow("renamed away, nothing there") << "nothing" << false;
}

void TestWritePolicy::folderAsChosen()
{
    QFETCH(QString, change);
    QFETCH(bool, opens);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString chosen = dir.filePath(QStringLiteral("sortie"));
    const QString elsewhere = dir.filePath(QStringLiteral("ailleurs"));
    QVERIFY(QDir().mkpath(chosen) && QDir().mkpath(elsewhere));
    const FileIdentity identity = identityOf(chosen);
    QVERIFY(identity.known);
    if (change != QLatin1String("none"))
        QVERIFY(QDir().rename(chosen, dir.filePath(QStringLiteral("déplacé"))));
    if (change == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, chosen));
    else if (change == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(chosen));

#ifdef Q_OS_WIN
    SimulatedFileSystem::Behaviour behaviour;
    if (change == QLatin1String("information refused"))
        behaviour.faults.append({ "getFileInformationByHandle", 1, 1, ERROR_ACCESS_DENIED });
    SimulatedFileSystem calls(behaviour);
    OutputFolder folder(chosen, identity, calls);
#else
    OutputFolder folder(chosen, identity);
#endif
    QCOMPARE(folder.isOpen(), opens);
    QCOMPARE(folder.replace(QStringLiteral("roue.png"), QByteArray("nouvelle")), opens);
    QCOMPARE(everything(elsewhere), QStringList());
    if (change == QLatin1String("folder"))
        QCOMPARE(everything(chosen), QStringList());
}

void TestWritePolicy::sameFile_data()
{
    // Paths under a folder holding "roue.png", "autre.png" (other bytes),
    // "copie.png" (the same bytes) and "dossier/".
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("hardLink"); // second made a hard link to first
    QTest::addColumn<bool>("same");

    QTest::newRow("one path") << "roue.png"
                              << "roue.png" << false << true;
    QTest::newRow("two files") << "roue.png"
                               << "autre.png" << false << false;
    QTest::newRow("two files of the same bytes") << "roue.png"
                                                 << "copie.png" << false << false;
    QTest::newRow("a hard link") << "roue.png"
                                 << "lien.png" << true << true;
    QTest::newRow("nothing at the first") << "absent.png"
                                          << "roue.png" << false << false;
    QTest::newRow("nothing at the second") << "roue.png"
                                           << "absent.png" << false << false;
    // Two spellings of one folder: comparing the paths as text would call them different.
    QTest::newRow("a folder and itself") << "dossier"
                                         << "dossier/." << false << true;
    QTest::newRow("a folder and a file") << "dossier"
                                         << "roue.png" << false << false;
#ifdef Q_OS_WIN
    // Names that differ in letter case only lead to one file there.
    QTest::newRow("other letter case") << "roue.png"
                                       << "ROUE.PNG" << false << true;
#endif
}

// The guard that keeps a run from writing over its template or a wheel.
void TestWritePolicy::sameFile()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, hardLink);
    QFETCH(bool, same);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("roue.png")), QByteArray("roue")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("autre.png")), QByteArray("autre")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("copie.png")), QByteArray("roue")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dossier")));
    const QString a = dir.filePath(first);
    const QString b = dir.filePath(second);
    if (hardLink) {
#ifdef Q_OS_WIN
        QVERIFY(
            CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(b).utf16()),
                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(a).utf16()), nullptr));
#else
        QVERIFY(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) == 0);
#endif
    }
    QCOMPARE(isSameFile(a, b), same);
    QCOMPARE(isSameFile(b, a), same);
}

void TestWritePolicy::sourceInOutputFolder_data()
{
    // Names in an output folder "sortie" holding the template "Template.png",
    // "copie.png" (the same bytes), "roue.png" (another file than the wheel
    // of that name) and "lien.png", a hard link to the wheel; the sources
    // are "sortie/Template.png" and "wheels/roue.png".
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sourcesGone");
    QTest::addColumn<QString>("fileSystem"); // "plain", "folded", "by name"
    QTest::addColumn<QByteArray>("failing"); // a call that fails once, once the folder is open
    QTest::addColumn<bool>("same");

    QTest::newRow("the template") << "Template.png" << false << "plain" << QByteArray() << true;
    QTest::newRow("a hard link to a wheel")
        << "lien.png" << false << "plain" << QByteArray() << true;
    QTest::newRow("a copy of the template")
        << "copie.png" << false << "plain" << QByteArray() << false;
    QTest::newRow("nothing at the name")
        << "absente.png" << false << "plain" << QByteArray() << false;
    QTest::newRow("the sources gone") << "Template.png" << true << "plain" << QByteArray() << false;
    QTest::newRow("the template in another letter case")
        << "template.png" << false << "folded" << QByteArray() << true;
#ifdef Q_OS_WIN
    QTest::newRow("the name's look-up failing")
        << "copie.png" << false << "plain" << QByteArray("openEntry") << true;
    QTest::newRow("the entry's identity unreadable")
        << "copie.png" << false << "plain" << QByteArray("queryInformationFile") << true;
#else
    // Numbered by name, as exfat-fuse and fusefat number nodes: the numbers
    // cannot tell, the entry itself is seen through both names.
    QTest::newRow("the template in another letter case, numbered by name")
        << "template.png" << false << "by name" << QByteArray() << true;
    QTest::newRow("a copy, numbered by name")
        << "copie.png" << false << "by name" << QByteArray() << false;
    QTest::newRow("a wheel's name in another folder, numbered by name")
        << "roue.png" << false << "by name" << QByteArray() << false;
    // Never written through (replace()): the entry itself is no source.
    QTest::newRow("a symbolic link to the template")
        << "symbolique.png" << false << "plain" << QByteArray() << false;
    QTest::newRow("the name's look-up failing")
        << "copie.png" << false << "plain" << QByteArray("fstatat") << true;
    QTest::newRow("the file system's kind unknown, numbered by name")
        << "copie.png" << false << "by name" << QByteArray("fstatfs") << true;
#endif
}

// The guard that keeps a run from writing over its template or a wheel,
// asked of the folder the run writes into, through its calls: another
// name for a source is a source; a look-up that fails cannot tell.
void TestWritePolicy::sourceInOutputFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, sourcesGone);
    QFETCH(QString, fileSystem);
    QFETCH(QByteArray, failing);
    QFETCH(bool, same);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString output = dir.filePath(QStringLiteral("sortie"));
    const QString wheels = dir.filePath(QStringLiteral("wheels"));
    QVERIFY(QDir().mkpath(output) && QDir().mkpath(wheels));
    const QString templatePath = output + QStringLiteral("/Template.png");
    const QString wheelPath = wheels + QStringLiteral("/roue.png");
    QVERIFY(writeFile(templatePath, QByteArray("template")));
    QVERIFY(writeFile(output + QStringLiteral("/copie.png"), QByteArray("template")));
    QVERIFY(writeFile(output + QStringLiteral("/roue.png"), QByteArray("roue")));
    QVERIFY(writeFile(wheelPath, QByteArray("roue")));
    const QString link = output + QStringLiteral("/lien.png");
#ifdef Q_OS_WIN
    QVERIFY(CreateHardLinkW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(wheelPath).utf16()), nullptr));
    SimulatedFileSystem::Behaviour behaviour;
    const int nth = 1;
    if (!failing.isEmpty())
        behaviour.faults.append({ failing, nth, nth, ERROR_IO_DEVICE });
#else
    // Made for the rows that use them, where the folder under the
    // simulation can hold them (not on a FAT or exFAT TMPDIR).
    if (name == QLatin1String("lien.png")
        && ::link(QFile::encodeName(wheelPath).constData(), QFile::encodeName(link).constData())
            != 0)
        QSKIP(qPrintable(QStringLiteral("no hard link in %1: %2")
                             .arg(dir.path(), QString::fromLocal8Bit(std::strerror(errno)))));
    if (name == QLatin1String("symbolique.png")
        && !QFile::link(QStringLiteral("Template.png"), output + QStringLiteral("/symbolique.png")))
        QSKIP(qPrintable(QStringLiteral("no symbolic link in %1").arg(dir.path())));
    Behaviour behaviour;
    behaviour.foldNames = fileSystem != QLatin1String("plain");
    behaviour.numbersByName = fileSystem == QLatin1String("by name");
    const int nth = 1;
    if (!failing.isEmpty())
        behaviour.faults.append({ failing, nth, nth, EIO });
#endif
    const QStringList sources = sourcesGone
        ? QStringList { dir.filePath(QStringLiteral("ailleurs/Template.png")),
              wheels + QStringLiteral("/absente.png") }
        : QStringList { templatePath, wheelPath };
    SimulatedFileSystem calls(behaviour);
    OutputFolder folder(output, identityOf(output), calls);
    QVERIFY(folder.isOpen());
    QCOMPARE(folder.holdsSameFileAs(name, sources), same);
    if (!failing.isEmpty())
        QCOMPARE(calls.callsMade(failing), nth);
}

// Nothing here needs widgets or a screen, so the main without a GUI is enough and the tests also
// run where there is no display.
QTEST_GUILESS_MAIN(TestWritePolicy)
#include "tst_writepolicy.moc"
