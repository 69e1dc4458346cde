#pragma once

#include <QByteArray>
#include <QString>

// Puts bytes at the entry `name` of an open output folder, or leaves that
// entry exactly as it was.
//
// The bytes go to a fresh file with a short random name, created exclusively
// in the folder (never through a link that may lie there), written in full
// with every count checked and synced to the disk; only then is it renamed
// over the entry, and the folder itself synced so that the rename survives a
// power cut. A rename replaces whatever is at that name, a link included, and
// never writes through it. On any failure (a full disk, a file-size limit, a
// folder that refuses the file) the temporary file is removed and false is
// returned, the cause in errno (GetLastError() on Windows). An older file keeps its owner and group
// where the process may set them, its permissions, its access ACL and its extended attributes, and
// is never replaced by one open to more people than it was; one that the
// user may not write, or that is no regular file, is refused.
class FileSystemCalls;
struct FileIdentity;

#ifdef Q_OS_WIN
// An output folder held open by the caller: its handle, its own path in
// Windows' form, and its volume's serial number, which every entry in it
// shares (an entry is looked at itself, a link or mount point not followed).
struct HeldFolder
{
    void *handle = nullptr;
    QString path;
    quint64 volume = 0;
};

// True exactly when the new file is whole at `name`; *written is then its
// identity (unknown where the system could not tell it). The temporary is
// hidden while written, created, renamed and removed through its own handle
// or the folder's, never by a path that may have moved.
bool replaceFileIn(FileSystemCalls &calls, const HeldFolder &folder, const QString &name,
    const QByteArray &bytes, FileIdentity *written);

// The identity of the entry `name` of the held folder, the entry itself (a
// link not followed); unknown, GetLastError() saying why, when it cannot be
// told.
FileIdentity entryIdentityIn(FileSystemCalls &calls, const HeldFolder &folder, const QString &name);

// Removes the temporaries an earlier run left in the folder open at
// folderHandle (files named as replaceFileIn() names them, untouched for an
// hour): those whose removal failed, or whose run was killed. Another
// run's, being written, are fresh and stay.
void removeStaleTemporaries(FileSystemCalls &calls, void *folderHandle);
#else
#include <sys/stat.h>

// folder: a descriptor of the folder, held open by the caller. True exactly
// when the new file, whole and synced, is at `name`; *written is then its
// status. The folder's own sync after the rename is tried, and its failure
// does not undo that (the data is on the disk; a power cut could bring the
// older file back, never a file cut short). The older file's metadata is
// kept as filemetadata.h says, or the older file stays.
bool replaceFileIn(FileSystemCalls &calls, int folder, const QByteArray &name,
    const QByteArray &bytes, struct stat *written);

// Removes the temporaries an earlier run left in the folder (regular files
// named as replaceFileIn() names them, untouched for an hour): those whose
// removal failed, or whose run was killed. Another run's, being written,
// are fresh and stay.
void removeStaleTemporaries(FileSystemCalls &calls, int folder);
#endif
