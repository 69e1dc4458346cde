/*
 * Reads the folder's raw entry names and keeps a PNG name only if decoding and re-encoding it
 * changes its bytes. The cheap name tests run first, so just the names left over cost a stat.
 */
#include "foldernames.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

QStringList pngEntriesOutOfListing(const QString &folder)
{
    QStringList names;
#ifndef Q_OS_WIN
    if (folder.isEmpty())
        return names;
    DIR *listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing)
        return names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || name.size() < 4 || name.right(4).toLower() != ".png")
            continue;
        const QString decoded = QFile::decodeName(name);
        // In UTF-8, a lone byte E9 decodes to U+FFFD, which encodes as EF BF BD: the names differ
        // and the entry stays.
        if (QFile::encodeName(decoded) == name)
            continue; // the toolkit lists it
        // QDir's default filter: files and folders, no FIFOs, sockets,
        // devices or dangling links.
        struct stat status;
        // Takes the raw bytes, since the decoded name no longer leads to the file; flag 0 follows
        // links.
        if (::fstatat(::dirfd(listing), entry->d_name, &status, 0) != 0
            || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
            continue;
        names << decoded;
    }
    ::closedir(listing);
    names.sort(Qt::CaseInsensitive);
#else
    Q_UNUSED(folder)
#endif
    return names;
}
