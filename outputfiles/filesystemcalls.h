#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winternl.h>

#include <QString>
#include <QVector>

// An entry of a folder as its listing gives it.
struct FolderEntry
{
    QString name;
    DWORD attributes = 0;
    qint64 lastWrite = 0; // a file time: 100 ns since 1601
};

// The few system calls that writing an output makes, one virtual function
// each, with the system's own signature and its answer (GetLastError()
// saying why). The program uses the system's (systemCalls()); the tests put
// simulated failures behind the same write path.
class FileSystemCalls
{
public:
    virtual ~FileSystemCalls() = default;

    virtual HANDLE createFile(
        const wchar_t *path, DWORD access, DWORD share, DWORD disposition, DWORD attributes)
        = 0;
    virtual BOOL writeFile(HANDLE file, const void *data, DWORD size, DWORD *written) = 0;
    virtual BOOL flushFileBuffers(HANDLE file) = 0;
    virtual BOOL setFileInformationByHandle(
        HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void *information, DWORD size)
        = 0;
    virtual BOOL closeHandle(HANDLE file) = 0;
    virtual BOOL getFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information)
        = 0;
    virtual BOOL replaceFile(const wchar_t *replaced, const wchar_t *replacement, DWORD flags) = 0;
    virtual BOOL moveFileEx(const wchar_t *from, const wchar_t *to, DWORD flags) = 0;
    // Removes the entry `name` of the folder open at `folder`, found from
    // that handle, not by a path: a folder moved meanwhile keeps nothing.
    virtual BOOL deleteEntry(HANDLE folder, const wchar_t *name) = 0;
    // Whether the folder open at `folder` has an entry `name`, found from
    // that handle: TRUE when there, FALSE when not (or when the look-up
    // failed, GetLastError() saying why).
    virtual BOOL hasEntry(HANDLE folder, const wchar_t *name) = 0;
    // The entry `name` of the folder open at `folder` (a file or a folder),
    // opened from that handle with access, a link itself rather than what
    // it leads to; or INVALID_HANDLE_VALUE.
    virtual HANDLE openEntry(HANDLE folder, const wchar_t *name, DWORD access) = 0;
    // A new file `name` in the folder open at `folder`, created from that
    // handle with access and attributes, shared with nobody, for synchronous
    // writes; never over an entry there (ERROR_ALREADY_EXISTS), a link
    // included. INVALID_HANDLE_VALUE when it cannot be created.
    virtual HANDLE createEntry(HANDLE folder, const wchar_t *name, DWORD access, DWORD attributes)
        = 0;
    // The file open at `file` (with DELETE access) renamed to the entry
    // `name` of the folder open at `folder`, found from that handle; never
    // over an entry there (ERROR_ALREADY_EXISTS).
    virtual BOOL renameEntry(HANDLE file, HANDLE folder, const wchar_t *name) = 0;
    // What the system keeps about the file open at `file`, of kind (its
    // attributes, its index), asked of the file alone.
    virtual BOOL queryInformationFile(
        HANDLE file, FILE_INFORMATION_CLASS kind, void *information, ULONG size)
        = 0;
    // The folder's entries, read from its handle.
    virtual BOOL listEntries(HANDLE folder, QVector<FolderEntry> *entries) = 0;
};

// The system's own calls, as the program makes them.
FileSystemCalls &systemCalls();

#include <QString>

// A path as the wide-character calls take it.
inline const wchar_t *nativePath(const QString &path)
{
    return reinterpret_cast<const wchar_t *>(path.utf16());
}
#else
#include <QByteArray>
#include <QList>

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

// The few system calls that writing an output makes, one virtual function
// each, with the system's own signature and its -1-and-errno answer. The
// program uses the system's (systemCalls()); the tests put simulated file
// systems behind the same write path (no modes, no owners, names folded,
// a call interrupted or failing). Nothing here retries: the write path does.
class FileSystemCalls
{
public:
    virtual ~FileSystemCalls() = default;

    virtual int open(const char *path, int flags) = 0;
    virtual int openat(int folder, const char *name, int flags, mode_t mode) = 0;
    virtual int fstat(int fd, struct stat *status) = 0;
    virtual int fstatat(int folder, const char *name, struct stat *status, int flags) = 0;
    virtual int faccessat(int folder, const char *name, int mode) = 0;
    // fstatat without following a link, the status asked of the file system
    // itself rather than from the kernel's cache (statx, AT_STATX_FORCE_SYNC).
    virtual int fstatatSynced(int folder, const char *name, struct stat *status) = 0;
    // What file system holds fd (its type tells how it numbers files).
    virtual int fstatfs(int fd, struct statfs *system) = 0;
    virtual ssize_t write(int fd, const void *data, size_t size) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int renameat(int folder, const char *from, const char *to) = 0;
    // renameat that never replaces an entry: -1 and EEXIST when `to` is
    // there, EINVAL where the file system cannot promise that.
    virtual int renameatNoReplace(int folder, const char *from, const char *to) = 0;
    // The entries `from` and `to` swapped in one step, both staying:
    // EINVAL where the file system cannot do that.
    virtual int renameatExchange(int folder, const char *from, const char *to) = 0;
    // A second name `to` for the entry `from`: EEXIST when `to` is there.
    virtual int linkat(int folder, const char *from, const char *to) = 0;
    virtual int unlinkat(int folder, const char *name) = 0;
    virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    virtual ssize_t flistxattr(int fd, char *names, size_t size) = 0;
    virtual ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) = 0;
    virtual int fsetxattr(int fd, const char *name, const void *value, size_t size) = 0;
    virtual int fremovexattr(int fd, const char *name) = 0;
    // The names the folder holds, as it stores them; -1 and errno when it
    // cannot be listed.
    virtual int listNames(int folder, QList<QByteArray> *names) = 0;
};

// The system's own calls, as the program makes them.
FileSystemCalls &systemCalls();

// A call a signal interrupted is made again, however often; close() is
// not, as the descriptor is gone whatever it answers.
template<typename Call>
auto retried(Call call)
{
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}
#endif
