#include "pngbytes.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdlib>

quint32 pngCrc(const char *bytes, int size)
{
    // The usual CRC-32 table, made once, then a byte at a time: none of the
    // encoder's code, so that a fault there cannot hide here.
    static const auto table = [] {
        std::array<quint32, 256> made {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            made[n] = c;
        }
        return made;
    }();
    // The register starts with all bits set and is inverted at the end, as PNG requires; leaving
    // out either step gives a CRC that readers reject.
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < size; ++i)
        crc = table[(crc ^ uchar(bytes[i])) & 0xffu] ^ (crc >> 8);
    return ~crc;
}

namespace {

quint32 chunkCrc(const QByteArray &bytes)
{
    return pngCrc(bytes.constData(), bytes.size());
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, reinterpret_cast<uchar *>(bytes.data()));
    return bytes;
}

int channels(int colourType)
{
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 4:
        return 2;
    case 2:
        return 3;
    default:
        return 4;
    }
}

int paeth(int left, int above, int aboveLeft)
{
    const int p = left + above - aboveLeft;
    const int pa = std::abs(p - left), pb = std::abs(p - above), pc = std::abs(p - aboveLeft);
    return pa <= pb && pa <= pc ? left : pb <= pc ? above : aboveLeft;
}

// row filtered by type against prior (the row above, unfiltered), as the
// format defines each filter; bpp the distance to the byte on the left.
QByteArray filteredRow(int type, const QByteArray &row, const QByteArray &prior, int bpp)
{
    QByteArray out(1, char(type));
    for (int i = 0; i < row.size(); ++i) {
        const int x = uchar(row.at(i));
        const int a = i >= bpp ? uchar(row.at(i - bpp)) : 0;
        const int b = uchar(prior.at(i));
        const int c = i >= bpp ? uchar(prior.at(i - bpp)) : 0;
        const int predicted = type == 1 ? a
            : type == 2                 ? b
            : type == 3                 ? (a + b) / 2
            : type == 4                 ? paeth(a, b, c)
                                        : 0;
        out.append(char((x - predicted) & 0xff));
    }
    return out;
}

// Scanlines of the pixels at x0 + i * dx, y0 + j * dy, samples of fewer than
// 8 bits packed from each byte's high bits.
QByteArray scanlines(
    const PngLayout &layout, const PngPixels &pixels, int x0, int y0, int dx, int dy)
{
    QByteArray raw;
    if (x0 >= layout.width || y0 >= layout.height)
        return raw;
    const int bpp = std::max(1, channels(layout.colourType) * layout.bitDepth / 8);
    QByteArray prior;
    for (int y = y0; y < layout.height; y += dy) {
        QByteArray row;
        int bits = 0;
        for (int x = x0; x < layout.width; x += dx)
            for (int sample : pixels(x, y)) {
                if (layout.bitDepth < 8) {
                    if (bits % 8 == 0)
                        row.append('\0');
                    const int shift = 8 - layout.bitDepth - bits % 8;
                    row[row.size() - 1] = char(uchar(row.at(row.size() - 1)) | (sample << shift));
                    bits += layout.bitDepth;
                    continue;
                }
                if (layout.bitDepth == 16)
                    row.append(char(sample >> 8));
                row.append(char(sample & 0xff));
            }
        if (prior.isEmpty())
            prior = QByteArray(row.size(), '\0');
        // Each filter in turn, Paeth on three rows running: a reader may
        // undo rows of the same filter together.
        static const int filters[] = { 0, 1, 2, 3, 4, 4, 4 };
        raw += filteredRow(layout.filtered ? filters[y % 7] : 0, row, prior, bpp);
        prior = row;
    }
    return raw;
}

} // namespace

QByteArray pngChunk(const char type[4], const QByteArray &data)
{
    // The CRC covers the type and the data but not the length, hence the joined copy.
    const QByteArray typed = QByteArray(type, 4) + data;
    return bigEndian32(quint32(data.size())) + typed + bigEndian32(chunkCrc(typed));
}

QByteArray pngHeader(quint32 width, quint32 height, int bitDepth, int colourType, bool interlaced)
{
    QByteArray ihdr = bigEndian32(width) + bigEndian32(height);
    // The two zeros are the compression and filter methods, the only ones PNG defines.
    ihdr.append(char(bitDepth)).append(char(colourType)).append('\0').append('\0');
    ihdr.append(char(interlaced ? 1 : 0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr);
}

QByteArray encodePng(const PngLayout &layout, const PngPixels &pixels, const QVector<int> &palette,
    const QVector<int> &alphas)
{
    Q_ASSERT(channels(layout.colourType) > 0);
    QByteArray raw;
    if (layout.interlaced) {
        // Adam7: the seven passes, each a small image of its own.
        const int passes[7][4] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
            { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
        // Each row holds x0, y0, dx, dy. In an 8 x 8 image the first pass has the single pixel (0,
        // 0) and the last has the whole of rows 1, 3, 5 and 7.
        for (const auto &p : passes)
            raw += scanlines(layout, pixels, p[0], p[1], p[2], p[3]);
    } else {
        raw = scanlines(layout, pixels, 0, 0, 1, 1);
    }
    QByteArray png = pngHeader(quint32(layout.width), quint32(layout.height), layout.bitDepth,
        layout.colourType, layout.interlaced);
    // The order matters to readers: PLTE comes before tRNS, and both before IDAT.
    if (!palette.isEmpty()) {
        QByteArray plte;
        for (int v : palette)
            plte.append(char(v));
        png += pngChunk("PLTE", plte);
    }
    if (!alphas.isEmpty()) {
        QByteArray trns;
        for (int v : alphas)
            trns.append(char(v));
        png += pngChunk("tRNS", trns);
    }
    // qCompress prefixes the zlib stream with its length; PNG wants the stream.
    png += pngChunk("IDAT", qCompress(raw).mid(4));
    png += pngChunk("IEND", QByteArray());
    return png;
}

int findChunk(const QByteArray &png, const char type[4])
{
    // Skips the 8-byte signature.
    int offset = 8;
    while (offset + 8 <= png.size()) {
        const auto length
            = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(png.constData() + offset));
        if (png.mid(offset + 4, 4) == QByteArray(type, 4))
            return offset;
        // The 12 bytes are length, type and CRC. From IHDR at 8, with 13 bytes of data, the next
        // chunk is at 33.
        offset += 12 + int(length);
    }
    return -1;
}
