#include "pngchunks.h"

#include <QIODevice>
#include <QtEndian>

#include <libdeflate.h>

namespace {

const QByteArray signature = pngSignature();
constexpr qint64 chunkOverhead = 12; // length, type and CRC

bool chunksFit(QIODevice &device)
{
    return walkPngChunks(device, [](const PngChunkHeader &chunk) {
        if (chunk.type.ancillary() && chunk.length > maxAncillaryChunk)
            return PngWalk::Cut;
        // The end chunk ends the file: what follows is none of the format's.
        return chunk.type == "IEND" ? PngWalk::Done : PngWalk::On;
    }) != PngWalk::Cut;
}

// The walk over a PNG of size bytes, whose bytes at an offset readAt(offset,
// count, out) gives (false where it cannot).
template<typename ReadAt>
PngWalk walkChunks(
    qint64 size, ReadAt readAt, const std::function<PngWalk(const PngChunkHeader &)> &visit)
{
    char head[8];
    if (!readAt(0, qint64(signature.size()), head)
        || std::memcmp(head, signature.constData(), size_t(signature.size())) != 0)
        return PngWalk::Done;
    qint64 offset = signature.size();
    while (offset < size) {
        if (!readAt(offset, 8, head))
            return PngWalk::Cut; // a chunk cut off in its header
        const auto length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(head));
        // The format caps a length at 2^31 - 1; past the file's end, a
        // decoder would allocate what the chunk declares before finding out.
        if (length > 0x7fffffffu || offset + chunkOverhead + length > size)
            return PngWalk::Cut;
        PngChunkHeader chunk { offset, {}, length };
        std::memcpy(chunk.type.letters, head + 4, 4);
        const PngWalk next = visit(chunk);
        if (next != PngWalk::On)
            return next;
        offset += chunkOverhead + length;
    }
    return PngWalk::Done;
}

} // namespace

PngWalk walkPngChunks(
    QIODevice &device, const std::function<PngWalk(const PngChunkHeader &)> &visit)
{
    return walkChunks(
        device.size(),
        [&](qint64 offset, qint64 count, char *out) {
            return device.seek(offset) && device.read(out, count) == count;
        },
        visit);
}

PngWalk walkPngChunks(
    const QByteArray &png, const std::function<PngWalk(const PngChunkHeader &)> &visit)
{
    return walkChunks(
        png.size(),
        [&](qint64 offset, qint64 count, char *out) {
            if (offset + count > png.size())
                return false;
            std::memcpy(out, png.constData() + offset, size_t(count));
            return true;
        },
        visit);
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
