#pragma once

#include <QString>
#include <QStringList>

// The entries of folder that a listing filtered on "*.png" would show (letter
// case ignored, hidden ones left out, files and folders, links followed) but
// that the toolkit leaves out of QDir's listing because their names are not
// valid in the file-name encoding (on Linux, bytes that are not UTF-8). They
// come back as the toolkit decodes them, sorted like QDir sorts, so that a
// run can name them among the wheels it could not use. Always empty on
// Windows, whose names the toolkit always represents.
QStringList pngEntriesOutOfListing(const QString &folder);
