#pragma once

#include <QString>

class QFile;

// What a file or folder is on disk, whatever names lead to it: its device
// and inode (on Windows its volume and file index).
struct FileIdentity
{
    quint64 device = 0;
    quint64 file = 0;
    bool known = false;
    bool operator==(const FileIdentity &other) const
    {
        return known && other.known && device == other.device && file == other.file;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// The identity of what path leads to now, links followed; unknown when
// nothing is there.
FileIdentity identityOf(const QString &path);

#ifndef Q_OS_WIN
struct stat;
struct statfs;
// The identity a status read from the system gives.
FileIdentity identityOf(const struct stat &status);
// The status of what path leads to, links followed: 1 when found, 0 when
// nothing is there, -1 (errno saying why) when the look-up failed otherwise.
int statusOf(const QString &path, struct stat *status);
// Whether two statuses show one size, mode, link count and times to the
// nanosecond: what one entry seen through two names shows.
bool sameStatus(const struct stat &a, const struct stat &b);
// Whether the file system numbers its files itself, so that two numbers
// are two files. One that numbers its nodes by the name they are reached
// by (FUSE without use_ino: exfat-fuse, fusefat) gives one file other
// numbers under other names.
bool numbersFiles(const struct statfs &system);
#else
// Whether path leads, links followed, to the file of that identity: 1 when
// it does, 0 when it leads to another file or to nothing, -1 when it cannot
// be looked up otherwise. The file's index, which the system has at hand,
// is looked at before its volume's serial number, a query of the volume
// (under Wine a round trip to another process).
int leadsTo(const QString &path, const FileIdentity &identity);
#endif

// Whether a and b name the same file or folder on disk, whatever the paths
// say: the same device and inode (on Windows the same volume and file index),
// after following links. So a link, a hard link, a bind mount or another
// letter case of a name (on Windows) all count as the same. On a file system
// that numbers its nodes by the name they are reached by (FUSE without
// use_ino, as exFAT and FAT sticks are mounted), the entry itself is
// compared, through both names. False when either does not exist; true when
// either cannot be looked up for another reason, which cannot tell.

bool isSameFile(const QString &a, const QString &b);

// Opens path for reading only when it is a regular file once links are
// followed: a FIFO, socket or device is refused at once, without the
// blocking open that reading one would mean. Returns false when refused or
// unreadable. *size, when given, is the opened file's size.
bool openRegularFile(QFile &file, const QString &path, qint64 *size = nullptr);
