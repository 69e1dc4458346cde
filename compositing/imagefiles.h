#pragma once

#include "pngencoder.h"

#include <QPixmap>
#include <QSize>
#include <QString>

// The largest picture the tool decodes, as image tools refuse past about the
// same (ImageMagick's default policy: 16384 pixels a side, 128 million
// pixels): anything larger would take gigabytes or crash the toolkit, and is
// refused from its declared size before a byte of it is decoded.
constexpr int maxPictureSide = 16384;
constexpr qint64 maxPicturePixels = qint64(128) * 1000 * 1000;
bool fitsPictureBudget(QSize size);

// Decodes the image file at path, letting the reader detect its format.
// Unlike QPixmap's file constructor this never answers from the global pixmap
// cache, which is keyed by path, size and modification second and would hand
// back an older picture for a file rewritten within the same second.
// Returns a null pixmap when the file cannot be read as an image, is not a
// regular file (a FIFO, a device, a folder), is over the picture budget, or
// is a PNG with a chunk past its end or an outsized ancillary chunk.
// declaresColours, when given, says whether the file declares its colour
// space (see pngDeclaresColourSpace()).
QPixmap loadPixmap(const QString &path, bool *declaresColours = nullptr);

// The same for a wheel, whose colour space (QImage::colorSpace()) is then
// the one its file declares, by an ICC profile or the sRGB chunk, and none
// for a PNG with a bare gAMA or nothing: such a wheel is drawn as its
// bytes are, as before.
QPixmap loadWheel(const QString &path);

// Whether the file at path declares a picture larger than the budget (for
// telling why it was not read).
bool declaresOverBudget(const QString &path);

class OutputFolder;

// Writes image as a PNG file under name in folder, or leaves that entry
// untouched: the bytes go to a temporary file beside it that replaces it only
// once complete and synced (see OutputFolder::replace()).
// Returns false when encoding, writing, syncing or replacing fails (the
// cause then in lastSystemError()), and
// without writing anything when the entry is a link (neither the link nor
// what it points to is touched) or something other than a regular file.
// rows, when given, is what a run knows of its composite (see encodePng()).
bool savePng(const QPixmap &image, OutputFolder &folder, const QString &name,
    const CompositeRows &rows = CompositeRows());
