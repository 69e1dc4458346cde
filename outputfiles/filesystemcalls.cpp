/*
 * Carries out the FileSystemCalls interface against the real system, with one implementation for
 * Windows and one for the other platforms, and hands each out through systemCalls(). The methods
 * mostly pass their arguments straight on and keep no state between calls, so any order the calls
 * need is the caller's to keep. Entries are mostly reached from an open folder handle or
 * descriptor, so renaming that folder meanwhile does not lead the call elsewhere. Failures are
 * left in GetLastError() on Windows and in errno elsewhere. Interrupted calls are not repeated
 * here; callers such as keepMetadata() do that.
 */
#include "filesystemcalls.h"

#ifdef Q_OS_WIN
#include <cstring>
#include <vector>

#ifndef NT_SUCCESS
// Error and warning statuses have the top bit set and so are negative once signed: 0xC0000034
// (name not found) fails the test, 0 passes.
#define NT_SUCCESS(status) (NTSTATUS(status) >= 0)
#endif

namespace {

// The system's answer as the other calls give theirs: true, or false with
// GetLastError() saying why.
BOOL answered(NTSTATUS status)
{
    if (NT_SUCCESS(status))
        return TRUE;
    // Native calls return their status and leave the last error alone, so it is set here. The same
    // 0xC0000034 becomes ERROR_FILE_NOT_FOUND, a code callers can compare as after any Win32 call.
    SetLastError(RtlNtStatusToDosError(status));
    return FALSE;
}

// The entry `name` of the folder open at `folder`, found from that handle
// and opened (FILE_OPEN) or made (FILE_CREATE) there; INVALID_HANDLE_VALUE,
// with GetLastError() set, when it cannot be.
HANDLE fromFolder(HANDLE folder, const wchar_t *name, DWORD access, DWORD attributes, ULONG share,
    ULONG disposition, ULONG options)
{
    UNICODE_STRING relative;
    // Only points at name without copying it, so the string has to live until NtCreateFile()
    // returns.
    RtlInitUnicodeString(&relative, name);
    OBJECT_ATTRIBUTES object;
    // With a folder as root the name has to be relative, without a leading backslash. OBJ_INHERIT
    // is not asked for, so child processes do not receive the handle.
    InitializeObjectAttributes(&object, &relative, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io;
    HANDLE file = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT makes later operations on the handle wait for their result. The
    // system accepts it only when access includes SYNCHRONIZE.
    if (!answered(NtCreateFile(&file, access, &object, &io, nullptr, attributes, share, disposition,
            options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0)))
        return INVALID_HANDLE_VALUE;
    return file;
}

// The entry `name` of the folder open at `folder`, a link itself rather
// than what it leads to.
HANDLE openRelative(HANDLE folder, const wchar_t *name, DWORD access, ULONG options)
{
    return fromFolder(folder, name, access, 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
        options | FILE_OPEN_REPARSE_POINT);
}

class SystemCalls final : public FileSystemCalls
{
public:
    HANDLE createFile(const wchar_t *path, DWORD access, DWORD share, DWORD disposition,
        DWORD attributes) override
    {
        return CreateFileW(path, access, share, nullptr, disposition, attributes, nullptr);
    }
    BOOL writeFile(HANDLE file, const void *data, DWORD size, DWORD *written) override
    {
        return WriteFile(file, data, size, written, nullptr);
    }
    BOOL flushFileBuffers(HANDLE file) override { return FlushFileBuffers(file); }
    BOOL setFileInformationByHandle(
        HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void *information, DWORD size) override
    {
        return SetFileInformationByHandle(file, kind, information, size);
    }
    BOOL closeHandle(HANDLE file) override { return CloseHandle(file); }
    BOOL getFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information) override
    {
        return GetFileInformationByHandle(file, information);
    }
    BOOL replaceFile(const wchar_t *replaced, const wchar_t *replacement, DWORD flags) override
    {
        return ReplaceFileW(replaced, replacement, nullptr, flags, nullptr, nullptr);
    }
    BOOL moveFileEx(const wchar_t *from, const wchar_t *to, DWORD flags) override
    {
        return MoveFileExW(from, to, flags);
    }
    BOOL deleteEntry(HANDLE folder, const wchar_t *name) override
    {
        // Opened for deletion through the folder's handle, gone once closed.
        const HANDLE file = openRelative(
            folder, name, DELETE | SYNCHRONIZE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE);
        // CloseHandle() is not reached after a failed open, so GetLastError() still gives the
        // reason for that failure.
        return file != INVALID_HANDLE_VALUE && CloseHandle(file);
    }
    BOOL hasEntry(HANDLE folder, const wchar_t *name) override
    {
        // With no directory option given, folders are found as well as files, and a link counts
        // even when its target is gone.
        const HANDLE file = openEntry(folder, name, FILE_READ_ATTRIBUTES | SYNCHRONIZE);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return TRUE;
        }
        // Something is there that would not be opened (or is being
        // deleted): there all the same.
        const DWORD error = GetLastError();
        // FALSE alone does not prove absence: other failures end here too, and the last error
        // tells them from ERROR_FILE_NOT_FOUND.
        return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    }
    HANDLE openEntry(HANDLE folder, const wchar_t *name, DWORD access) override
    {
        // Access is passed on unchanged, so the caller has to include SYNCHRONIZE itself, as
        // hasEntry() does.
        return openRelative(folder, name, access, 0);
    }
    HANDLE createEntry(HANDLE folder, const wchar_t *name, DWORD access, DWORD attributes) override
    {
        // FILE_CREATE fails when the name is taken, so an existing file is never opened or
        // emptied. Share mode 0 keeps others from opening the new file to read, write or delete it
        // until this handle is closed.
        return fromFolder(folder, name, access | SYNCHRONIZE, attributes, 0, FILE_CREATE,
            FILE_NON_DIRECTORY_FILE);
    }
    BOOL renameEntry(HANDLE file, HANDLE folder, const wchar_t *name) override
    {
        // Given to the system itself: kernel32's form would read the name
        // as a path from the current folder.
        const size_t bytes = std::wcslen(name) * sizeof(wchar_t);
        // The length is in bytes and leaves out the terminator: "a.txt" gives 10. The structure
        // already holds one character of the name, so the sum is always large enough.
        std::vector<char> buffer(sizeof(FILE_RENAME_INFORMATION) + bytes);
        auto *rename = reinterpret_cast<FILE_RENAME_INFORMATION *>(buffer.data());
        // A taken name makes the rename fail instead of replacing what is there. The handle in
        // file needs DELETE access for any rename.
        rename->ReplaceIfExists = FALSE;
        rename->RootDirectory = folder;
        rename->FileNameLength = ULONG(bytes);
        std::memcpy(rename->FileName, name, bytes);
        IO_STATUS_BLOCK io;
        return answered(
            NtSetInformationFile(file, &io, rename, ULONG(buffer.size()), FileRenameInformation));
    }
    BOOL queryInformationFile(
        HANDLE file, FILE_INFORMATION_CLASS kind, void *information, ULONG size) override
    {
        IO_STATUS_BLOCK io;
        return answered(NtQueryInformationFile(file, &io, information, size, kind));
    }
    BOOL listEntries(HANDLE folder, QVector<FolderEntry> *entries) override
    {
        std::vector<char> buffer(size_t(64) * 1024);
        // Starts the scan over, so a handle that was listed before gives its entries from the
        // first again; later rounds continue from there.
        FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
        for (;;) {
            // The end of the folder also arrives as a failed call, and only that one counts as
            // success. After another failure, entries keeps what was appended so far.
            if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size())))
                return GetLastError() == ERROR_NO_MORE_FILES;
            kind = FileFullDirectoryInfo;
            for (size_t at = 0;;) {
                const auto *info = reinterpret_cast<const FILE_FULL_DIR_INFO *>(buffer.data() + at);
                FolderEntry entry;
                // The name is not null-terminated, and its length is in bytes.
                entry.name = QString::fromWCharArray(
                    info->FileName, int(info->FileNameLength / sizeof(wchar_t)));
                entry.attributes = info->FileAttributes;
                entry.lastWrite = info->LastWriteTime.QuadPart;
                entries->append(entry);
                if (info->NextEntryOffset == 0)
                    break;
                // The offset counts from the current record, not from the start of the buffer; 0
                // marks the last record.
                at += info->NextEntryOffset;
            }
        }
    }
};

} // namespace

