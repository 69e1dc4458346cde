#include "imagefiles.h"

#include "fileidentity.h"
#include "memoryreuse.h"
#include "outputfolder.h"
#include "pngchunks.h"
#include "pngcolourkey.h"
#include "pngdecoder.h"
#include "pngencoder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#endif

#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

bool fitsPictureBudget(QSize size)
{
    return size.isValid() && size.width() <= maxPictureSide && size.height() <= maxPictureSide
        && qint64(size.width()) * size.height() <= maxPicturePixels;
}

// Every picture a run can decode is within the own encoder's reach.
static_assert(maxOwnEncoderPixels >= maxPicturePixels, "the encoder takes the picture budget");

namespace {

// Reads the picture from device, refusing one over the budget.
bool decodeWithinBudget(QIODevice *device, QImage *image)
{
    QImageReader reader(device);
    // A format that cannot tell its size before decoding is checked after.
    const QSize declared = reader.size();
    if (declared.isValid() && !fitsPictureBudget(declared))
        return false;
    return reader.read(image) && fitsPictureBudget(image->size());
}

} // namespace

namespace {

// Decodes path as loadPixmap() says; declaresColours, when given, says
// whether the file declares its colour space. A picture with alpha may come
// premultiplied, as the pixmap made of it holds it.
QImage loadImage(const QString &path, bool *declaresColours)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The picture budget decides, the same on Qt 5 and Qt 6; Qt 6's own
    // 128 MB limit would refuse a legitimate 8000 x 6000 template. Its limit
    // stays as a backstop, at what the largest budgeted picture may take
    // (16 bits per channel). Set once for the process.
    static const bool limited = [] {
        QImageReader::setAllocationLimit(int(maxPicturePixels * 8 / (1024 * 1024)) + 1);
        return true;
    }();
    Q_UNUSED(limited)
#endif
    QFile file;
    qint64 size = 0;
    if (!openRegularFile(file, path, &size))
        return QImage();
    QImage image;
    // The usual templates and wheels, read whole (their size is bounded)
    // into memory kept for the next, checked there and inflated by
    // libdeflate; the toolkit's reader for any file that decoder declines.
    const QByteArray start = file.peek(64);
    if (mayDecodePngQuickly(start) && fitsPictureBudget(pngDeclaredSize(start))
        && size <= maxQuickPngFileBytes(pngDeclaredSize(start))) {
        static thread_local ScratchBuffer kept;
        char *bytes = reinterpret_cast<char *>(kept.take(size_t(size)));
        // Nothing past the size read: the file did not grow meanwhile.
        char past = 0;
        if (bytes && file.read(bytes, size) == size && file.read(&past, 1) == 0) {
            QByteArray png = QByteArray::fromRawData(bytes, int(size));
            QBuffer device(&png);
            if (!device.open(QIODevice::ReadOnly) || !pngChunksFit(device))
                return QImage();
            if (declaresColours)
                *declaresColours = pngDeclaresColourSpace(device);
            if (decodePngQuicklyInPlace(bytes, int(size), &image, true))
                return image;
        }
        // Declined (its bytes in memory perhaps moved about), or changed
        // while read: read as any other file.
        if (!file.seek(0))
            return QImage();
    }
    // Checked before the decoder sees a byte: it would allocate whatever a
    // chunk declares, gigabytes for a file of a few bytes.
    if (!pngChunksFit(file))
        return QImage();
    if (declaresColours)
        *declaresColours = pngDeclaresColourSpace(file);
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    const QByteArray head = file.peek(64);
    if (mayHaveSixteenBitKey(head)) {
        // Read whole to take its key out: only once its size is within budget.
        if (!fitsPictureBudget(pngDeclaredSize(head)))
            return QImage();
        ColourKey key;
        QByteArray png = withoutColourKey(file.readAll(), &key);
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::ReadOnly) || !decodeWithinBudget(&buffer, &image))
            return QImage();
        return withColourKeyApplied(image, key);
    }
#endif
    if (!decodeWithinBudget(&file, &image))
        return QImage();
    return image;
}

} // namespace

QPixmap loadPixmap(const QString &path, bool *declaresColours)
{
    return QPixmap::fromImage(loadImage(path, declaresColours));
}

bool declaresOverBudget(const QString &path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return false;
    // A PNG's size from its header alone: its reader would first allocate
    // whatever its chunks declare, the reason it may have been refused.
    const QByteArray head = file.peek(64);
    const QSize declared
        = head.startsWith(pngSignature()) ? pngDeclaredSize(head) : QImageReader(&file).size();
    return declared.isValid() && !fitsPictureBudget(declared);
}

QPixmap loadWheel(const QString &path)
{
    bool declared = true;
    QImage image = loadImage(path, &declared);
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    if (!declared)
        image.setColorSpace(QColorSpace());
#endif
    return QPixmap::fromImage(std::move(image));
}

bool savePng(
    const QPixmap &image, OutputFolder &folder, const QString &name, const CompositeRows &rows)
{
    // Encoded in memory first: what reaches the disk is then one write of a
    // known length, checked to its last byte before anything is replaced.
    const QByteArray png = encodePng(image.toImage(), rows);
    if (png.isEmpty()) {
        // A composite the encoder cannot take is one it had no memory for.
#ifdef Q_OS_WIN
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
#else
        errno = ENOMEM;
#endif
        return false;
    }
    return folder.replace(name, png);
}
