/*
 * Stands between a caller and the real file system, counting calls by name and making chosen ones
 * fail with a chosen error before anything reaches the system. On Unix, owners, groups and
 * extended attributes live in records keyed by real inode number, so a test can play another user
 * without touching the files' real ones, while contents, names and modes stay on the disk. Names
 * may also be folded by letter case, and another program's file may be slipped in just before a
 * rename. On Windows the calls go through in the same way, with faults, interfering files and
 * removals that are only pretended. The set-up and look-up helpers, such as setOwner() and
 * attribute(), bypass the counts and the faults.
 */
#include "simulatedfilesystem.h"

#include <QFile>

#include <iterator>

#ifdef Q_OS_UNIX

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The one attribute outside "user." that an unprivileged owner may set in fsetxattr(); files made
// by openat() get it from the default ACL.
const QByteArray accessAcl("system.posix_acl_access");

// Follows symbolic links, so the helpers that use it reach the record of a link's target.
bool statPath(const QString &path, struct stat *status)
{
    return ::stat(QFile::encodeName(path).constData(), status) == 0;
}

} // namespace

// The gate that the simulated calls pass first; true means fail now, with errno already set.
// Interruptions come before the count, so an interrupted try has no number. With interruptions at
// 2, the first two tries give EINTR, the third goes on as call 1, and the fourth is interrupted
// again.
bool SimulatedFileSystem::intercepted(const QByteArray &call)
{
    // close() is never interrupted in the write path's sense: it is not retried.
    if (call != "close") {
        auto pending = pendingInterruptions.find(call);
        if (pending == pendingInterruptions.end())
            pending = pendingInterruptions.insert(call, behaviour.interruptions);
        if (*pending > 0) {
            --*pending;
            errno = EINTR;
            return true;
        }
        *pending = behaviour.interruptions;
    }
    const int n = ++counts[call];
    // Call numbers start at 1 and both ends count: first 2 and last 3 fail the second and third
    // calls. When several faults match, the first in the list gives the error.
    for (const Behaviour::Fault &fault : behaviour.faults)
        if (call == fault.call && n >= fault.first && n <= fault.last) {
            errno = fault.error;
            return true;
        }
    return false;
}

// Gives the name to hand to the real system. When the folder cannot be listed or no entry matches,
// the name comes back as given, and the real call then reports a missing entry itself.
QByteArray SimulatedFileSystem::folded(int folder, const char *name) const
{
    QByteArray plain(name);
    if (!behaviour.foldNames)
        return plain;
    // Case-preserving, as FAT's long names, exFAT and NTFS are: a name
    // leads to the entry stored under any of its letter cases.
    QList<QByteArray> stored;
    // Asks the system directly rather than this class's listNames(), so that a lookup uses up no
    // count, interruption or fault meant for the caller.
    if (systemCalls().listNames(folder, &stored) == 0)
        for (const QByteArray &entry : stored)
            if (entry.toLower() == plain.toLower())
                return entry;
    return plain;
}

// Uses the real fstat, so the number is the true one that keys the records, whatever simulate()
// shows to callers.
bool SimulatedFileSystem::inodeOfFd(int fd, quint64 *inode) const
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    *inode = quint64(status.st_ino);
    return true;
}

// Turns a real status into the one the caller sees. It has to be given the real inode number, so
// it must not be applied twice to the same status. An empty reachedBy keeps that number.
void SimulatedFileSystem::simulate(struct stat *status, const QByteArray &reachedBy)
{
    // Looked up before the number may be replaced below, as the records are keyed by the real one.
    const Inode &inode = inodeOf(status->st_ino);
    status->st_uid = inode.owner;
    status->st_gid = inode.group;
    // The file type is kept and only the permissions are replaced: a regular file of mode 0600
    // shows as 0755, still a regular file.
    if (behaviour.noModes)
        status->st_mode = (status->st_mode & S_IFMT) | 0755;
    // The number depends on the name used, so one file reached by two names looks like two files,
    // and a renamed file seems to change number. The added bit keeps the number from being zero.
    if (behaviour.numbersByName && !reachedBy.isEmpty())
        status->st_ino = ino_t(qHash(reachedBy)) | (ino_t(1) << 40);
}

