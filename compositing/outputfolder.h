#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// An output folder held open from the moment a run first writes into it.
// Its name is looked up once, links and all; every later step goes through
// the handle, so a folder renamed away, or another folder or a link put at
// its name meanwhile, never redirects a write: the outputs go on into the
// folder that was opened, wherever it is now. On Windows the folder is held
// without sharing deletion, so it cannot be moved or replaced at all.
class OutputFolder
{
public:
    explicit OutputFolder(const QString &path);
    ~OutputFolder();
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    // False when the path named no folder that could be opened.
    bool isOpen() const;
    // The path as chosen, which is what the folder is known by.
    const QString &path() const { return chosenPath; }

    // Whether the entry `name` of this folder is, after links, the file at
    // otherPath (the same device and inode, or volume and file index).
    bool holdsSameFileAs(const QString &name, const QString &otherPath) const;

    // Puts bytes at the entry `name`, or leaves it exactly as it was (see
    // replacefile.h). False, with nothing written, when the entry is a link
    // or anything but a regular file.
    bool replace(const QString &name, const QByteArray &bytes);

private:
    QString chosenPath;
#ifdef Q_OS_WIN
    void *handle = nullptr;
    QString resolvedPath; // Windows' own form, for the entries' paths
#else
    int descriptor = -1;
#endif
};

// The folders one run has opened: one per distinct path, so that a folder
// chosen again during the run opens anew while an unchanged one is reused.
class OutputFolders
{
public:
    OutputFolder &open(const QString &path);

private:
    std::vector<std::unique_ptr<OutputFolder>> held;
};
