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

// Calls visit(type, length) for each chunk header of the PNG on device, in
// order, while it answers Walk::On; a chunk that does not fit the file ends
// the walk as Walk::Cut. A file that is no PNG is not walked.
enum class Walk { On, Done, Cut };

template<typename Visit>
Walk walkChunks(QIODevice &device, Visit visit)
{
    const qint64 size = device.size();
    if (device.read(signature.size()) != signature)
        return Walk::Done;
    qint64 offset = signature.size();
    while (offset < size) {
        if (!device.seek(offset))
            return Walk::Cut;
        const QByteArray head = device.read(8);
        if (head.size() < 8)
            return Walk::Cut; // a chunk cut off in its header
        const auto length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(head.data()));
        // The format caps a length at 2^31 - 1; past the file's end, a
        // decoder would allocate what the chunk declares before finding out.
        if (length > 0x7fffffffu || offset + chunkOverhead + length > size)
            return Walk::Cut;
        const Walk next = visit(head.mid(4, 4), length);
        if (next != Walk::On)
            return next;
        offset += chunkOverhead + length;
    }
    return Walk::Done;
}

bool chunksFit(QIODevice &device)
{
    return walkChunks(device, [](const QByteArray &type, quint32 length) {
        if (isAncillary(type) && length > maxAncillaryChunk)
            return Walk::Cut;
        // The end chunk ends the file: what follows is none of the format's.
        return type == "IEND" ? Walk::Done : Walk::On;
    }) != Walk::Cut;
}

} // namespace

bool pngChunksFit(QIODevice &device)
{
    const bool fit = chunksFit(device);
    return device.seek(0) && fit;
}

bool pngDeclaresColourSpace(QIODevice &device)
{
    bool png = false, declared = false;
    walkChunks(device, [&](const QByteArray &type, quint32) {
        png = true;
        if (type == "iCCP" || type == "sRGB") {
            declared = true;
            return Walk::Done;
        }
        // Colour chunks come before the image data.
        return type == "IDAT" || type == "IEND" ? Walk::Done : Walk::On;
    });
    return device.seek(0) && (declared || !png);
}