// Expects a status that simulate() has already filled in, with access made of 4 for read, 2 for
// write and 1 for execute. Only one class of bits is consulted, as in Unix: an owner refused by
// the owner's bits is not helped by the group's. For mode 0640, a group member asking for 6 is
// granted only 4, so is denied.
bool SimulatedFileSystem::denied(const struct stat &status, int access)
{
    if (!behaviour.unprivileged)
        return false;
    int shift = 0; // everyone's bits
    if (status.st_uid == user)
        shift = 6;
    else if (status.st_gid == group)
        shift = 3;
    const int granted = int(status.st_mode >> shift) & 7;
    return (access & granted) != access;
}

// Changes the record alone; the file on the disk keeps its real owner. False when the path cannot
// be reached.
bool SimulatedFileSystem::setOwner(const QString &path, uid_t owner, gid_t ownerGroup)
{
    struct stat status;
    if (!statPath(path, &status))
        return false;
    Inode &inode = inodeOf(status.st_ino);
    inode.owner = owner;
    inode.group = ownerGroup;
    return true;
}

bool SimulatedFileSystem::setAttribute(
    const QString &path, const QByteArray &name, const QByteArray &value)
{
    struct stat status;
    if (!statPath(path, &status))
        return false;
    inodeOf(status.st_ino).attributes.insert(name, value);
    return true;
}

bool SimulatedFileSystem::ownerOf(const QString &path, uid_t *owner, gid_t *ownerGroup) const
{
    struct stat status;
    if (!statPath(path, &status))
        return false;
    // A file without a record gives the default owner and group, and asking does not add one.
    const Inode inode = inodes.value(quint64(status.st_ino));
    *owner = inode.owner;
    *ownerGroup = inode.group;
    return true;
}

QByteArray SimulatedFileSystem::attribute(const QString &path, const QByteArray &name) const
{
    struct stat status;
    if (!statPath(path, &status))
        return QByteArray();
    // An empty result may mean no such file, no such attribute or an empty value.
    return inodes.value(quint64(status.st_ino)).attributes.value(name);
}

// The path goes to the system as it is, neither folded nor checked against the simulated
// permissions. The descriptor is not noted in openedAs either, so fstat() on it shows the real
// inode number.
int SimulatedFileSystem::open(const char *path, int flags)
{
    if (intercepted("open"))
        return -1;
    return ::open(path, flags);
}

