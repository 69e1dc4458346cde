#include "pngencoder.h"
#include "pngencoder_p.h"

#include "deflateblocks.h"
#include "literaldeflate.h"
#include "memoryreuse.h"
#include "pngchunks.h"

#include "pngfilters.h"

#include <QBuffer>
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif
#include <QImage>
#include <QImageWriter>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// libdeflate's level 6 gives files about 0.86 times the size of the
// toolkit's (zlib, same filters) for a fifth of its time; the higher levels
// cost several times more for a few per cent.
constexpr int deflateLevel = 6;
// On grain that differs per channel (photographs, textures) a match finder
// finds next to nothing: the bytes coded as literals, a code for each block
// of them (deflateLiterals()), give streams a little smaller than
// libdeflate's level 1 (and than level 6 and zlib) in a fraction of its
// time. The first picture of a run tries both on the rows it deflates
// afresh (a band of them when there are many), and the rest of the run
// keeps the one that gave fewer bytes.
constexpr int grainLevel = -1; // literals only
// Rows tried at both levels, when there are many.
constexpr int trialRows = 64;
// Where level 6 won, the rows deflated afresh beside kept ones (those a
// wheel covers, a quarter of a composite or so) take libdeflate's level 2
// instead: its greedy matching takes two thirds of level 6's time there
// (6.3 ms against 9.3 ms for a composite's 211 rows of a wheel), for 1.7 %
// more bytes on those rows, files 0.4 % larger.
constexpr int besideKeptLevel = 2;
// The rows a run's composites share are deflated once for the whole run:
// at libdeflate's first near-optimal level, whose several per cent smaller
// streams more than make up for what cutting the stream in three costs
// (within 0.1 % of its most thorough level, 12, at four fifths of its
// time). Where literals did better than level 6 on the other rows, noise
// of its own in each channel, these are coded as literals too.
constexpr int keptRowsLevel = 10;
// The compressed stream is cut into IDAT chunks of this size, as encoders
// do, so that a reader never needs one huge chunk whole.
constexpr int idatBytes = 64 * 1024;
// libdeflate stores an input of a few dozen bytes as it is, and on some
// small flat pictures does a few bytes worse than zlib. For pictures whose
// filtered rows take up to this many bytes, the toolkit's file is made too
// (in a few milliseconds at most) and the smaller of the two kept, so that
// no output is larger than the toolkit's would be.
constexpr size_t smallRowsBytes = size_t(64) * 1024;
// A picture whose filtered bytes measure less than this on average (nearly
// all zeros: flat fills, smooth synthetic gradients, a wheel on a plain
// template) compresses better with zlib, whose lazy matching finds the long
// runs that libdeflate's level 6 cuts short, and as fast: such a picture
// gets the toolkit's file. Photographs measure ten and more.
constexpr double flatMeasure = 1.0;
// Rows looked at to tell a flat picture.
constexpr int sampledRows = 64;
// Rows converted to straight alpha at a time, for the formats that need it.
constexpr int sliceRows = 32;

enum class Layout {
    Bgrx, // 0xffRRGGBB words: RGB32
    Bgra, // 0xAARRGGBB words: ARGB32
    Rgb, // RGB888
    Rgbx, // RGBX8888
    Rgba, // RGBA8888
};

struct Plan
{
    Layout layout;
    // Converted to ARGB32 first, a slice at a time, exactly as the toolkit's
    // writer converts each row of a premultiplied picture.
    bool unpremultiply = false;
    int channels() const
    {
        return layout == Layout::Rgb || layout == Layout::Rgbx || layout == Layout::Bgrx ? 3 : 4;
    }
};

bool planFor(QImage::Format format, Plan *plan)
{
    switch (format) {
    case QImage::Format_RGB32:
        *plan = { Layout::Bgrx };
        return true;
    case QImage::Format_ARGB32:
        *plan = { Layout::Bgra };
        return true;
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888_Premultiplied:
        *plan = { Layout::Bgra, true };
        return true;
    case QImage::Format_RGB888:
        *plan = { Layout::Rgb };
        return true;
    case QImage::Format_RGBX8888:
        *plan = { Layout::Rgbx };
        return true;
    case QImage::Format_RGBA8888:
        *plan = { Layout::Rgba };
        return true;
    default:
        return false;
    }
}

