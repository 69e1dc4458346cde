#pragma once

#include <QByteArray>

#include <cstring>
#include <functional>

class QIODevice;

// A chunk's four letters, as the file has them; compared with a type's name
// ("IDAT"). Held by value: a walk makes no allocation per chunk, and the
// usual PNG has hundreds of them.
struct PngChunkType
{
    char letters[4] = {};
    bool operator==(const char *name) const
    {
        return std::strlen(name) == 4 && std::memcmp(letters, name, 4) == 0;
    }
    bool operator!=(const char *name) const { return !(*this == name); }
    // Ancillary chunks have a lower-case first letter.
    bool ancillary() const { return (uchar(letters[0]) & 0x20) != 0; }
};

// One chunk's header as a PNG file has it: where the chunk starts (its
// length field), its type and the length of its data.
struct PngChunkHeader
{
    qint64 offset = 0;
    PngChunkType type;
    quint32 length = 0;
};

// What a walk over a PNG's chunks came to, or asks for next: go on, stop
// (the walk is done), or a chunk that does not fit the file.
enum class PngWalk { On, Done, Cut };

// The one walk over a PNG's chunks: calls visit for each chunk header of the
// PNG on device, from its start, in order, while visit answers On. A chunk
// whose header is cut off, whose length passes the format's 2^31 - 1 or
// whose data and CRC run past the file's end ends the walk as Cut. A file
// that is no PNG is not walked (Done, visit never called). Reads the
// headers only, a seek per chunk; the device is left wherever the walk
// stopped.
PngWalk walkPngChunks(
    QIODevice &device, const std::function<PngWalk(const PngChunkHeader &)> &visit);

// The same walk over a PNG held whole in memory.
PngWalk walkPngChunks(
    const QByteArray &png, const std::function<PngWalk(const PngChunkHeader &)> &visit);

// The eight bytes every PNG file starts with.
QByteArray pngSignature();

// Appends one chunk to png: its length, type, data and CRC.
void appendPngChunk(QByteArray &png, const char type[4], const char *data, qint64 length);
inline void appendPngChunk(QByteArray &png, const char type[4], const QByteArray &data)
{
    appendPngChunk(png, type, data.constData(), data.size());
}

// Appends value to bytes as four big-endian bytes.
void appendBigEndian32(QByteArray &bytes, quint32 value);

// The big-endian number at offset of bytes, which must hold it whole.
quint32 bigEndian32At(const QByteArray &bytes, qint64 offset);
quint16 bigEndian16At(const QByteArray &bytes, qint64 offset);

// The largest ancillary chunk (text, profile, metadata) a PNG may carry
// here: libpng's own default cap on what one chunk may allocate. The
// toolkit's decoder sets none, and would allocate whatever a chunk declares.
constexpr long long maxAncillaryChunk = 8000000;

// Whether device, a PNG file read from its start, has every chunk inside
// the file and no ancillary chunk over maxAncillaryChunk. A file that is no
// PNG answers true: it is left to the reader. Walks the chunk headers only
// (a seek per chunk) and leaves the device at its start.
bool pngChunksFit(QIODevice &device);

// Whether the PNG on device says which colours it holds: an ICC profile
// (iCCP) or the sRGB chunk. A bare gAMA, with or without cHRM, does not
// count: viewers disagree on it. A file that is no PNG answers true: its
// reader decides. Leaves the device at its start.
bool pngDeclaresColourSpace(QIODevice &device);
