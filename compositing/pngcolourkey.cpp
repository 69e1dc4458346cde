/*
 * Moves a 16-bit RGB PNG's transparent colour from the file into the decoded image.
 * withoutColourKey() records the tRNS colour and returns the bytes without that chunk; once those
 * are decoded, withColourKeyApplied() clears the alpha of matching pixels. The header checks need
 * only the file's first bytes.
 */
#include "pngcolourkey.h"

#include <QtEndian>

namespace {

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
constexpr int headerEnd = 8 + 8 + 13 + 4; // signature, IHDR's length, type, data, CRC

quint32 bigEndian32(const QByteArray &bytes, int offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + offset));
}

quint16 bigEndian16(const QByteArray &bytes, int offset)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + offset));
}

} // namespace

QSize pngDeclaredSize(const QByteArray &head)
{
    if (head.size() < 24 || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return QSize();
    const quint32 width = bigEndian32(head, 16), height = bigEndian32(head, 20);
    // Larger values would turn negative as int; a zero passes and gives an empty size.
    if (width > 0x7fffffffu || height > 0x7fffffffu)
        return QSize();
    return QSize(int(width), int(height));
}

bool mayHaveSixteenBitKey(const QByteArray &head)
{
    if (head.size() < headerEnd || !head.startsWith(signature) || head.mid(12, 4) != "IHDR")
        return false;
    // IHDR's data starts at byte 16; after two four-byte sizes come depth at 24 and colour type at
    // 25.
    const int bitDepth = uchar(head.at(24));
    const int colourType = uchar(head.at(25));
    return bitDepth == 16 && colourType == 2;
}

QByteArray withoutColourKey(const QByteArray &png, ColourKey *key)
{
    *key = ColourKey();
    if (!mayHaveSixteenBitKey(png))
        return png;
    int offset = 8;
    while (qint64(offset) + 12 <= png.size()) {
        const quint32 length = bigEndian32(png, offset);
        const QByteArray type = png.mid(offset + 4, 4);
        // The loop condition keeps this subtraction from going negative, and the bound keeps
        // offset within the array.
        if (type == "IDAT" || length > quint32(png.size() - offset - 12))
            break;
        if (type == "tRNS") {
            if (length != 6u)
                break; // malformed: left to the reader, which ignores it
            const int data = offset + 8;
            key->present = true;
            key->red = bigEndian16(png, data);
            key->green = bigEndian16(png, data + 2);
            key->blue = bigEndian16(png, data + 4);
            // A tRNS at offset 33 takes 12 + 6 bytes, so the rest resumes at 51.
            return png.left(offset) + png.mid(offset + 12 + int(length));
        }
        offset += 12 + int(length);
    }
    return png;
}

QImage withColourKeyApplied(const QImage &image, const ColourKey &key)
{
    if (!key.present || image.isNull())
        return image;
    // Sixteen bits per channel, so that the key is compared exactly, without rounding to eight.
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