int SimulatedFileSystem::openat(int folder, const char *name, int flags, mode_t mode)
{
    if (intercepted("openat"))
        return -1;
    const QByteArray entry = folded(folder, name);
    // Permissions are checked only when opening without O_CREAT. If the entry is missing, the
    // check is passed over and the real openat reports the error.
    if (!(flags & O_CREAT)) {
        struct stat status;
        if (::fstatat(folder, entry.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            simulate(&status);
            // Read only asks for 4, write only for 2, and read and write for both, 6.
            const int access = (flags & O_ACCMODE) == O_RDONLY ? 4
                : (flags & O_ACCMODE) == O_WRONLY              ? 2
                                                               : 6;
            if (denied(status, access)) {
                errno = EACCES;
                return -1;
            }
        }
    }
    const int fd = ::openat(folder, entry.constData(), flags, mode);
    // Kept under the name as given, not the folded one, because statAt() also numbers by the given
    // name: fstat() and fstatat() then agree on a file reached by the same spelling.
    if (fd >= 0)
        openedAs.insert(fd, QByteArray(name));
    quint64 inode = 0;
    // Opening with O_CREAT starts a fresh record. insert() replaces any record the number already
    // had, such as one left by a deleted file whose inode number the system has used again.
    if (fd >= 0 && (flags & O_CREAT) && inodeOfFd(fd, &inode)) {
        Inode made;
        // A privileged process makes files owned by root; otherwise the record's default owner and
        // group stand.
        if (!behaviour.unprivileged)
            made.owner = 0, made.group = 0;
        if (!behaviour.defaultAcl.isEmpty())
            made.attributes.insert(accessAcl, behaviour.defaultAcl);
        inodes.insert(inode, made);
    }
    return fd;
}

int SimulatedFileSystem::fstat(int fd, struct stat *status)
{
    if (intercepted("fstat"))
        return -1;
    if (::fstat(fd, status) != 0)
        return -1;
    simulate(status, openedAs.value(fd));
    return 0;
}

int SimulatedFileSystem::fstatat(int folder, const char *name, struct stat *status, int flags)
{
    return statAt("fstatat", folder, name, status, flags);
}

// The common part of fstatat() and fstatatSynced(), which differ in the name they are counted
// under, so a fault can be aimed at one of them. The entry is found by its folded name but
// numbered by the name given.
int SimulatedFileSystem::statAt(
    const char *call, int folder, const char *name, struct stat *status, int flags)
{
    if (intercepted(call))
        return -1;
    if (::fstatat(folder, folded(folder, name).constData(), status, flags) != 0)
        return -1;
    simulate(status, QByteArray(name));
    return 0;
}

int SimulatedFileSystem::fstatatSynced(int folder, const char *name, struct stat *status)
{
    // Nothing cached here: the same as fstatat, but counted apart.
    return statAt("fstatatSynced", folder, name, status, AT_SYMLINK_NOFOLLOW);
}

int SimulatedFileSystem::fstatfs(int fd, struct statfs *system)
{
    if (intercepted("fstatfs") || ::fstatfs(fd, system) != 0)
        return -1;
    // Only the type is changed; sizes and the other fields remain those of the real file system.
    if (behaviour.numbersByName)
        system->f_type = 0x65735546; // FUSE's, as exfat-fuse and fusefat are mounted
    return 0;
}

// Decided from the simulated owner and mode, not from the real process's rights. R_OK, W_OK and
// X_OK have the same values as the permission bits, so mode goes to denied() unchanged; F_OK is 0,
// which is never denied, so it only tests that the entry exists.
int SimulatedFileSystem::faccessat(int folder, const char *name, int mode)
{
    if (intercepted("faccessat"))
        return -1;
    struct stat status;
    if (::fstatat(folder, folded(folder, name).constData(), &status, 0) != 0)
        return -1;
    simulate(&status);
    if (denied(status, mode)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

ssize_t SimulatedFileSystem::write(int fd, const void *data, size_t size)
{
    if (intercepted("write"))
        return -1;
    return ::write(fd, data, size);
}

int SimulatedFileSystem::fsync(int fd)
{
    if (intercepted("fsync"))
        return -1;
    return ::fsync(fd);
}

// A fault changes the answer, not the effect: the descriptor is closed all the same, so a test of
// failing closes leaks none.
int SimulatedFileSystem::close(int fd)
{
    const bool fails = intercepted("close");
    // Forgotten here because the system may give the same number to the next file opened.
    openedAs.remove(fd);
    const int result = ::close(fd); // closed whatever it answers, as Linux does
    return fails ? -1 : result;
}

// On a folding system the replaced entry must end up with the new spelling. With "Photo.png"
// stored, renaming "tmp" to "photo.png" first moves "tmp" over "Photo.png", then renames that to
// "photo.png". Without the first step both spellings would be left in the real folder.
int SimulatedFileSystem::renameat(int folder, const char *from, const char *to)
{
    if (intercepted("renameat"))
        return -1;
    // Comes after the fault check, so an interrupted or failed try leaves the other program's file
    // waiting for the one that gets through.
    appearBefore(folder, to);
    // The new name as given replaces the entry it folds to.
    const QByteArray target = folded(folder, to);
    if (target != to
        && ::renameat(folder, folded(folder, from).constData(), folder, target.constData()) != 0)
        return -1;
    return ::renameat(
        folder, target != to ? target.constData() : folded(folder, from).constData(), folder, to);
}

// Plays another program acting between the caller's last look at the name and its rename. It uses
// the real calls, so none of this is counted or made to fail. A step that goes wrong is only
// logged, and the rename goes on.
void SimulatedFileSystem::appearBefore(int folder, const char *to)
{
    if (!behaviour.replacesBeforeRename.isEmpty()) {
        // Written aside and renamed over the name: a file of its own.
        const QByteArray aside = QByteArray(to) + ".autre";
        const int fd
            = ::openat(folder, aside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const QByteArray &bytes = behaviour.replacesBeforeRename;
        // The steps run in order and stop at the first failure. The target is folded, so the entry
        // already stored under another letter case is the one replaced.
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size())
            || ::renameat(folder, aside.constData(), folder, folded(folder, to).constData()) != 0)
            qWarning("the file put in place of %s is not there", to);
        if (fd >= 0)
            ::close(fd);
        behaviour.replacesBeforeRename.clear(); // once
    }
    if (behaviour.appearsBeforeRename.isEmpty())
        return;
    // O_EXCL lets the file appear only where the name is free; if it is taken, nothing is written,
    // yet the request is used up all the same.
    const int fd = ::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const QByteArray &bytes = behaviour.appearsBeforeRename;
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
            qWarning("the file put at %s is short", to);
        ::close(fd);
    }
    behaviour.appearsBeforeRename.clear(); // once
}

int SimulatedFileSystem::renameatNoReplace(int folder, const char *from, const char *to)
{
    return renamedWithFlag(folder, from, to, RENAME_NOREPLACE, behaviour.noRenameNoReplace);
}

int SimulatedFileSystem::renameatExchange(int folder, const char *from, const char *to)
{
    return renamedWithFlag(folder, from, to, RENAME_EXCHANGE, behaviour.noRenameExchange);
}

// renameat2 with flag, or EINVAL where the simulated file system lacks it;
// the name as given is taken when it folds to an entry there.
int SimulatedFileSystem::renamedWithFlag(
    int folder, const char *from, const char *to, unsigned int flag, bool lacking)
{
    // Counted as "renameat" like the plain rename, so the numbers in a fault run across all three
    // kinds of rename.
    if (intercepted("renameat"))
        return -1;
    // Done before the flag is refused, so a caller that falls back to another way finds the other
    // program's file already there.
    appearBefore(folder, to);
    if (lacking) {
        errno = EINVAL;
        return -1;
    }
    // The target is folded so that letter case counts as a clash: with "Photo.png" stored, a
    // no-replace rename to "photo.png" fails with EEXIST.
    return int(::syscall(SYS_renameat2, folder, folded(folder, from).constData(), folder,
        folded(folder, to).constData(), flag));
}

int SimulatedFileSystem::linkat(int folder, const char *from, const char *to)
{
    if (intercepted("linkat"))
        return -1;
    // EPERM is what Linux answers on a file system without hard links, so a caller's fallback can
    // be tried on any disk.
    if (behaviour.noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return ::linkat(
        folder, folded(folder, from).constData(), folder, folded(folder, to).constData(), 0);
}

// A fault returns before names is touched, so the caller's list keeps what it held.
int SimulatedFileSystem::listNames(int folder, QList<QByteArray> *names)
{
    if (intercepted("listNames"))
        return -1;
    return systemCalls().listNames(folder, names);
}

int SimulatedFileSystem::unlinkat(int folder, const char *name)
{
    if (intercepted("unlinkat"))
        return -1;
    // Without flags this removes files but not folders. The inode's record stays behind, until
    // openat() replaces it if the number comes back.
    return ::unlinkat(folder, folded(folder, name).constData(), 0);
}

// Changes only the record, so it works without root and the real owner stays. -1 leaves an id as
// it is, as with the real call.
int SimulatedFileSystem::fchown(int fd, uid_t owner, gid_t ownerGroup)
{
    if (intercepted("fchown"))
        return -1;
    if (behaviour.noOwners) {
        errno = ENOSYS;
        return -1;
    }
    quint64 number = 0;
    if (!inodeOfFd(fd, &number))
        return -1;
    Inode &inode = inodes[number];
    // An unprivileged user must own the file, cannot give it away, and may choose only their own
    // group or the one it already has. All of this is checked before either id changes, so a
    // refusal leaves both as they were.
    if (behaviour.unprivileged
        && (inode.owner != user || (owner != uid_t(-1) && owner != inode.owner)
            || (ownerGroup != gid_t(-1) && ownerGroup != group && ownerGroup != inode.group))) {
        errno = EPERM;
        return -1;
    }
    if (owner != uid_t(-1))
        inode.owner = owner;
    if (ownerGroup != gid_t(-1))
        inode.group = ownerGroup;
    return 0;
}

// Unlike fchown(), this changes the real file, once the record's owner allows it. With modesFixed,
// changes are refused while the real mode still shows; with noModes, simulate() shows 0755 as
// well.
int SimulatedFileSystem::fchmod(int fd, mode_t mode)
{
    if (intercepted("fchmod"))
        return -1;
    if (behaviour.noModes || behaviour.modesFixed) {
        errno = ENOSYS;
        return -1;
    }
    quint64 number = 0;
    if (!inodeOfFd(fd, &number))
        return -1;
    const Inode &inode = inodes[number];
    if (behaviour.unprivileged) {
        if (inode.owner != user) {
            errno = EPERM;
            return -1;
        }
        // As the system does for a group the process is not in.
        if (inode.group != group)
            mode &= ~mode_t(S_ISGID);
    }
    return ::fchmod(fd, mode);
}

// The shared start of the four attribute calls. Null means that errno is set and the caller should
// answer -1. The pointer leads into the table of records, so it is to be used at once, before
// another record is added. A file without a record gets a default one.
SimulatedFileSystem::Inode *SimulatedFileSystem::attributesOf(const QByteArray &call, int fd)
{
    if (intercepted(call))
        return nullptr;
    if (behaviour.noAttributes) {
        errno = ENOTSUP;
        return nullptr;
    }
    quint64 number = 0;
    return inodeOfFd(fd, &number) ? &inodes[number] : nullptr;
}

namespace {

// As the system answers a list or a value: its size when asked with none,
// ERANGE when the room given is too small.
ssize_t copiedOut(const QByteArray &held, void *into, size_t size)
{
    if (size == 0)
        return held.size();
    if (size < size_t(held.size())) {
        errno = ERANGE;
        return -1;
    }
    std::memcpy(into, held.constData(), size_t(held.size()));
    return held.size();
}

} // namespace

// Each name is followed by a zero byte, as the system lists them: "user.a" and "user.bc" take 7 +
// 8 = 15 bytes. A file without attributes answers 0, which is no error.
ssize_t SimulatedFileSystem::flistxattr(int fd, char *names, size_t size)
{
    const Inode *inode = attributesOf("flistxattr", fd);
    if (!inode)
        return -1;
    QByteArray list;
    for (auto it = inode->attributes.begin(); it != inode->attributes.end(); ++it)
        list += it.key() + '\0';
    return copiedOut(list, names, size);
}

ssize_t SimulatedFileSystem::fgetxattr(int fd, const char *name, void *value, size_t size)
{
    const Inode *inode = attributesOf("fgetxattr", fd);
    if (!inode)
        return -1;
    // Checked apart from the value, so that a missing attribute gives ENODATA while an empty one
    // gives a length of 0.
    if (!inode->attributes.contains(name)) {
        errno = ENODATA;
        return -1;
    }
    return copiedOut(inode->attributes.value(name), value, size);
}

int SimulatedFileSystem::fsetxattr(int fd, const char *name, const void *value, size_t size)
{
    Inode *inode = attributesOf("fsetxattr", fd);
    if (!inode)
        return -1;
    const QByteArray key(name);
    // An unprivileged user may set only "user." attributes and the access ACL, and only on files
    // they own: a "trusted." name is refused even to the owner.
    if (behaviour.unprivileged
        && ((!key.startsWith("user.") && key != accessAcl) || inode->owner != user)) {
        errno = EPERM;
        return -1;
    }
    // Copied into the record, replacing any value held under that name, so the caller's buffer is
    // free afterwards.
    inode->attributes.insert(key, QByteArray(static_cast<const char *>(value), int(size)));
    return 0;
}

int SimulatedFileSystem::fremovexattr(int fd, const char *name)
{
    Inode *inode = attributesOf("fremovexattr", fd);
    if (!inode)
        return -1;
    if (inode->attributes.remove(name) == 0) {
        errno = ENODATA;
        return -1;
    }
    return 0;
}
#else

// The Windows counterpart of intercepted(), without interruptions: it numbers the call from 1 and
// applies the first fault that covers it. The code becomes the thread's last error, and is also
// put in error for callers that act on it; error is left alone when nothing fails.
bool SimulatedFileSystem::fails(const QByteArray &call, DWORD *error)
{
    const int n = ++counts[call];
    for (const Behaviour::Fault &fault : behaviour.faults)
        if (call == fault.call && n >= fault.first && n <= fault.last) {
            if (error)
                *error = fault.error;
            SetLastError(fault.error);
            return true;
        }
    return false;
}

HANDLE SimulatedFileSystem::createFile(
    const wchar_t *path, DWORD access, DWORD share, DWORD disposition, DWORD attributes)
{
    if (fails("createFile"))
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr);
}

// Counts the attempt even if a fault then fails it, and counts apart those made while the file was
// hidden. Only handles from createEntry() have a known path; it is the one held at creation, so a
// file renamed since is no longer found there.
BOOL SimulatedFileSystem::writeFile(HANDLE file, const void *data, DWORD size, DWORD *written)
{
    ++writes;
    const auto path = created.constFind(file);
    if (path != created.constEnd()) {
        const DWORD attributes
            = GetFileAttributesW(reinterpret_cast<const wchar_t *>(path->utf16()));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
            ++writesHidden;
    }
    if (fails("writeFile"))
        return FALSE;
    return WriteFile(file, data, size, written, nullptr);
}

BOOL SimulatedFileSystem::flushFileBuffers(HANDLE file)
{
    if (fails("flushFileBuffers"))
        return FALSE;
    // The flush stands for the moment when the contents are written but not yet put in place. A
    // flush failed by a fault leaves the replacement for a later one.
    if (!behaviour.replacesWhileWritten.isEmpty()) {
        // Written aside and moved over the older: a file of its own.
        const QString aside = behaviour.replacedPath + QStringLiteral(".autre");
        QFile other(aside);
        const QByteArray &bytes = behaviour.replacesWhileWritten;
        const bool written = other.open(QIODevice::NewOnly) && other.write(bytes) == bytes.size();
        // Closed before the move, as Windows does not move a file that is held open without
        // sharing deletion.
        other.close();
        if (!written
            || !MoveFileExW(
                nativePath(aside), nativePath(behaviour.replacedPath), MOVEFILE_REPLACE_EXISTING))
            qWarning(
                "the file put in place of %s is not there", qPrintable(behaviour.replacedPath));
        behaviour.replacesWhileWritten.clear(); // once
    }
    return FlushFileBuffers(file);
}

BOOL SimulatedFileSystem::setFileInformationByHandle(
    HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void *information, DWORD size)
{
    if (fails("setFileInformationByHandle"))
        return FALSE;
    // Claims success while the file stays, so a caller that trusts the answer alone is caught out.
    // Other kinds of information go through.
    if (kind == FileDispositionInfo && behaviour.removalsThroughHandlesIgnored)
        return TRUE;
    return SetFileInformationByHandle(file, kind, information, size);
}

BOOL SimulatedFileSystem::closeHandle(HANDLE file)
{
    // Forgotten before closing, as Windows may give the same handle value to another file.
    created.remove(file);
    const bool failing = fails("closeHandle");
    const BOOL closed = CloseHandle(file); // gone whatever it answers
    return failing ? FALSE : closed;
}

BOOL SimulatedFileSystem::getFileInformationByHandle(
    HANDLE file, BY_HANDLE_FILE_INFORMATION *information)
{
    if (fails("getFileInformationByHandle"))
        return FALSE;
    return GetFileInformationByHandle(file, information);
}

BOOL SimulatedFileSystem::replaceFile(
    const wchar_t *replaced, const wchar_t *replacement, DWORD flags)
{
    DWORD error = 0;
    if (fails("replaceFile", &error)) {
        // With this error and no backup name, the real ReplaceFileW leaves the replaced file gone
        // and the replacement under its own name, so the file is deleted to match. Other errors
        // leave both files in place.
        if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            DeleteFileW(replaced);
            // Set again, since DeleteFileW may have changed the last error.
            SetLastError(error);
        }
        return FALSE;
    }
    return ReplaceFileW(replaced, replacement, nullptr, flags, nullptr, nullptr);
}

