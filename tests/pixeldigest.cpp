// Prints, for each image file given, its name, size and a digest of its
// decoded pixels, so that two builds' outputs can be compared pixel for
// pixel whatever their PNG encoders wrote. Exits 1 if a file is unreadable.

#include <QCryptographicHash>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    int status = 0;
    for (const QString &path : QGuiApplication::arguments().mid(1)) {
        QImage image;
        if (!QImageReader(path).read(&image)) {
            std::fprintf(stderr, "unreadable: %s\n", qPrintable(path));
            status = 1;
            continue;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (int y = 0; y < image.height(); ++y)
            hash.addData(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
        std::printf("%s %dx%d %s\n", qPrintable(QFileInfo(path).fileName()), image.width(),
            image.height(), hash.result().toHex().constData());
    }
    return status;
}