// The own encoder's plan for picture, or false when it goes to the toolkit.
bool ownPlanFor(const QImage &picture, Plan *plan)
{
    return qint64(picture.width()) * picture.height() <= maxOwnEncoderPixels
        && planFor(picture.format(), plan);
}

// One row as the PNG stores it: R, G, B (and A) bytes.
void packRow(const uchar *line, int width, Layout layout, unsigned char *out)
{
    switch (layout) {
    case Layout::Bgrx:
    case Layout::Bgra: {
        const bool alpha = layout == Layout::Bgra;
        const auto *pixels = reinterpret_cast<const QRgb *>(line);
        for (int x = 0; x < width; ++x) {
            const QRgb p = pixels[x];
            *out++ = static_cast<unsigned char>(qRed(p));
            *out++ = static_cast<unsigned char>(qGreen(p));
            *out++ = static_cast<unsigned char>(qBlue(p));
            if (alpha)
                *out++ = static_cast<unsigned char>(qAlpha(p));
        }
        break;
    }
    case Layout::Rgb:
        std::memcpy(out, line, size_t(width) * 3);
        break;
    case Layout::Rgba:
        std::memcpy(out, line, size_t(width) * 4);
        break;
    case Layout::Rgbx:
        for (int x = 0; x < width; ++x, line += 4, out += 3) {
            out[0] = line[0];
            out[1] = line[1];
            out[2] = line[2];
        }
        break;
    }
}

void appendChunk(QByteArray &png, const char *type, const unsigned char *data, size_t length)
{
    appendPngChunk(png, type, reinterpret_cast<const char *>(data), qint64(length));
}

QByteArray toolkitPng(const QImage &picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(-1);
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(picture))
        return QByteArray();
    return png;
}

// The ancillary chunks the toolkit writes for picture, byte for byte: taken
// from its own encoding of one pixel carrying the same metadata, none of
// which depends on the pixels. Every Qt version then gets what its own
// writer would give (Qt 5 and Qt 6 differ in how they store a colour space).
bool harvestAncillaryChunks(const QImage &picture, QByteArray *chunks)
{
    QImage pixel(1, 1, picture.format());
    if (pixel.isNull())
        return false;
    pixel.fill(0);
    pixel.setDotsPerMeterX(picture.dotsPerMeterX());
    pixel.setDotsPerMeterY(picture.dotsPerMeterY());
    pixel.setOffset(picture.offset());
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    pixel.setColorSpace(picture.colorSpace());
#endif
    const QStringList keys = picture.textKeys();
    for (const QString &key : keys)
        pixel.setText(key, picture.text(key));

    const QByteArray png = toolkitPng(pixel);
    if (png.size() < 8)
        return false;
    chunks->clear();
    return walkPngChunks(png, [&](const PngChunkHeader &chunk) {
        if (chunk.type != "IHDR" && chunk.type != "IDAT" && chunk.type != "IEND")
            chunks->append(png.mid(int(chunk.offset), int(12 + chunk.length)));
        return PngWalk::On;
    }) == PngWalk::Done;
}

// What the ancillary chunks depend on: the picture's format and metadata.
struct Metadata
{
    QImage::Format format = QImage::Format_Invalid;
    int dotsPerMeterX = 0, dotsPerMeterY = 0;
    QPoint offset;
    QByteArray colourSpace; // as the writer stores it, description included
    QStringList text; // key, value, key, value...
    bool operator==(const Metadata &other) const
    {
        return format == other.format && dotsPerMeterX == other.dotsPerMeterX
            && dotsPerMeterY == other.dotsPerMeterY && offset == other.offset
            && colourSpace == other.colourSpace && text == other.text;
    }
};

Metadata metadataOf(const QImage &picture)
{
    Metadata metadata;
    metadata.format = picture.format();
    metadata.dotsPerMeterX = picture.dotsPerMeterX();
    metadata.dotsPerMeterY = picture.dotsPerMeterY();
    metadata.offset = picture.offset();
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    if (picture.colorSpace().isValid())
        metadata.colourSpace = picture.colorSpace().iccProfile();
#endif
    const QStringList keys = picture.textKeys();
    for (const QString &key : keys)
        metadata.text << key << picture.text(key);
    return metadata;
}

