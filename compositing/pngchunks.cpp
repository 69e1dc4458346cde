#include "pngchunks.h"

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

namespace {

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
constexpr qint64 chunkOverhead = 12; // length, type and CRC

// Bit 5 of a chunk type's first letter: set (lower case) for ancillary ones.
bool isAncillary(const QByteArray &type)
{
    return (uchar(type.at(0)) & 0x20) != 0;
}

bool chunksFit(QIODevice &device)
{
    const qint64 size = device.size();
    if (device.read(signature.size()) != signature)
        return true;
    qint64 offset = signature.size();
    while (offset < size) {
        if (!device.seek(offset))
            return false;
        const QByteArray head = device.read(8);
        if (head.size() < 8)
            return false; // a chunk cut off in its header
        const auto length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(head.data()));
        const QByteArray type = head.mid(4, 4);
        // The format caps a length at 2^31 - 1; past the file's end, a
        // decoder would allocate what the chunk declares before finding out.
        if (length > 0x7fffffffu || offset + chunkOverhead + length > size)
            return false;
        if (isAncillary(type) && length > maxAncillaryChunk)
            return false;
        if (type == "IEND")
            return true;
        offset += chunkOverhead + length;
    }
    return true;
}

} // namespace

bool pngChunksFit(QIODevice &device)
{
    const bool fit = chunksFit(device);
    return device.seek(0) && fit;
}
