/*
 * Handles a 16-bit colour key in two steps around the decoding: withoutColourKey() cuts it from
 * the file's bytes into a ColourKey, and withColourKeyApplied() matches the decoded pixels against
 * it. Nothing is kept between the calls, so the caller carries the key across.
 */
#include "pngcolourkey.h"

#include "pngchunks.h"

namespace {

const QByteArray signature = pngSignature();
constexpr int headerEnd = 8 + 8 + 13 + 4; // signature, IHDR's length, type, data, CRC

} // namespace

QSize pngDeclaredSize(const QByteArray &head)
{
    if (head.size() < 24 || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return QSize();
    const quint32 width = bigEndian32At(head, 16), height = bigEndian32At(head, 20);
    // Anything larger would not fit the int sides of a QSize.
    if (width > 0x7fffffffu || height > 0x7fffffffu)
        return QSize();
    return QSize(int(width), int(height));
}

bool mayHaveSixteenBitKey(const QByteArray &head)
{
    if (head.size() < headerEnd || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return false;
    const int bitDepth = uchar(head.at(24));
    const int colourType = uchar(head.at(25));
    return bitDepth == 16 && colourType == 2;
}

QByteArray withoutColourKey(const QByteArray &png, ColourKey *key)
{
    *key = ColourKey();
    if (!mayHaveSixteenBitKey(png))
        return png;
    QByteArray without = png;
    walkPngChunks(png, [&](const PngChunkHeader &chunk) {
        if (chunk.type == "IDAT")
            return PngWalk::Done;
        if (chunk.type != "tRNS")
            return PngWalk::On;
        if (chunk.length != 6u)
            return PngWalk::Done; // malformed: left to the reader, which ignores it
        const qint64 data = chunk.offset + 8;
        key->present = true;
        key->red = bigEndian16At(png, data);
        key->green = bigEndian16At(png, data + 2);
        key->blue = bigEndian16At(png, data + 4);
        // Length, type and CRC take 12 bytes and the data 6, so a chunk at offset 33 loses bytes
        // 33 to 50 and the rest joins on from 51. The other chunks' CRCs stay valid, each covering
        // its own chunk alone.
        without = png.left(int(chunk.offset)) + png.mid(int(chunk.offset + 12 + chunk.length));
        return PngWalk::Done;
    });
    // Still all of png when the walk ended before finding a key.
    return without;
}

QImage withColourKeyApplied(const QImage &image, const ColourKey &key)
{
    if (!key.present || image.isNull())
        return image;
    // Sixteen bits a channel keep the match exact: at eight, 0x1234 and 0x1235 would look alike.
    QImage keyed = image.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < keyed.height(); ++y) {
        auto *line = reinterpret_cast<QRgba64 *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (line[x].red() == key.red && line[x].green() == key.green
                && line[x].blue() == key.blue)
                line[x].setAlpha(0);
        }
    }
    return keyed;
}
