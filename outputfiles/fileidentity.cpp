#include "fileidentity.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>
#else
#include <QDir>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {

struct Identity
{
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

// What path leads to, links followed, opened to be asked about, nothing more:
// backup semantics open folders as well as files; no access is asked for.
HANDLE openToQuery(const QString &path)
{
    return CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool windowsIdentityOf(const QString &path, Identity *identity)
{
    const HANDLE handle = openToQuery(path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information);
    CloseHandle(handle);
    if (!known)
        return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->indexHigh = information.nFileIndexHigh;
    identity->indexLow = information.nFileIndexLow;
    return true;
}

// What a file index query of path found.
enum class Index { Nothing, Unknown, Known };

// The file index of what path leads to, without its volume: the file's
// internal information, which the system has at hand, where the volume's
// serial number is a query of the volume (under Wine a round trip to the
// mount manager, in another process; bench/README.md). Unknown where the file
// system does not tell; Nothing when path cannot be opened.
Index windowsIndexOf(const QString &path, quint64 *index)
{
    const HANDLE handle = openToQuery(path);
    if (handle == INVALID_HANDLE_VALUE)
        return Index::Nothing;
    IO_STATUS_BLOCK status;
    FILE_INTERNAL_INFORMATION internal;
    const NTSTATUS asked = NtQueryInformationFile(
        handle, &status, &internal, sizeof internal, FileInternalInformation);
    CloseHandle(handle);
    if (!NT_SUCCESS(asked))
        return Index::Unknown;
    *index = quint64(internal.IndexNumber.QuadPart);
    return Index::Known;
}

} // namespace

FileIdentity identityOf(const QString &path)
{
    FileIdentity identity;
    Identity found;
    if (path.isEmpty() || !windowsIdentityOf(path, &found))
        return identity;
    identity.device = found.volume;
    identity.file = (quint64(found.indexHigh) << 32) | found.indexLow;
    identity.known = true;
    return identity;
}

bool openRegularFile(QFile &file, const QString &path, qint64 *size)
{
    // No FIFOs here; devices and folders are not files.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    // Opened here, as the toolkit opens a file to read, so that its size
    // comes from the standard information of what was opened: the toolkit
    // asks the file's whole information, each time a query of its volume,
    // under Wine a round trip to another process.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    FILE_STANDARD_INFO standard;
    if (GetFileType(handle) != FILE_TYPE_DISK
        || !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)
        || standard.Directory) {
        CloseHandle(handle);
        return false;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return false;
    }
    if (size)
        *size = standard.EndOfFile.QuadPart;
    return true;
}

int leadsTo(const QString &path, const FileIdentity &identity)
{
    quint64 index = 0;
    const Index found = windowsIndexOf(path, &index);
    if (found == Index::Nothing) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    if (found == Index::Known && identity.known && index != identity.file)
        return 0;
    const FileIdentity whole = identityOf(path);
    if (!whole.known)
        return -1;
    return whole == identity ? 1 : 0;
}

#else

FileIdentity identityOf(const struct stat &status)
{
    FileIdentity identity;
    identity.device = quint64(status.st_dev);
    identity.file = quint64(status.st_ino);
    identity.known = true;
    return identity;
}

FileIdentity identityOf(const QString &path)
{
    struct stat status;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return FileIdentity();
    return identityOf(status);
}

bool openRegularFile(QFile &file, const QString &path, qint64 *size)
{
    if (path.isEmpty())
        return false;
    // Non-blocking, so that opening a FIFO cannot wait for a writer; what is
    // opened is then checked, not the path, which may have been swapped.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    if (size)
        *size = qint64(status.st_size);
    return true;
}

#endif

#ifndef Q_OS_WIN

namespace {

// FUSE's number in a file system's status.
constexpr long fuseFileSystem = 0x65735546;

} // namespace

bool sameStatus(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec
        && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mode == b.st_mode
        && a.st_nlink == b.st_nlink;
}

bool numbersFiles(const struct statfs &system)
{
    return long(system.f_type) != fuseFileSystem;
}

int statusOf(const QString &path, struct stat *status)
{
    if (path.isEmpty())
        return 0;
    if (::stat(QFile::encodeName(path).constData(), status) == 0)
        return 1;
    return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
}

namespace {

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether the folder lists an entry of exactly that name.
bool listsExactly(const QString &folder, const QString &name)
{
    return entriesOf(folder).contains(name);
}

// Whether the file system holding path numbers its files itself; one that
// cannot be asked is not trusted.
bool numbersFiles(const QString &path)
{
    struct statfs system;
    return ::statfs(QFile::encodeName(path).constData(), &system) == 0 && numbersFiles(system);
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    struct stat first, second;
    const int foundA = statusOf(a, &first);
    if (foundA <= 0)
        return foundA < 0;
    const int foundB = statusOf(b, &second);
    if (foundB <= 0)
        return foundB < 0;
    if (identityOf(first) == identityOf(second))
        return true;
    if (first.st_dev != second.st_dev || numbersFiles(a))
        return false;
    // Numbered by name: the entry itself is compared, through both names.
    // One folder under two names lists the same entries and shows the same
    // status; one file under two names is in one folder, under names that
    // letter case alone tells apart, or under a name the folder does not
    // list as such (a short name) and with the other's status.
    const bool folders = S_ISDIR(first.st_mode), files = !folders && !S_ISDIR(second.st_mode);
    if (folders && S_ISDIR(second.st_mode))
        return sameStatus(first, second) && entriesOf(a) == entriesOf(b);
    if (!files)
        return false;
    const QFileInfo infoA(a), infoB(b);
    if (!isSameFile(infoA.path(), infoB.path()))
        return false;
    if (infoA.fileName().compare(infoB.fileName(), Qt::CaseInsensitive) == 0)
        return true;
    return (!listsExactly(infoA.path(), infoA.fileName())
               || !listsExactly(infoB.path(), infoB.fileName()))
        && sameStatus(first, second);
}

#else

bool isSameFile(const QString &a, const QString &b)
{
    // One file has one index: two different indices are two files, told
    // without a query of either volume. The same index may be two files on
    // two volumes: those, and file systems that give no index, are compared
    // whole below.
    quint64 indexA = 0, indexB = 0;
    const Index foundA = windowsIndexOf(a, &indexA);
    if (foundA == Index::Nothing)
        return false;
    const Index foundB = windowsIndexOf(b, &indexB);
    if (foundB == Index::Nothing)
        return false;
    if (foundA == Index::Known && foundB == Index::Known && indexA != indexB)
        return false;
    // Unknown identities are never equal: a missing file is no other one,
    // and the other is then not looked at (on Windows, asking a file's
    // identity is a query of its volume, under Wine a round trip to another
    // process; usually the output to be written does not exist yet).
    const FileIdentity first = identityOf(a);
    return first.known && first == identityOf(b);
}

#endif
