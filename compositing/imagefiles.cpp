#include "imagefiles.h"

#include "fileidentity.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

bool fitsPictureBudget(QSize size)
{
    return size.isValid() && size.width() <= maxPictureSide && size.height() <= maxPictureSide
        && qint64(size.width()) * size.height() <= maxPicturePixels;
}

QPixmap loadPixmap(const QString &path)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The picture budget decides, the same on Qt 5 and Qt 6; Qt 6's own
    // 128 MB limit would refuse a legitimate 8000 x 6000 template. Its limit
    // stays as a backstop, at what the largest budgeted picture may take
    // (16 bits per channel).
    QImageReader::setAllocationLimit(int(maxPicturePixels * 8 / (1024 * 1024)) + 1);
#endif
    QFile file;
    if (!openRegularFile(file, path))
        return QPixmap();
    QImageReader reader(&file);
    // A format that cannot tell its size before decoding is checked after.
    const QSize declared = reader.size();
    if (declared.isValid() && !fitsPictureBudget(declared))
        return QPixmap();
    QImage image;
    if (!reader.read(&image) || !fitsPictureBudget(image.size()))
        return QPixmap();
    return QPixmap::fromImage(std::move(image));
}

bool savePng(const QPixmap &image, const QString &path)
{
    if (isLinkOrSpecial(path))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG", -1)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
