#pragma once

#include <QByteArray>
#include <QString>

// Puts bytes at path, or leaves path exactly as it was.
//
// The bytes go to a fresh file with a short random name, created exclusively
// in path's folder (never through a link that may lie there), written in
// full with every count checked and synced to the disk; only then is it
// renamed over path. A rename replaces whatever is at that name, a link
// included, and never writes through it, so nothing outside the folder can
// change, whatever appears at path meanwhile. On any failure (a full disk, a
// file-size limit, a folder that refuses the file) the temporary file is
// removed and false is returned. An existing file's permissions are kept,
// and one that the user may not write is refused, as QSaveFile refuses it.
bool replaceFile(const QString &path, const QByteArray &bytes);
