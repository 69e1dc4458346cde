#include "replacefile.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

#include "filesystemcalls.h"

#ifdef Q_OS_WIN
#include "fileidentity.h"

#include <windows.h>

#include <vector>
#else
#include "filemetadata.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int temporaryDigits = 12;

// Short whatever the output's name, so that an output whose own name is as
// long as the file system allows can still be replaced; hidden on Linux, so
// that a listing of the folder never offers it as a wheel.
QString temporaryName()
{
    const QByteArray random = QUuid::createUuid().toRfc4122().toHex().left(temporaryDigits);
    return QStringLiteral(".tarvolix-") + QLatin1String(random) + QStringLiteral(".tmp");
}

// Enough fresh names to get past any left by someone else; each is tried
// exclusively, so one that exists, as a file or a link, is never opened.
constexpr int attempts = 16;
// Removals of a temporary tried before it is left for a later run.
constexpr int removalAttempts = 3;

// A temporary that a run would be writing has been touched within this
// long: one older was left behind (its removal failed, the run was killed).
constexpr qint64 staleSeconds = 3600;

// Whether name is one of temporaryName()'s.
bool isTemporaryName(const QByteArray &name)
{
    static const QByteArray prefix(".tarvolix-"), suffix(".tmp");
    if (name.size() != prefix.size() + temporaryDigits + suffix.size() || !name.startsWith(prefix)
        || !name.endsWith(suffix))
        return false;
    const QByteArray digits = name.mid(prefix.size(), temporaryDigits);
    return std::all_of(digits.begin(), digits.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

#ifdef Q_OS_WIN

namespace {

bool writeAll(FileSystemCalls &calls, HANDLE handle, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const DWORD chunk = DWORD(qMin<qint64>(left, 1 << 24));
        DWORD written = 0;
        if (!calls.writeFile(handle, data, chunk, &written))
            return false;
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// Whether the entry `name` may be taken away: not while another program
// (an image viewer) holds it without sharing deletion. Asked first, as
// Wine's ReplaceFileW leaves a stray file of its own behind when it finds
// out.
bool replaceable(FileSystemCalls &calls, HANDLE folder, const QString &name)
{
    const HANDLE handle = calls.openEntry(folder, nativePath(name), DELETE | SYNCHRONIZE);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    calls.closeHandle(handle);
    return true;
}

// ReplaceFileW keeps the older output's security descriptor, attributes
// and streams. False when it could not; *onlyCopy then says whether the
// temporary is all that is left of the output, which must then stay.
bool putOverOlder(
    FileSystemCalls &calls, const QString &temporary, const QString &finalPath, bool *onlyCopy)
{
    *onlyCopy = false;
    if (calls.replaceFile(
            nativePath(finalPath), nativePath(temporary), REPLACEFILE_IGNORE_MERGE_ERRORS))
        return true;
    // Without a backup name, this error means the older file is gone and
    // the new one is still under its temporary name: the only copy left,
    // moved into place, never deleted.
    if (GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT)
        return false;
    *onlyCopy = true;
    return calls.moveFileEx(nativePath(temporary), nativePath(finalPath), MOVEFILE_WRITE_THROUGH);
}

// The identity of the file open at `file`, an entry of the held folder:
// its index, asked of the file alone, and the folder's volume. The volume's
// serial number, asked of a file, is a query of the volume (under Wine a
// round trip to the mount manager, in another process).
FileIdentity identityIn(FileSystemCalls &calls, const HeldFolder &folder, HANDLE file)
{
    FILE_INTERNAL_INFORMATION internal = {};
    FileIdentity identity;
    identity.known
        = calls.queryInformationFile(file, FileInternalInformation, &internal, sizeof internal);
    if (identity.known) {
        identity.device = folder.volume;
        identity.file = quint64(internal.IndexNumber.QuadPart);
    }
    return identity;
}

// What is at the entry `name` of the held folder (the entry itself, a link
// not followed): its attributes and identity, true; false when nothing is
// there; false too, with *failed, when the look-up failed otherwise
// (GetLastError() saying why).
bool lookUp(FileSystemCalls &calls, const HeldFolder &folder, const QString &name,
    DWORD *attributes, FileIdentity *identity, bool *failed)
{
    *failed = false;
    const HANDLE entry
        = calls.openEntry(folder.handle, nativePath(name), FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    if (entry == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *failed = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        return false;
    }
    FILE_BASIC_INFORMATION basic = {};
    const bool known
        = calls.queryInformationFile(entry, FileBasicInformation, &basic, sizeof basic);
    if (known) {
        *attributes = basic.FileAttributes;
        *identity = identityIn(calls, folder, entry);
    }
    const DWORD error = GetLastError();
    calls.closeHandle(entry);
    SetLastError(error);
    *failed = !known || !identity->known;
    return !*failed;
}

// Keeps the cause of the failure that led here across the clean-up.
class KeptError
{
public:
    KeptError() : error(GetLastError()) {}
    ~KeptError() { SetLastError(error); }
    KeptError(const KeptError &) = delete;
    KeptError &operator=(const KeptError &) = delete;

private:
    DWORD error;
};

// Hidden while it is written, so that no listing offers it as a picture;
// shown again just before it takes the output's name.
bool setAttributes(FileSystemCalls &calls, HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes;
    return calls.setFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Makes sure the temporary is gone once its removal was asked (through its
// own handle or the folder's): Wine answers success to both and, when the
// folder has been moved from outside it, removes nothing, for it removes by
// the path the folder had (and knows no other). A temporary still in the
// folder is tried again, then emptied and hidden there, for the next run
// in that folder to remove (removeStaleTemporaries()).
void makeSureRemoved(FileSystemCalls &calls, HANDLE folder, const QString &temporary)
{
    for (int i = 1; i < removalAttempts && calls.hasEntry(folder, nativePath(temporary)); ++i)
        calls.deleteEntry(folder, nativePath(temporary));
    if (!calls.hasEntry(folder, nativePath(temporary)))
        return;
    const HANDLE left = calls.openEntry(
        folder, nativePath(temporary), FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE);
    if (left == INVALID_HANDLE_VALUE)
        return;
    FILE_END_OF_FILE_INFO empty = {};
    calls.setFileInformationByHandle(left, FileEndOfFileInfo, &empty, sizeof empty);
    setAttributes(calls, left, FILE_ATTRIBUTE_HIDDEN);
    calls.closeHandle(left);
}

// Removes the temporary through the folder's handle, wherever the folder
// has moved meanwhile, keeping the cause of the failure that led here.
void removeTemporary(FileSystemCalls &calls, HANDLE folder, const QString &temporary)
{
    const KeptError cause;
    calls.deleteEntry(folder, nativePath(temporary));
    makeSureRemoved(calls, folder, temporary);
}

// Removes the temporary through its own handle, or through the folder's,
// wherever the folder has moved meanwhile, then closes it.
void discard(FileSystemCalls &calls, HANDLE handle, HANDLE folder, const QString &temporary)
{
    const KeptError cause;
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    const bool marked = calls.setFileInformationByHandle(
        handle, FileDispositionInfo, &disposition, sizeof disposition);
    calls.closeHandle(handle);
    if (!marked)
        calls.deleteEntry(folder, nativePath(temporary));
    makeSureRemoved(calls, folder, temporary);
}

} // namespace

FileIdentity entryIdentityIn(FileSystemCalls &calls, const HeldFolder &folder, const QString &name)
{
    // Found from the held folder, the entry itself (a link not followed),
    // as on Linux.
    const HANDLE entry
        = calls.openEntry(folder.handle, nativePath(name), FILE_READ_ATTRIBUTES | SYNCHRONIZE);
    if (entry == INVALID_HANDLE_VALUE)
        return FileIdentity();
    const FileIdentity identity = identityIn(calls, folder, entry);
    const DWORD error = GetLastError();
    calls.closeHandle(entry);
    SetLastError(error);
    return identity;
}

bool replaceFileIn(FileSystemCalls &calls, const HeldFolder &folder, const QString &name,
    const QByteArray &bytes, FileIdentity *written)
{
    const HANDLE held = folder.handle;
    DWORD attributes = 0;
    // The older file as it is now: the one to replace, and no other.
    FileIdentity olderIdentity;
    bool failed = false;
    const bool older = lookUp(calls, folder, name, &attributes, &olderIdentity, &failed);
    if (failed)
        return false;
    // A read-only file stays as it is, as on Linux; a folder or a link
    // (a reparse point) is none of our pictures. Each with its cause.
    if (older && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (older && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (older && !replaceable(calls, held, name))
        return false;
    QString entry;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int i = 0; i < attempts && handle == INVALID_HANDLE_VALUE; ++i) {
        entry = temporaryName();
        handle = calls.createEntry(
            held, nativePath(entry), GENERIC_WRITE | DELETE, FILE_ATTRIBUTE_HIDDEN);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS
            && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (!writeAll(calls, handle, bytes) || !calls.flushFileBuffers(handle)
        || !setAttributes(calls, handle, FILE_ATTRIBUTE_NORMAL)) {
        discard(calls, handle, held, entry);
        return false;
    }
    if (!older) {
        // Renamed through its own handle, where nothing may be at the name
        // by then: another program's file put there meanwhile stays.
        if (!calls.renameEntry(handle, held, nativePath(name))) {
            discard(calls, handle, held, entry);
            return false;
        }
        *written = identityIn(calls, folder, handle);
        // Whole, flushed and at its name: made, whatever the closing says.
        calls.closeHandle(handle);
        if (!written->known)
            *written = entryIdentityIn(calls, folder, name);
        return true;
    }
    if (!calls.closeHandle(handle)) {
        removeTemporary(calls, held, entry);
        return false;
    }
    // ReplaceFileW replaces what is at the name when it is called: another
    // program's file put there meanwhile stays, looked at right before.
    const FileIdentity now = entryIdentityIn(calls, folder, name);
    if (now != olderIdentity) {
        if (now.known)
            SetLastError(ERROR_FILE_INVALID);
        removeTemporary(calls, held, entry);
        return false;
    }
    bool onlyCopy = false;
    const QString temporary = folder.path + QLatin1Char('\\') + entry;
    if (putOverOlder(calls, temporary, folder.path + QLatin1Char('\\') + name, &onlyCopy)) {
        *written = entryIdentityIn(calls, folder, name);
        return true;
    }
    if (!onlyCopy)
        removeTemporary(calls, held, entry);
    return false;
}

void removeStaleTemporaries(FileSystemCalls &calls, void *folderHandle)
{
    QVector<FolderEntry> entries;
    if (!calls.listEntries(folderHandle, &entries))
        return;
    // File times count 100 ns from 1601, 11644473600 s before 1970.
    const qint64 now = (QDateTime::currentSecsSinceEpoch() + 11644473600LL) * 10000000LL;
    for (const FolderEntry &entry : qAsConst(entries))
        if (!(entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            && isTemporaryName(entry.name.toUtf8())
            && now - entry.lastWrite > staleSeconds * 10000000LL)
            calls.deleteEntry(folderHandle, nativePath(entry.name));
}

#else

namespace {

bool writeAll(FileSystemCalls &calls, int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = calls.write(fd, data, size_t(qMin<qint64>(left, 1 << 24)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written == 0)
            errno = ENOSPC;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The older file's owner, permissions, ACL and attributes, read from the
// file itself, checked to be the one that was looked at.
bool keepOlder(FileSystemCalls &calls, int folder, const QByteArray &name,
    const struct stat &olderStatus, int fd)
{
    int older = retried([&] {
        return calls.openat(
            folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    });
    if (older < 0 && errno == EACCES) // write-only: still ours to replace
        older = retried([&] {
            return calls.openat(
                folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        });
    if (older < 0)
        return false;
    struct stat opened;
    bool kept = retried([&] { return calls.fstat(older, &opened); }) == 0;
    if (kept && !sameFile(opened, olderStatus)) {
        errno = ESTALE; // swapped since it was looked at
        kept = false;
    }
    kept = kept && keepMetadata(calls, older, opened, fd);
    const int cause = errno;
    calls.close(older);
    errno = cause;
    return kept;
}

// Removes the temporary, keeping the cause of the failure that led here.
// A removal that fails (a disk that answers EIO or ENOSPC once) is tried
// again; a temporary that still stays is hidden, and a later run removes
// it (removeStaleTemporaries()).
void removeTemporary(FileSystemCalls &calls, int folder, const QByteArray &temporary)
{
    const int cause = errno;
    for (int i = 0; i < removalAttempts; ++i)
        if (retried([&] { return calls.unlinkat(folder, temporary.constData()); }) == 0
            || errno == ENOENT)
            break;
    errno = cause;
}

// Puts the temporary at `name`, where nothing was when it was checked: a
// file another program put there meanwhile is never replaced (EEXIST).
// Where the file system cannot rename without replacing, a second name is
// made where the name is free, then the temporary's removed; where it has
// no hard links either (FAT, exFAT), the name is checked once more right
// before the rename. 0, or -1 and errno.
int placeNew(
    FileSystemCalls &calls, int folder, const QByteArray &temporary, const QByteArray &name)
{
    if (retried([&] {
            return calls.renameatNoReplace(folder, temporary.constData(), name.constData());
        })
        == 0)
        return 0;
    if (errno != EINVAL)
        return -1;
    if (retried([&] { return calls.linkat(folder, temporary.constData(), name.constData()); })
        == 0) {
        removeTemporary(calls, folder, temporary);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP && errno != EMLINK
        && errno != ENOSYS)
        return -1;
    struct stat there;
    if (retried(
            [&] { return calls.fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW); })
        == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT)
        return -1;
    return retried([&] { return calls.renameat(folder, temporary.constData(), name.constData()); });
}

// Puts the temporary at `name` in place of the older file there, as
// olderStatus saw it: never over another file that came to the name since.
// Where the file system can swap two names, the two are swapped and what
// comes out at the temporary's name must be that older file, then
// removed; anything else is swapped back. Where it cannot, or where its
// node numbers cannot tell (FUSE numbering by name), the name is looked at
// once more right before the rename. 0, or -1 and errno (ESTALE for
// another file there).
int placeOver(FileSystemCalls &calls, int folder, const QByteArray &temporary,
    const QByteArray &name, const struct stat &olderStatus)
{
    const auto exchange = [&] {
        return retried([&] {
            return calls.renameatExchange(folder, temporary.constData(), name.constData());
        });
    };
    struct stat status;
    if (exchange() == 0) {
        if (retried([&] {
                return calls.fstatat(folder, temporary.constData(), &status, AT_SYMLINK_NOFOLLOW);
            }) == 0
            && sameFile(status, olderStatus)) {
            removeTemporary(calls, folder, temporary); // the older file, replaced
            return 0;
        }
        // Another file, or one the numbers do not tell: back as it was,
        // tried again as a removal is. Should that still fail, the new file
        // is in place and the other one kept under the temporary's name.
        int back = exchange();
        for (int i = 1; i < removalAttempts && back != 0; ++i)
            back = exchange();
        if (back != 0)
            return 0;
    } else if (errno != EINVAL) {
        return -1;
    }
    if (retried(
            [&] { return calls.fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW); })
        != 0)
        return -1;
    if (!sameFile(status, olderStatus)) {
        errno = ESTALE;
        return -1;
    }
    return retried([&] { return calls.renameat(folder, temporary.constData(), name.constData()); });
}

} // namespace

void removeStaleTemporaries(FileSystemCalls &calls, int folder)
{
    QList<QByteArray> names;
    if (retried([&] { return calls.listNames(folder, &names); }) != 0)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QByteArray &name : qAsConst(names)) {
        struct stat status;
        if (!isTemporaryName(name) || retried([&] {
                return calls.fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW);
            }) != 0
            || !S_ISREG(status.st_mode) || now - qint64(status.st_mtim.tv_sec) < staleSeconds)
            continue;
        retried([&] { return calls.unlinkat(folder, name.constData()); });
    }
}

bool replaceFileIn(FileSystemCalls &calls, int folder, const QByteArray &name,
    const QByteArray &bytes, struct stat *written)
{
    struct stat olderStatus;
    const bool older = retried([&] {
        return calls.fstatat(folder, name.constData(), &olderStatus, AT_SYMLINK_NOFOLLOW);
    }) == 0;
    if (!older && errno != ENOENT)
        return false;
    // A link or a special file is no picture of ours; a file the user may
    // not write stays as it is, as QSaveFile leaves it.
    if (older && !S_ISREG(olderStatus.st_mode)) {
        errno = EEXIST;
        return false;
    }
    if (older && retried([&] { return calls.faccessat(folder, name.constData(), W_OK); }) != 0)
        return false;
    QByteArray temporary;
    int fd = -1;
    for (int i = 0; i < attempts && fd < 0; ++i) {
        temporary = temporaryName().toLatin1();
        // O_EXCL with O_CREAT never follows a link, dangling or not. Over an
        // older file, readable by its owner alone until it is given the
        // older's protection; a new one gets the usual 0666 less the umask.
        fd = retried([&] {
            return calls.openat(folder, temporary.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, older ? 0600 : 0666);
        });
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool done = (!older || keepOlder(calls, folder, name, olderStatus, fd))
        && writeAll(calls, fd, bytes) && retried([&] { return calls.fsync(fd); }) == 0
        && retried([&] { return calls.fstat(fd, written); }) == 0;
    // A network file system may report a failed write only at close. An
    // interrupted close has still closed the file (Linux closes it either
    // way), whose data is synced by then: nothing is lost.
    const int cause = errno;
    const bool closed = calls.close(fd) == 0 || (done && errno == EINTR);
    if (!done)
        errno = cause; // the first failure is the one to tell
    done = done && closed;
    if (!done
        || (older ? placeOver(calls, folder, temporary, name, olderStatus)
                  : placeNew(calls, folder, temporary, name))
            != 0) {
        removeTemporary(calls, folder, temporary);
        return false;
    }
    // The new file is whole and synced and in place: made, whatever the
    // folder's sync answers. What that sync could lose is the rename alone,
    // the older file coming back after a power cut, never a file cut short.
    retried([&] { return calls.fsync(folder); });
    return true;
}

#endif