// A run's composites all carry the template's metadata: the chunks are
// harvested once for it, not for every wheel, and again when it changes.
bool toolkitAncillaryChunks(const QImage &picture, QByteArray *chunks)
{
    static Metadata last;
    static QByteArray lastChunks;
    static bool known = false;
    Metadata metadata = metadataOf(picture);
    if (known && metadata == last) {
        *chunks = lastChunks;
        return true;
    }
    if (!harvestAncillaryChunks(picture, chunks))
        return false;
    last = std::move(metadata);
    lastChunks = *chunks;
    known = true;
    return true;
}

struct CompressorDeleter
{
    void operator()(libdeflate_compressor *compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

// libdeflate's compressor for that level (1 to 12), made once per thread
// and kept: each holds megabytes of tables. Null when memory runs out.
libdeflate_compressor *compressorAt(int level)
{
    static thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> made[13];
    auto &compressor = made[level];
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(level));
    return compressor.get();
}

// A buffer that is null when memory runs out, rather than a throw.
std::unique_ptr<unsigned char[]> buffer(size_t bytes)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]);
}

// Rows top .. top + count - 1 of picture, as packRow() reads them: the
// picture's own memory, or a copy turned to straight alpha. Null when memory
// runs out.
QImage rowsToPack(const QImage &picture, const Plan &plan, int top, int count)
{
    const QImage rows(picture.constScanLine(top), picture.width(), count, picture.bytesPerLine(),
        picture.format());
    return plan.unpremultiply ? rows.convertToFormat(QImage::Format_ARGB32) : rows;
}

// Rows top .. bottom - 1, filtered (each against the row above it, as in
// the whole picture), into one buffer of (bottom - top) * (1 + rowBytes) bytes.
bool filteredRows(const QImage &picture, const Plan &plan, int top, int bottom, unsigned char *out)
{
    const int width = picture.width();
    const size_t rowBytes = size_t(width) * plan.channels();
    const auto rows = buffer(2 * rowBytes);
    if (!rows)
        return false;
    unsigned char *row = rows.get();
    unsigned char *prior = rows.get() + rowBytes;
    PngRowFilter filter(rowBytes, plan.channels());

    const int first = std::max(0, top - 1);
    for (int start = first; start < bottom; start += sliceRows) {
        const int count = std::min(sliceRows, bottom - start);
        const QImage slice = rowsToPack(picture, plan, start, count);
        if (slice.isNull())
            return false;
        for (int y = 0; y < count; ++y) {
            packRow(slice.constScanLine(y), width, plan.layout, row);
            if (start + y >= top) {
                filter.filter(row, start + y == 0 ? nullptr : prior, out);
                out += 1 + rowBytes;
            }
            std::swap(row, prior);
        }
    }
    return true;
}

// Whether the picture's filtered rows measure under flatMeasure on average,
// judged from about sampledRows rows spread over its height, each filtered
// against the row above it as the whole would be.
bool looksFlat(const QImage &picture, const Plan &plan)
{
    const int width = picture.width();
    const size_t rowBytes = size_t(width) * plan.channels();
    const int step = std::max(1, picture.height() / sampledRows);
    const auto rows = buffer(2 * rowBytes + 1 + rowBytes);
    if (!rows || picture.height() < 2)
        return false;
    unsigned char *prior = rows.get(), *row = prior + rowBytes, *out = row + rowBytes;
    PngRowFilter filter(rowBytes, plan.channels());
    double measure = 0;
    int sampled = 0;
    for (int y = 1; y < picture.height(); y += step, ++sampled) {
        const QImage sample = rowsToPack(picture, plan, y - 1, 2);
        if (sample.isNull())
            return false;
        packRow(sample.constScanLine(0), width, plan.layout, prior);
        packRow(sample.constScanLine(1), width, plan.layout, row);
        measure += double(filter.filter(row, prior, out));
    }
    return measure < flatMeasure * double(rowBytes) * sampled;
}

