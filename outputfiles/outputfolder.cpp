#include "outputfolder.h"

#include "filesystemcalls.h"
#include "replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

OutputFolder::OutputFolder(const QString &path, const FileIdentity &chosen)
    : OutputFolder(path, chosen, systemCalls())
{}

#ifdef Q_OS_WIN

namespace {

// Windows' own form of path; past MAX_PATH its functions take only the
// extended form, which QFile builds the same way.
QString windowsPath(const QString &path)
{
    const QString plain = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (plain.startsWith(QLatin1String("\\\\?\\")))
        return plain;
    if (plain.startsWith(QLatin1String("\\\\")))
        return QStringLiteral("\\\\?\\UNC\\") + plain.mid(2);
    if (plain.size() > 2 && plain.at(1) == QLatin1Char(':'))
        return QStringLiteral("\\\\?\\") + plain;
    return plain;
}

// The folder's path as the system resolved it when it was opened (links
// and junctions followed), or the chosen one when it cannot say.
QString resolvedPathOf(HANDLE handle, const QString &fallback)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle, &buffer[0], DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return fallback;
        if (length < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(length));
        buffer.resize(length + 1);
    }
    return fallback;
}

} // namespace

OutputFolder::OutputFolder(const QString &path, const FileIdentity &chosen, FileSystemCalls &calls)
    : chosenPath(path), chosenIdentity(chosen), calls(calls)
{
    if (path.isEmpty() || !chosen.known)
        return;
    // Shared for reading and writing, not for deletion: nobody may move,
    // rename or remove the folder while a run holds it.
    const QString plain = windowsPath(path);
    HANDLE opened = calls.createFile(nativePath(plain), FILE_LIST_DIRECTORY,
        FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (opened == INVALID_HANDLE_VALUE)
        return;
    BY_HANDLE_FILE_INFORMATION information = {};
    FileIdentity found;
    // Its answer read only once it says it gave one.
    found.known = calls.getFileInformationByHandle(opened, &information);
    if (found.known) {
        found.device = information.dwVolumeSerialNumber;
        found.file = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    if (!found.known || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        || found != chosen) {
        calls.closeHandle(opened);
        return;
    }
    handle = opened;
    resolvedPath = resolvedPathOf(opened, plain);
}

OutputFolder::~OutputFolder()
{
    if (!handle)
        return;
    removeStaleTemporaries(calls, handle);
    calls.closeHandle(handle);
}

bool OutputFolder::isOpen() const
{
    return handle != nullptr;
}

bool OutputFolder::holdsSameFileAs(const QString &name, const QStringList &otherPaths)
{
    if (!isOpen())
        return false;
    const FileIdentity entry = entryIdentity(name);
    if (!entry.known) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    // Nothing at the other's name is nothing to write over.
    return std::any_of(otherPaths.begin(), otherPaths.end(),
        [&](const QString &other) { return !other.isEmpty() && leadsTo(other, entry) != 0; });
}

bool OutputFolder::replace(const QString &name, const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    // GetLastError() says why: ERROR_ALREADY_EXISTS for another name's
    // output, else the look-up's cause.
    if (writtenUnderAnotherName(name))
        return false;
    FileIdentity made;
    if (!replaceFileIn(calls, held(), name, bytes, &made))
        return false;
    written.push_back({ name, made });
    return true;
}

bool OutputFolder::writtenUnderAnotherName(const QString &name)
{
    if (written.empty())
        return false;
    const FileIdentity now = entryIdentity(name);
    // Nothing at the name is no alias; a look-up that fails cannot tell,
    // and the output is not written.
    if (!now.known) {
        const DWORD error = GetLastError();
        return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    const bool alias = std::any_of(written.begin(), written.end(), [&](const Written &earlier) {
        return earlier.name != name && earlier.identity == now
            && entryIdentity(earlier.name) == now;
    });
    if (alias)
        SetLastError(ERROR_ALREADY_EXISTS);
    return alias;
}

FileIdentity OutputFolder::entryIdentity(const QString &name) const
{
    return entryIdentityIn(calls, held(), name);
}

HeldFolder OutputFolder::held() const
{
    // The folder is the one chosen (checked when it was opened): its
    // entries are on the chosen folder's volume.
    HeldFolder folder;
    folder.handle = handle;
    folder.path = resolvedPath;
    folder.volume = chosenIdentity.device;
    return folder;
}

#else

OutputFolder::OutputFolder(const QString &path, const FileIdentity &chosen, FileSystemCalls &calls)
    : chosenPath(path), chosenIdentity(chosen), calls(calls)
{
    if (path.isEmpty() || !chosen.known)
        return;
    const int fd = retried([&] {
        return calls.open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0)
        return;
    struct stat status;
    if (retried([&] { return calls.fstat(fd, &status); }) != 0 || identityOf(status) != chosen) {
        calls.close(fd);
        return;
    }
    descriptor = fd;
}

OutputFolder::~OutputFolder()
{
    if (descriptor < 0)
        return;
    // Once the run's own writes are done: what earlier runs left.
    removeStaleTemporaries(calls, descriptor);
    calls.close(descriptor);
}

bool OutputFolder::isOpen() const
{
    return descriptor >= 0;
}

bool OutputFolder::holdsSameFileAs(const QString &name, const QStringList &otherPaths)
{
    if (!isOpen())
        return false;
    struct stat entry;
    const QByteArray encoded = QFile::encodeName(name);
    if (retried([&] {
            return calls.fstatat(descriptor, encoded.constData(), &entry, AT_SYMLINK_NOFOLLOW);
        })
        != 0)
        return errno != ENOENT;
    std::optional<bool> numbered; // asked once, when the numbers cannot tell
    for (const QString &otherPath : otherPaths) {
        struct stat other;
        // Nothing at the other's name is nothing to write over.
        const int found = statusOf(otherPath, &other);
        if (found < 0 || (found > 0 && identityOf(other) == identityOf(entry)))
            return true;
        if (found == 0 || other.st_dev != entry.st_dev || !S_ISREG(other.st_mode)
            || !S_ISREG(entry.st_mode))
            continue;
        if (!numbered) {
            struct statfs system;
            if (retried([&] { return calls.fstatfs(descriptor, &system); }) != 0)
                return true;
            numbered = numbersFiles(system);
        }
        if (!*numbered && reachedUnderAnotherName(name, entry, otherPath, other))
            return true;
    }
    return false;
}

bool OutputFolder::reachedUnderAnotherName(const QString &name, const struct stat &entry,
    const QString &otherPath, const struct stat &other) const
{
    // First the other's folder must be this one: the same numbers, or, as
    // the numbers cannot tell, the same status and the same entries.
    const QFileInfo otherInfo(otherPath);
    struct stat folder, otherFolder;
    if (statusOf(otherInfo.absolutePath(), &otherFolder) <= 0
        || retried([&] { return calls.fstat(descriptor, &folder); }) != 0)
        return true;
    QList<QByteArray> held;
    if (retried([&] { return calls.listNames(descriptor, &held); }) != 0)
        return true;
    if (identityOf(folder) != identityOf(otherFolder)) {
        if (folder.st_dev != otherFolder.st_dev || !sameStatus(folder, otherFolder))
            return false;
        const QStringList listed
            = QDir(otherInfo.absolutePath())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QSet<QByteArray> theirs;
        for (const QString &entryName : listed)
            theirs.insert(QFile::encodeName(entryName));
        if (theirs != QSet<QByteArray>(held.begin(), held.end()))
            return false;
    }
    // One entry under names that letter case alone tells apart, or under
    // a name the folder does not hold as such (a short name) with the
    // other's status.
    if (name.compare(otherInfo.fileName(), Qt::CaseInsensitive) == 0)
        return true;
    return (!held.contains(QFile::encodeName(name))
               || !held.contains(QFile::encodeName(otherInfo.fileName())))
        && sameStatus(entry, other);
}

bool OutputFolder::replace(const QString &name, const QByteArray &bytes)
{
    if (!isOpen())
        return false;
    // errno says why: EEXIST for another name's output, else the look-up's cause.
    if (writtenUnderAnotherName(name))
        return false;
    const QByteArray entry = QFile::encodeName(name);
    struct stat made;
    if (!replaceFileIn(calls, descriptor, entry, bytes, &made))
        return false;
    written.push_back({ name, identityOf(made) });
    if (listed)
        names.insert(entry);
    return true;
}

bool OutputFolder::writtenUnderAnotherName(const QString &name)
{
    if (written.empty())
        return false;
    const QByteArray entry = QFile::encodeName(name);
    struct stat now;
    // Nothing at the name is no alias; a look-up that fails cannot tell,
    // and the output is not written.
    if (retried(
            [&] { return calls.fstatat(descriptor, entry.constData(), &now, AT_SYMLINK_NOFOLLOW); })
        != 0)
        return errno != ENOENT;
    const FileIdentity identity = identityOf(now);
    for (const Written &earlier : written)
        if (earlier.name != name && earlier.identity == identity
            && entryIdentity(earlier.name) == identity) {
            errno = EEXIST;
            return true;
        }
    // A file system that numbers its nodes by name (FUSE without use_ino:
    // exfat-fuse, fusefat) gives one file other numbers under other names.
    // A name it resolves without holding it exactly is another entry's
    // alias: one of this run's outputs when both names show the same status,
    // asked of the file system itself (the kernel keeps each name's status
    // a while, and the older one's may be from before this run).
    if (holdsExactly(entry))
        return false;
    if (freshStatus(entry, &now) != 0)
        return errno != ENOENT;
    const bool alias = std::any_of(written.begin(), written.end(), [&](const Written &earlier) {
        struct stat theirs;
        return earlier.name != name && freshStatus(QFile::encodeName(earlier.name), &theirs) == 0
            && sameStatus(theirs, now);
    });
    if (alias)
        errno = EEXIST;
    return alias;
}

int OutputFolder::freshStatus(const QByteArray &entry, struct stat *status) const
{
    return retried([&] { return calls.fstatatSynced(descriptor, entry.constData(), status); });
}

bool OutputFolder::holdsExactly(const QByteArray &name)
{
    if (!listed) {
        QList<QByteArray> held;
        // Unlisted, every name counts as held: the numbers alone decide.
        if (retried([&] { return calls.listNames(descriptor, &held); }) != 0)
            return true;
        names = QSet<QByteArray>(held.begin(), held.end());
        listed = true;
    }
    return names.contains(name);
}

FileIdentity OutputFolder::entryIdentity(const QString &name) const
{
    struct stat status;
    const QByteArray entry = QFile::encodeName(name);
    if (retried([&] {
            return calls.fstatat(descriptor, entry.constData(), &status, AT_SYMLINK_NOFOLLOW);
        })
        != 0)
        return FileIdentity();
    return identityOf(status);
}

#endif

OutputFolders::OutputFolders() : calls(&systemCalls()) {}

std::unique_ptr<OutputFolder> OutputFolders::opened(
    const QString &path, const FileIdentity &chosen) const
{
    return std::make_unique<OutputFolder>(path, chosen, *calls);
}

OutputFolder &OutputFolders::open(const QString &path, const FileIdentity &chosen)
{
    for (auto &folder : held)
        if (folder->path() == path && folder->identity() == chosen) {
            if (!folder->isOpen()) // too many open files then, perhaps not now
                folder = opened(path, chosen);
            return *folder;
        }
    held.push_back(opened(path, chosen));
    return *held.back();
}
