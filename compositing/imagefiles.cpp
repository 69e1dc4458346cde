#include "imagefiles.h"

#include <QImage>
#include <QImageReader>
#include <QSaveFile>

QPixmap loadPixmap(const QString &path)
{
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
