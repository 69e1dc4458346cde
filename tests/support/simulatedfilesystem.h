#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include "filesystemcalls.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// The write path's calls made on a real folder, with what a given file
// system or user would change about them simulated on top: names folded to
// lower case (FAT, exFAT, NTFS, SMB), no modes, no owners, no extended
// attributes, a process that may not give files away, a folder whose
// default ACL new files inherit, calls interrupted, one call failing.
// Owners and extended attributes live here, not on the disk, so that every
// behaviour can be simulated by any user on any file system.
class SimulatedFileSystem : public FileSystemCalls
{
public:
    struct Behaviour
    {
        bool foldNames = false;
        // Node numbers by the name a file is reached by, as FUSE without
        // use_ino gives them: one file, other numbers under other names.
        bool numbersByName = false;
        bool noModes = false; // fchmod unsupported, every file reports 0755
        bool modesFixed = false; // fchmod unsupported, modes as created
        bool noOwners = false; // fchown unsupported
        bool noAttributes = false; // extended attributes unsupported
        bool unprivileged = false; // files owned by user:group, no giving away
        QByteArray defaultAcl; // given to every new file as its access ACL
        int interruptions = 0; // EINTR answers before each call goes through
        bool noRenameNoReplace = false; // renameat2's RENAME_NOREPLACE: EINVAL
        bool noRenameExchange = false; // renameat2's RENAME_EXCHANGE: EINVAL
        bool noHardLinks = false; // linkat: EPERM, as FAT and exFAT answer
        // Another program's file, put at a new output's name just before
        // it is renamed into place.
        QByteArray appearsBeforeRename;
        // Another program's file, put in place of the older output at its
        // name just before the new one is renamed into place.
        QByteArray replacesBeforeRename;
        // The first-th to last-th calls of that kind fail with error.
        struct Fault
        {
            QByteArray call;
            int first = 0, last = 0, error = 0;
        };
        QVector<Fault> faults;
    };
    static constexpr uid_t user = 1000;
    static constexpr gid_t group = 1000;

    explicit SimulatedFileSystem(const Behaviour &behaviour) : behaviour(behaviour) {}

    // What the test gives a file it made, as the simulated system keeps it.
    bool setOwner(const QString &path, uid_t owner, gid_t ownerGroup);
    bool setAttribute(const QString &path, const QByteArray &name, const QByteArray &value);
    // What the simulated system says of a file, by path.
    bool ownerOf(const QString &path, uid_t *owner, gid_t *ownerGroup) const;
    QByteArray attribute(const QString &path, const QByteArray &name) const;
    int callsMade(const QByteArray &call) const { return counts.value(call); }

    int open(const char *path, int flags) override;
    int openat(int folder, const char *name, int flags, mode_t mode) override;
    int fstat(int fd, struct stat *status) override;
    int fstatat(int folder, const char *name, struct stat *status, int flags) override;
    int faccessat(int folder, const char *name, int mode) override;
    int fstatatSynced(int folder, const char *name, struct stat *status) override;
    int fstatfs(int fd, struct statfs *system) override;
    ssize_t write(int fd, const void *data, size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int renameat(int folder, const char *from, const char *to) override;
    int renameatNoReplace(int folder, const char *from, const char *to) override;
    int renameatExchange(int folder, const char *from, const char *to) override;
    int linkat(int folder, const char *from, const char *to) override;
    int unlinkat(int folder, const char *name) override;
    int fchown(int fd, uid_t owner, gid_t ownerGroup) override;
    int fchmod(int fd, mode_t mode) override;
    ssize_t flistxattr(int fd, char *names, size_t size) override;
    ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) override;
    int fsetxattr(int fd, const char *name, const void *value, size_t size) override;
    int fremovexattr(int fd, const char *name) override;
    int listNames(int folder, QList<QByteArray> *names) override;

private:
    // Puts another program's file at `to`, when the behaviour asks for it.
    int renamedWithFlag(
        int folder, const char *from, const char *to, unsigned int flag, bool lacking);
    void appearBefore(int folder, const char *to);
    struct Inode
    {
        uid_t owner = user;
        gid_t group = SimulatedFileSystem::group;
        QMap<QByteArray, QByteArray> attributes;
    };
    // Whether the call is answered here (EINTR or the planted failure),
    // with errno set; counts it.
    bool intercepted(const QByteArray &call);
    // fstatat and fstatatSynced: the folded name's status, simulated.
    int statAt(const char *call, int folder, const char *name, struct stat *status, int flags);
    QByteArray folded(int folder, const char *name) const;
    Inode &inodeOf(ino_t inode) { return inodes[quint64(inode)]; }
    bool inodeOfFd(int fd, quint64 *inode) const;
    // The inode open at fd, for an attribute call not answered otherwise
    // (interrupted, failing, or no attributes at all: null, errno set).
    Inode *attributesOf(const QByteArray &call, int fd);
    // reachedBy: the name the file was reached by, for numbersByName.
    void simulate(struct stat *status, const QByteArray &reachedBy = QByteArray());
    // As an unprivileged process would be refused by the file's mode.
    bool denied(const struct stat &status, int access);

