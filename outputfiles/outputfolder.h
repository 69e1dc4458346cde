#pragma once

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "fileidentity.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class FileSystemCalls;
struct HeldFolder;

// The output folder the user chose, held open from the moment a run first
// writes into it. Its name is looked up once, links and all, and what it
// leads to must be the folder chosen (`chosen`, its identity when the user
// chose it): a folder renamed away and another one or a link put at its name
// before the run is not opened. Every later step goes through the handle, so
// nothing put at the name afterwards redirects a write either: the outputs
// go on into the folder that was opened, wherever it is now. On Windows the
// folder is held without sharing deletion, so it cannot be moved or
// replaced at all.
class OutputFolder
{
public:
    // calls: the system's, or a test's simulation of it.
    OutputFolder(const QString &path, const FileIdentity &chosen, FileSystemCalls &calls);
    OutputFolder(const QString &path, const FileIdentity &chosen);
    ~OutputFolder();
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    // False when the path named no folder that could be opened, or another
    // folder than the one chosen.
    bool isOpen() const;
    // The path as chosen, which is what the folder is known by.
    const QString &path() const { return chosenPath; }
    const FileIdentity &identity() const { return chosenIdentity; }

    // Whether the entry `name` of this folder is the file one of otherPaths
    // leads to: the entry itself, as replace() takes it (a link there is
    // never written through, and is no file it leads to), on Linux as on
    // Windows; the same device and inode (volume and file index), and where
    // the file system numbers its nodes by name, the same entry seen
    // through both names. True when a look-up it needs fails, which cannot
    // tell; false when nothing is at the name.
    bool holdsSameFileAs(const QString &name, const QStringList &otherPaths);

    // Puts bytes at the entry `name`, or leaves it exactly as it was (see
    // replacefile.h). False, with nothing written, when the entry is a link
    // or anything but a regular file, or a file this folder has already
    // written under another name: a folder that folds letter case or
    // Unicode forms, or keeps short names, takes two names for one file,
    // and the first output stays.
    bool replace(const QString &name, const QByteArray &bytes);

private:
    QString chosenPath;
    FileIdentity chosenIdentity;
    // The files written into this folder: each name and what it led to.
    struct Written
    {
        QString name;
        FileIdentity identity;
    };
    std::vector<Written> written;
    // Whether `name` leads to a file written under another name that still
    // leads to it (not merely to a reused inode number), the error then
    // saying the file exists; true too when a look-up it needs fails, the
    // error then that look-up's.
    bool writtenUnderAnotherName(const QString &name);
    FileIdentity entryIdentity(const QString &name) const;
#ifndef Q_OS_WIN
    // Whether the folder holds an entry of exactly that name: listed once,
    // then kept up to date with the outputs written.
    bool holdsExactly(const QByteArray &name);
    // The entry's status as the file system has it now (not cached).
    int freshStatus(const QByteArray &entry, struct stat *status) const;
    // Whether the entry `name`, with its status, is the regular file at
    // otherPath under another name, on a file system that numbers nodes by
    // name; true when a look-up it needs fails.
    bool reachedUnderAnotherName(const QString &name, const struct stat &entry,
        const QString &otherPath, const struct stat &other) const;
    bool listed = false;
    QSet<QByteArray> names;
#endif
#ifdef Q_OS_WIN
    // The handle, path and volume the write path works from.
    HeldFolder held() const;
    void *handle = nullptr;
    QString resolvedPath; // Windows' own form, for the entries' paths
#else
    int descriptor = -1;
#endif
    FileSystemCalls &calls;
};

// The folders one run has opened: one per folder chosen, so that a folder
// chosen again during the run opens anew while an unchanged one is reused;
// one that could not be opened is tried again when a later wheel needs it.
class OutputFolders
{
public:
    OutputFolders();
    explicit OutputFolders(FileSystemCalls &calls) : calls(&calls) {}
    OutputFolder &open(const QString &path, const FileIdentity &chosen);

private:
    std::unique_ptr<OutputFolder> opened(const QString &path, const FileIdentity &chosen) const;
    std::vector<std::unique_ptr<OutputFolder>> held;
    FileSystemCalls *calls;
};