// Rows top .. bottom - 1 of picture filtered and deflated (raw, without
// the zlib wrapper), ending with a final block when final, else open for
// more to follow (openDeflateStream()); *adler carries the rows' Adler-32 on.
// The filtered rows are kept in *keptFiltered when given.
bool deflatedRows(const QImage &picture, const Plan &plan, int top, int bottom, bool final,
    quint32 *adler, QByteArray *deflated, int level = deflateLevel,
    QByteArray *keptFiltered = nullptr)
{
    const size_t rowBytes = size_t(picture.width()) * plan.channels();
    const size_t filteredBytes = size_t(bottom - top) * (1 + rowBytes);
    const bool literals = level == grainLevel;
    libdeflate_compressor *compressor = literals ? nullptr : compressorAt(level);
    static thread_local ScratchBuffer filtered;
    unsigned char *rows = filtered.take(filteredBytes);
    if ((!literals && !compressor) || !rows || !filteredRows(picture, plan, top, bottom, rows))
        return false;
    *adler = libdeflate_adler32(*adler, rows, filteredBytes);
    if (keptFiltered)
        *keptFiltered = QByteArray(reinterpret_cast<const char *>(rows), int(filteredBytes));
    if (literals)
        return deflateLiterals(rows, filteredBytes, final, deflated);
    const size_t bound = libdeflate_deflate_compress_bound(compressor, filteredBytes);
    // Reserved, the array keeps its memory for the next picture's rows.
    deflated->reserve(int(bound));
    deflated->resize(int(bound));
    const size_t made
        = libdeflate_deflate_compress(compressor, rows, filteredBytes, deflated->data(), bound);
    if (made == 0)
        return false;
    deflated->resize(int(made));
    return final || openDeflateStream(*deflated);
}

// The rows the last picture had: a run's composites all share the
// template's rows above and below the wheel, byte for byte, and those rows
// are deflated once and their streams kept for the next picture, whose
// rows are compared with these first: a template that changes between two
// pictures, a wheel of another size, gives new streams.
struct KeptRows
{
    QImage picture;
    // The picture's rows 0 .. top - 1 (head) and bottom .. height - 1
    // (tail), deflated: the head open, the tail final, with their Adler-32
    // (the tail's as it goes on from 1).
    int top = 0, bottom = 0;
    QByteArray head, tail;
    quint32 headAdler = 1;
    QByteArray tailFiltered; // to carry the Adler-32 on through the tail
    int middleLevel = 0; // the other rows' level; 0 until tried
    QByteArray middle; // the other rows' stream, its memory kept
};

KeptRows &keptRows()
{
    static KeptRows kept;
    return kept;
}

// Whether the size bytes at a and b are the same, 64 at a time: some C
// libraries compare a byte or a word at a time (Wine's, three times glibc's
// time), and a composite's rows are compared whole for every wheel.
bool sameBytes(const uchar *a, const uchar *b, size_t size)
{
    size_t i = 0;
#if defined(__SSE2__)
    const auto differs = [&](size_t at) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at)),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)));
    };
    for (; i + 64 <= size; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(differs(i), differs(i + 16)),
            _mm_or_si128(differs(i + 32), differs(i + 48)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xffff)
            return false;
    }
#endif
    return std::memcmp(a + i, b + i, size - i) == 0;
}

// How many rows of a and b, from the top (*top) and from the bottom
// (rows *bottom .. height - 1), are the same bytes: all of them both ways
// (top the height, bottom 0) for the same picture twice, the same wheel
// drawn again.
void sameRows(const QImage &a, const QImage &b, int *top, int *bottom)
{
    const size_t used = size_t(a.width()) * size_t(a.depth()) / 8;
    int t = 0;
    while (t < a.height() && sameBytes(a.constScanLine(t), b.constScanLine(t), used))
        ++t;
    if (t == a.height()) {
        *top = t;
        *bottom = 0;
        return;
    }
    int u = a.height();
    while (u > t && sameBytes(a.constScanLine(u - 1), b.constScanLine(u - 1), used))
        --u;
    *top = t;
    *bottom = u;
}

// Which coder does better on rows top .. bottom - 1, tried on a band of
// trialRows of them across their middle (where a wheel is), or on them all
// when fewer: the literals, or libdeflate's level 6.
bool betterCoder(const QImage &picture, const Plan &plan, int top, int bottom, int *level)
{
    const int rows = std::min(trialRows, bottom - top);
    const int from = (top + bottom - rows) / 2;
    QByteArray grain, usual;
    quint32 ignored = 1;
    if (!deflatedRows(picture, plan, from, from + rows, true, &ignored, &grain, grainLevel)
        || !deflatedRows(picture, plan, from, from + rows, true, &ignored, &usual, deflateLevel))
        return false;
    *level = grain.size() <= usual.size() ? grainLevel : deflateLevel;
    return true;
}

