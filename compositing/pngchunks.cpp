#include "pngchunks.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>

#include <libdeflate.h>

namespace {

const QByteArray signature = pngSignature();
constexpr qint64 chunkOverhead = 12; // length, type and CRC

// Bit 5 of a chunk type's first letter: set (lower case) for ancillary ones.
bool isAncillary(const QByteArray &type)
{
    return (uchar(type.at(0)) & 0x20) != 0;
}

bool chunksFit(QIODevice &device)
{
    return walkPngChunks(device, [](const PngChunkHeader &chunk) {
        if (isAncillary(chunk.type) && chunk.length > maxAncillaryChunk)
            return PngWalk::Cut;
        // The end chunk ends the file: what follows is none of the format's.
        return chunk.type == "IEND" ? PngWalk::Done : PngWalk::On;
    }) != PngWalk::Cut;
}

} // namespace

PngWalk walkPngChunks(
    QIODevice &device, const std::function<PngWalk(const PngChunkHeader &)> &visit)
{
    const qint64 size = device.size();
    if (!device.seek(0) || device.read(signature.size()) != signature)
        return PngWalk::Done;
    qint64 offset = signature.size();
    while (offset < size) {
        if (!device.seek(offset))
            return PngWalk::Cut;
        const QByteArray head = device.read(8);
        if (head.size() < 8)
            return PngWalk::Cut; // a chunk cut off in its header
        const quint32 length = bigEndian32At(head, 0);
        // The format caps a length at 2^31 - 1; past the file's end, a
        // decoder would allocate what the chunk declares before finding out.
        if (length > 0x7fffffffu || offset + chunkOverhead + length > size)
            return PngWalk::Cut;
        const PngWalk next = visit(PngChunkHeader { offset, head.mid(4, 4), length });
        if (next != PngWalk::On)
            return next;
        offset += chunkOverhead + length;
    }
    return PngWalk::Done;
}

PngWalk walkPngChunks(
    const QByteArray &png, const std::function<PngWalk(const PngChunkHeader &)> &visit)
{
    QByteArray shared = png; // implicitly shared: no copy of the bytes
    QBuffer device(&shared);
    if (!device.open(QIODevice::ReadOnly))
        return PngWalk::Cut;
    return walkPngChunks(device, visit);
}

QByteArray pngSignature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    const char word[4] = { char(value >> 24), char(value >> 16), char(value >> 8), char(value) };
    bytes.append(word, 4);
}

void appendPngChunk(QByteArray &png, const char type[4], const char *data, qint64 length)
{
    appendBigEndian32(png, quint32(length));
    png.append(type, 4);
    png.append(data, int(length));
    quint32 crc = libdeflate_crc32(0, type, 4);
    if (length > 0) // given no buffer, libdeflate answers its starting value
        crc = libdeflate_crc32(crc, data, size_t(length));
    appendBigEndian32(png, crc);
}

quint32 bigEndian32At(const QByteArray &bytes, qint64 offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + offset));
}

quint16 bigEndian16At(const QByteArray &bytes, qint64 offset)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(bytes.constData() + offset));
}

bool pngChunksFit(QIODevice &device)
{
    const bool fit = chunksFit(device);
    return device.seek(0) && fit;
}

bool pngDeclaresColourSpace(QIODevice &device)
{
    bool png = false, declared = false;
    walkPngChunks(device, [&](const PngChunkHeader &chunk) {
        png = true;
        if (chunk.type == "iCCP" || chunk.type == "sRGB") {
            declared = true;
            return PngWalk::Done;
        }
        // Colour chunks come before the image data.
        return chunk.type == "IDAT" || chunk.type == "IEND" ? PngWalk::Done : PngWalk::On;
    });
    return device.seek(0) && (declared || !png);
}
