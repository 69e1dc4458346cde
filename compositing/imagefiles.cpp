#include "imagefiles.h"

#include <QImage>
#include <QImageReader>
#include <QSaveFile>

QPixmap loadPixmap(const QString &path)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 refuses images over 128 MB decoded (about 5800 x 5800 RGBA), which
    // Qt 5 reads: a large wheel must not turn into an ignored one.
    QImageReader::setAllocationLimit(0);
#endif
    QImageReader reader(path);
    QImage image;
    if (!reader.read(&image))
        return QPixmap();
    return QPixmap::fromImage(std::move(image));
}

bool savePng(const QPixmap &image, const QString &path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG", -1)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