// Whether rows says where a wheel is on a picture of that height, leaving
// some of the template's rows to keep, and that more composites follow.
bool toldShared(const CompositeRows &rows, int height)
{
    return rows.moreFollow && rows.wheelTop >= 0 && rows.wheelTop < rows.wheelBottom
        && rows.wheelBottom <= height && (rows.wheelTop > 0 || rows.wheelBottom < height);
}

// The whole zlib stream of the picture's filtered rows: its head and tail
// taken from the last picture's where its rows are the same, else deflated
// afresh and kept. *rowsDeflated counts the rows deflated for it.
bool zlibStream(const QImage &picture, const Plan &plan, const CompositeRows &rows,
    QByteArray *zlib, int *rowsDeflated)
{
    const int height = picture.height();
    KeptRows &kept = keptRows();
    int sameTop = 0, sameBottom = height;
    const bool comparable = !kept.picture.isNull() && kept.picture.size() == picture.size()
        && kept.picture.format() == picture.format();
    if (comparable)
        sameRows(kept.picture, picture, &sameTop, &sameBottom);
    // The tail's first row is filtered against the row above it, which must
    // be the same too.
    const bool reuse = comparable && kept.top <= sameTop && kept.bottom - 1 >= sameBottom
        && kept.top < kept.bottom && (kept.top > 0 || kept.bottom < height);
    *rowsDeflated = 0;
    if (!reuse) {
        // The level tried on a run's first picture, whole, holds for the
        // second, whose rows then start being kept; rows kept anew later on
        // (another template, a wheel of another size) are tried again.
        const bool second = comparable && kept.top == 0 && kept.bottom == height;
        int level = second ? kept.middleLevel : 0;
        int top = 0, bottom = height;
        if (comparable && sameTop < sameBottom && (sameTop > 0 || sameBottom < height)) {
            top = sameTop;
            bottom = std::min(height, sameBottom + 1);
        } else if (toldShared(rows, height)) {
            top = rows.wheelTop;
            bottom = std::min(height, rows.wheelBottom + 1);
        }
        if ((top > 0 || bottom < height) && level == 0
            && !betterCoder(picture, plan, top, bottom, &level))
            return false;
        kept = KeptRows();
        kept.middleLevel = level;
        kept.top = top;
        kept.bottom = bottom;
        const int keptLevel = level == grainLevel ? grainLevel : keptRowsLevel;
        if (kept.top > 0
            && !deflatedRows(
                picture, plan, 0, kept.top, false, &kept.headAdler, &kept.head, keptLevel))
            return false;
        if (kept.bottom < height) {
            quint32 ignored = 1;
            if (!deflatedRows(picture, plan, kept.bottom, height, true, &ignored, &kept.tail,
                    keptLevel, &kept.tailFiltered))
                return false;
        }
        *rowsDeflated += kept.top + (height - kept.bottom);
    }
    quint32 adler = kept.headAdler;
    QByteArray &middle = kept.middle;
    const bool final = kept.bottom == height;
    if (kept.middleLevel == 0 && kept.bottom - kept.top <= 2 * trialRows) {
        // Few rows: both levels on them all, the smaller stream kept.
        QByteArray grain;
        quint32 sameAdler = adler;
        if (!deflatedRows(
                picture, plan, kept.top, kept.bottom, final, &sameAdler, &grain, grainLevel)
            || !deflatedRows(
                picture, plan, kept.top, kept.bottom, final, &adler, &middle, deflateLevel))
            return false;
        kept.middleLevel = deflateLevel;
        if (grain.size() <= middle.size()) {
            kept.middleLevel = grainLevel;
            middle.swap(grain);
        }
    } else {
        if (kept.middleLevel == 0
            && !betterCoder(picture, plan, kept.top, kept.bottom, &kept.middleLevel))
            return false;
        const bool besideKept = kept.top > 0 || kept.bottom < height;
        const int level
            = kept.middleLevel == deflateLevel && besideKept ? besideKeptLevel : kept.middleLevel;
        if (!deflatedRows(picture, plan, kept.top, kept.bottom, final, &adler, &middle, level))
            return false;
    }
    *rowsDeflated += kept.bottom - kept.top;
    adler = libdeflate_adler32(
        adler, kept.tailFiltered.constData(), size_t(kept.tailFiltered.size()));
    kept.picture = picture;

    zlib->resize(0); // its memory kept, reserved
    zlib->reserve(2 + kept.head.size() + middle.size() + kept.tail.size() + 4);
    zlib->append("\x78\x9c", 2); // deflate, 32 KB window, default level
    zlib->append(kept.head).append(middle).append(kept.tail);
    appendBigEndian32(*zlib, adler);
    return true;
}

