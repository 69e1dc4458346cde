#pragma once

#include <QPixmap>
#include <QString>

// Decodes the image file at path, letting the reader detect its format.
// Unlike QPixmap's file constructor this never answers from the global pixmap
// cache, which is keyed by path, size and modification second and would hand
// back an older picture for a file rewritten within the same second.
// Returns a null pixmap when the file cannot be read as an image.
QPixmap loadPixmap(const QString &path);

// Writes image as a PNG file at path, or leaves path untouched: the bytes go
// to a temporary file beside it that replaces path only once complete.
// Returns false when opening, encoding, writing or replacing fails.
bool savePng(const QPixmap &image, const QString &path);