BOOL SimulatedFileSystem::moveFileEx(const wchar_t *from, const wchar_t *to, DWORD flags)
{
    if (fails("moveFileEx"))
        return FALSE;
    return MoveFileExW(from, to, flags);
}

BOOL SimulatedFileSystem::deleteEntry(HANDLE folder, const wchar_t *name)
{
    if (fails("deleteEntry"))
        return FALSE;
    // The entry stays although the answer is TRUE; hasEntry() still asks the system and so still
    // finds it.
    if (behaviour.removalsThroughHandlesIgnored)
        return TRUE;
    return systemCalls().deleteEntry(folder, name);
}

BOOL SimulatedFileSystem::hasEntry(HANDLE folder, const wchar_t *name)
{
    if (fails("hasEntry"))
        return FALSE;
    return systemCalls().hasEntry(folder, name);
}

HANDLE SimulatedFileSystem::openEntry(HANDLE folder, const wchar_t *name, DWORD access)
{
    if (fails("openEntry"))
        return INVALID_HANDLE_VALUE;
    return systemCalls().openEntry(folder, name, access);
}

namespace {

// Where the handle's file or folder is now, as the system says.
QString pathOf(HANDLE handle)
{
    wchar_t buffer[1024];
    const DWORD length = GetFinalPathNameByHandleW(
        handle, buffer, DWORD(std::size(buffer)), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A call that fails returns 0, and one that lacks room returns the size it needs, which is not
    // below the buffer's; both give an empty string rather than a cut path.
    return length > 0 && length < std::size(buffer) ? QString::fromWCharArray(buffer, int(length))
                                                    : QString();
}

} // namespace

HANDLE SimulatedFileSystem::createEntry(
    HANDLE folder, const wchar_t *name, DWORD access, DWORD attributes)
{
    if (fails("createEntry"))
        return INVALID_HANDLE_VALUE;
    const HANDLE handle = systemCalls().createEntry(folder, name, access, attributes);
    // The path is noted while the file still has its first name, for writeFile() to look up its
    // attributes.
    if (handle != INVALID_HANDLE_VALUE)
        created.insert(handle, pathOf(handle));
    return handle;
}

BOOL SimulatedFileSystem::renameEntry(HANDLE file, HANDLE folder, const wchar_t *name)
{
    if (fails("renameEntry"))
        return FALSE;
    if (!behaviour.appearsBeforeMove.isEmpty()) {
        // Another program's file, put at the name just before the rename.
        QFile other(pathOf(folder) + QLatin1Char('\\') + QString::fromWCharArray(name));
        // NewOnly refuses a name already in use, so an existing file is never overwritten; the
        // failure is logged and the rename still goes on.
        if (!other.open(QIODevice::NewOnly)
            || other.write(behaviour.appearsBeforeMove) != behaviour.appearsBeforeMove.size())
            qWarning("the other program's file is not at %s", qPrintable(other.fileName()));
        behaviour.appearsBeforeMove.clear(); // once
    }
    return systemCalls().renameEntry(file, folder, name);
}

BOOL SimulatedFileSystem::queryInformationFile(
    HANDLE file, FILE_INFORMATION_CLASS kind, void *information, ULONG size)
{
    if (fails("queryInformationFile"))
        return FALSE;
    return systemCalls().queryInformationFile(file, kind, information, size);
}

// A fault returns before entries is touched, so the caller must go by the answer and not by the
// list.
BOOL SimulatedFileSystem::listEntries(HANDLE folder, QVector<FolderEntry> *entries)
{
    if (fails("listEntries"))
        return FALSE;
    return systemCalls().listEntries(folder, entries);
}
#endif
