#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

// Small generated images and files for the tests.

// How long a test waits for the window system's answer (a window shown,
// activated, moved, its title drawn): each wait ends as soon as the answer
// has come, and a loaded machine may take many seconds to give it.
constexpr int windowSystemWait = 60 * 1000;

QImage filledImage(QSize size, const QColor &colour, QImage::Format format = QImage::Format_ARGB32);

// Opaque, every pixel different within 251 x 241: red = x % 251,
// green = y % 241, blue = 200. Shows where each wheel pixel lands.
QImage coordinateImage(QSize size);

// Opaque random pixels, the same for the same seed: compresses badly.
QImage noiseImage(QSize size, quint32 seed);
QByteArray randomBytes(int count, quint32 seed);

// Transparent but for an opaque ellipse of `colour` filling the picture.
QImage discImage(QSize size, QRgb colour);

// The image's bytes in the given format, as a file would hold them.
QByteArray encodedImage(const QImage &image, const char *format = "PNG");

// Writes the image in the given format, or returns false.
bool writeImage(const QImage &image, const QString &path, const char *format = "PNG");
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray fileBytes(const QString &path);
// Every entry of folder, hidden ones included, by name: a temporary file left
// behind shows here.
QStringList everything(const QString &folder);

// Smallest rectangle holding every pixel that is not `background`, or an
// empty rectangle when there is none.
QRect boundsOfOther(const QImage &image, QRgb background);

// Largest difference between two colours over the four channels.
int channelDistance(QRgb a, QRgb b);