    Behaviour behaviour;
    QMap<quint64, Inode> inodes;
    QMap<QByteArray, int> counts;
    QMap<QByteArray, int> pendingInterruptions;
    QMap<int, QByteArray> openedAs; // each descriptor's name, for numbersByName
};
#else
#include "filesystemcalls.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// The write path's calls made on a real folder, with chosen calls failing
// as Windows documents they may.
class SimulatedFileSystem : public FileSystemCalls
{
public:
    struct Behaviour
    {
        // The first-th to last-th calls of that kind fail with error. A
        // replaceFile failing with ERROR_UNABLE_TO_MOVE_REPLACEMENT first
        // removes the older file, as Windows then has.
        struct Fault
        {
            QByteArray call;
            int first = 0, last = 0;
            DWORD error = 0;
        };
        QVector<Fault> faults;
        // Another program's file, put at a new output's name just before
        // the temporary is renamed to it.
        QByteArray appearsBeforeMove;
        // Another program's file, put in place of the older output at
        // replacedPath while the new one is written (at its sync).
        QByteArray replacesWhileWritten;
        QString replacedPath;
        // Removals through a handle (the file's own, marked for deletion,
        // or the folder's) answer success and remove nothing, as under
        // Wine once the folder has been moved from outside it (where no
        // other way reaches the folder either).
        bool removalsThroughHandlesIgnored = false;
    };

    explicit SimulatedFileSystem(const Behaviour &behaviour) : behaviour(behaviour) {}

    int callsMade(const QByteArray &call) const { return counts.value(call); }
    // Whether every write went to a file that was hidden meanwhile.
    bool writtenHidden() const { return writes > 0 && writesHidden == writes; }

    HANDLE createFile(const wchar_t *path, DWORD access, DWORD share, DWORD disposition,
        DWORD attributes) override;
    BOOL writeFile(HANDLE file, const void *data, DWORD size, DWORD *written) override;
    BOOL flushFileBuffers(HANDLE file) override;
    BOOL setFileInformationByHandle(
        HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, void *information, DWORD size) override;
    BOOL closeHandle(HANDLE file) override;
    BOOL getFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION *information) override;
    BOOL replaceFile(const wchar_t *replaced, const wchar_t *replacement, DWORD flags) override;
    BOOL moveFileEx(const wchar_t *from, const wchar_t *to, DWORD flags) override;
    BOOL deleteEntry(HANDLE folder, const wchar_t *name) override;
    BOOL hasEntry(HANDLE folder, const wchar_t *name) override;
    HANDLE openEntry(HANDLE folder, const wchar_t *name, DWORD access) override;
    HANDLE createEntry(HANDLE folder, const wchar_t *name, DWORD access, DWORD attributes) override;
    BOOL renameEntry(HANDLE file, HANDLE folder, const wchar_t *name) override;
    BOOL queryInformationFile(
        HANDLE file, FILE_INFORMATION_CLASS kind, void *information, ULONG size) override;
    BOOL listEntries(HANDLE folder, QVector<FolderEntry> *entries) override;

private:
    // Whether the call fails now, with its error set; counts it.
    bool fails(const QByteArray &call, DWORD *error = nullptr);

    Behaviour behaviour;
    QMap<QByteArray, int> counts;
    QMap<HANDLE, QString> created; // each new file's path
    int writes = 0, writesHidden = 0;
};
#endif