FileSystemCalls &systemCalls()
{
    static SystemCalls calls;
    return calls;
}

#else
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

class SystemCalls final : public FileSystemCalls
{
public:
    int open(const char *path, int flags) override { return ::open(path, flags); }
    int openat(int folder, const char *name, int flags, mode_t mode) override
    {
        return ::openat(folder, name, flags, mode);
    }
    int fstat(int fd, struct stat *status) override { return ::fstat(fd, status); }
    int fstatfs(int fd, struct statfs *system) override { return ::fstatfs(fd, system); }
    int fstatat(int folder, const char *name, struct stat *status, int flags) override
    {
        return ::fstatat(folder, name, status, flags);
    }
    int faccessat(int folder, const char *name, int mode) override
    {
        // Flags of 0 check against the real user and group, not the effective ones, and follow
        // links.
        return ::faccessat(folder, name, mode, 0);
    }
    int fstatatSynced(int folder, const char *name, struct stat *status) override
    {
        struct statx fresh;
        // AT_STATX_FORCE_SYNC has a network file system ask its server instead of answering from
        // cached attributes. On failure status is left untouched.
        if (::statx(
                folder, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &fresh)
            != 0)
            return -1;
        *status = {};
        // Joined again so that the device compares equal to one from fstat(). Fields not copied
        // below, such as st_atim and st_blocks, stay zero.
        status->st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
        status->st_ino = fresh.stx_ino;
        status->st_mode = fresh.stx_mode;
        status->st_nlink = fresh.stx_nlink;
        status->st_uid = fresh.stx_uid;
        status->st_gid = fresh.stx_gid;
        status->st_size = off_t(fresh.stx_size);
        // Nanoseconds are kept because sameStatus() compares them.
        status->st_mtim = { fresh.stx_mtime.tv_sec, long(fresh.stx_mtime.tv_nsec) };
        status->st_ctim = { fresh.stx_ctime.tv_sec, long(fresh.stx_ctime.tv_nsec) };
        return 0;
    }
    ssize_t write(int fd, const void *data, size_t size) override
    {
        return ::write(fd, data, size);
    }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int renameat(int folder, const char *from, const char *to) override
    {
        return ::renameat(folder, from, folder, to);
    }
    int renameatNoReplace(int folder, const char *from, const char *to) override
    {
        const int made = ::renameat2(folder, from, folder, to, RENAME_NOREPLACE);
        // EINVAL is also the answer of a file system that lacks the flag, so callers have one code
        // to test for both cases.
        if (made != 0 && errno == ENOSYS) // a kernel older than the call
            errno = EINVAL;
        return made;
    }
    int renameatExchange(int folder, const char *from, const char *to) override
    {
        // Swaps the two entries in one step; both have to exist.
        const int made = ::renameat2(folder, from, folder, to, RENAME_EXCHANGE);
        if (made != 0 && errno == ENOSYS)
            errno = EINVAL;
        return made;
    }
    int linkat(int folder, const char *from, const char *to) override
    {
        // Without AT_SYMLINK_FOLLOW a symbolic link is itself linked, and a taken target name
        // fails with EEXIST.
        return ::linkat(folder, from, folder, to, 0);
    }
    int unlinkat(int folder, const char *name) override { return ::unlinkat(folder, name, 0); }
    int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
    int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
    ssize_t flistxattr(int fd, char *names, size_t size) override
    {
        return ::flistxattr(fd, names, size);
    }
    ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) override
    {
        return ::fgetxattr(fd, name, value, size);
    }
    int fsetxattr(int fd, const char *name, const void *value, size_t size) override
    {
        // Flags of 0 create the attribute or replace its value, whichever applies.
        return ::fsetxattr(fd, name, value, size, 0);
    }
    int fremovexattr(int fd, const char *name) override { return ::fremovexattr(fd, name); }
    int listNames(int folder, QList<QByteArray> *names) override
    {
        // A descriptor of its own: closedir() closes the one it is given.
        const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        DIR *listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return -1;
        }
        // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart. The names include "." and "..".
        errno = 0;
        while (const dirent *entry = ::readdir(listing))
            names->append(QByteArray(entry->d_name));
        const int cause = errno;
        ::closedir(listing);
        // closedir() may change errno, so the cause from reading is put back for the caller.
        errno = cause;
        return cause == 0 ? 0 : -1;
    }
};

} // namespace

FileSystemCalls &systemCalls()
{
    // Built on the first call, once even when threads race for it, and shared by all callers.
    static SystemCalls calls;
    return calls;
}
#endif