// The own encoder's file, whatever the picture; *rowsDeflated, when given,
// counts the rows deflated for it.
QByteArray ownEncoded(const QImage &picture, const Plan &plan,
    const CompositeRows &rows = CompositeRows(), int *rowsDeflated = nullptr)
{
    QByteArray ancillary;
    if (!toolkitAncillaryChunks(picture, &ancillary))
        return QByteArray();
    // Kept for the next picture's stream, as large.
    static thread_local QByteArray compressed;
    int deflated = 0;
    if (!zlibStream(picture, plan, rows, &compressed, &deflated)) {
        keptRows() = KeptRows();
        return QByteArray();
    }
    if (rowsDeflated)
        *rowsDeflated = deflated;
    const auto compressedBytes = size_t(compressed.size());

    // Made in the memory of the last file, which its caller has dropped by
    // now (written, it was done with); a file still held elsewhere keeps
    // its bytes, the array then taking new memory, as sharing has it.
    static thread_local QByteArray png;
    png.resize(0);
    const size_t idatCount = (compressedBytes + idatBytes - 1) / idatBytes;
    png.reserve(int(8 + 25 + ancillary.size() + compressedBytes + 12 * idatCount + 12));
    const QByteArray signature = pngSignature();
    // As bytes: appending a whole array to an empty one would share it
    // instead, and drop the memory kept.
    png.append(signature.constData(), signature.size());
    unsigned char header[13] = {};
    const auto width = quint32(picture.width());
    const auto height = quint32(picture.height());
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    header[8] = 8; // bits per channel
    header[9] = plan.channels() == 4 ? 6 : 2; // RGBA or RGB
    // Compression, filter method and interlacing: the only methods, none.
    appendChunk(png, "IHDR", header, sizeof header);
    png.append(ancillary);
    const auto *bytes = reinterpret_cast<const unsigned char *>(compressed.constData());
    for (size_t at = 0; at < compressedBytes; at += idatBytes)
        appendChunk(png, "IDAT", bytes + at, std::min<size_t>(idatBytes, compressedBytes - at));
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

// The own encoder's file, or the toolkit's where zlib does better: flat
// pictures, and small ones whose toolkit file turns out smaller.
EncodedPng ownOrToolkitPng(const QImage &picture, const Plan &plan, const CompositeRows &rows)
{
    if (looksFlat(picture, plan))
        return { toolkitPng(picture), PngEncoder::Toolkit };
    int rowsDeflated = 0;
    QByteArray own = ownEncoded(picture, plan, rows, &rowsDeflated);
    const size_t filteredBytes
        = size_t(picture.height()) * (1 + size_t(picture.width()) * plan.channels());
    if (!own.isEmpty() && filteredBytes <= smallRowsBytes) {
        QByteArray toolkit = toolkitPng(picture);
        if (!toolkit.isEmpty() && toolkit.size() < own.size())
            return { toolkit, PngEncoder::Toolkit, rowsDeflated };
    }
    return { own, PngEncoder::Own, rowsDeflated };
}

} // namespace

PngEncoder pngEncoderFor(const QImage &picture)
{
    Plan plan;
    return ownPlanFor(picture, &plan) ? PngEncoder::Own : PngEncoder::Toolkit;
}

EncodedPng encodePngTelling(const QImage &picture, const CompositeRows &rows)
{
    if (picture.isNull())
        return { QByteArray(), PngEncoder::Toolkit };
    Plan plan;
    if (!ownPlanFor(picture, &plan))
        return { toolkitPng(picture), PngEncoder::Toolkit };
    return ownOrToolkitPng(picture, plan, rows);
}

QByteArray encodePng(const QImage &picture, const CompositeRows &rows)
{
    return encodePngTelling(picture, rows).bytes;
}

QByteArray ownEncoderPng(const QImage &picture)
{
    Plan plan;
    if (picture.isNull() || !ownPlanFor(picture, &plan))
        return QByteArray();
    return ownEncoded(picture, plan);
}
