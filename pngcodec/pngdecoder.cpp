#include "pngdecoder.h"

#include "deflateblocks.h"
#include "memoryreuse.h"
#include "pngchunks.h"
#include "pngfilters.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QThread>
#include <QVector>
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
#include <QColorSpace>
#endif

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <smmintrin.h>
#include <tmmintrin.h>
#define TARVOLIX_X86_DISPATCH
#endif
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

const QByteArray signature = pngSignature();

std::atomic<bool> extensionsAllowed { true };

#if defined(TARVOLIX_X86_DISPATCH)
// Instructions past x86-64's own, asked of the processor at run time: a
// few early x86-64 processors lack SSSE3, more lack SSE4.1.
enum class Extension { Ssse3, Sse41 };

bool mayUse(Extension extension)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    return extensionsAllowed.load(std::memory_order_relaxed)
        && (extension == Extension::Ssse3 ? ssse3 : sse41);
}
#endif

// What a file of the kind decoded here holds, chunk by chunk.
struct Layout
{
    quint32 width = 0, height = 0;
    int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 0; // bits per sample
    QByteArray header; // IHDR's 13 bytes
    // The chunks before the image data but IHDR (ancillary ones, and a
    // palette's PLTE), and the ancillary ones after it, whole.
    QByteArray before, after;
    // The image data's zlib stream: the one IDAT chunk's bytes in the file,
    // or the chunks' joined in a buffer kept for the next picture.
    const unsigned char *stream = nullptr;
    size_t streamBytes = 0;
    QVector<PngChunkHeader> data; // the IDAT chunks
    bool transparency = false; // a tRNS chunk

    int samples() const
    {
        return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    }
    // A row's bytes without its filter byte, and the distance its filters
    // look back (a byte for pixels smaller than one).
    size_t rowBytes() const { return (size_t(width) * size_t(samples()) * size_t(depth) + 7) / 8; }
    size_t filterDistance() const
    {
        return std::max<size_t>(1, size_t(samples()) * size_t(depth) / 8);
    }
};

bool crcRight(const QByteArray &png, const PngChunkHeader &chunk)
{
    const auto *type = reinterpret_cast<const unsigned char *>(png.constData() + chunk.offset + 4);
    const quint32 crc = libdeflate_crc32(0, type, 4 + size_t(chunk.length));
    return crc == bigEndian32At(png, chunk.offset + 8 + chunk.length);
}

// Whether a colour type and a depth are a kind decoded here: 8-bit RGB,
// RGBA, grey and grey with alpha; 16-bit RGB, RGBA and grey (as the toolkit
// reads them: 16 bits a channel); palettes of 1, 2, 4 and 8 bits; grey of 2
// and 4 bits (as the toolkit reads them: a palette of greys). Grey of one
// bit (which the toolkit inverts) is left to it.
bool kindTaken(int colourType, int depth)
{
    switch (colourType) {
    case 0:
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
        if (depth == 16)
            return true;
#endif
        return depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 6:
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
        return depth == 8 || depth == 16;
#else
        return depth == 8;
#endif
    case 4:
        return depth == 8;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return false;
    }
}

// Whether IHDR's first 13 bytes (its data) announce a picture of a kind
// decoded here, not interlaced, its sides within the format's 2^31 - 1 (so
// that their product cannot overflow) and its size within
// maxOwnDecoderPixels. Compression and filter method are checked where the
// whole header is read.
bool headerTaken(const QByteArray &header)
{
    const quint32 width = bigEndian32At(header, 0), height = bigEndian32At(header, 4);
    const int depth = uchar(header.at(8)), colourType = uchar(header.at(9));
    constexpr quint32 largestSide = 0x7fffffffu;
    return kindTaken(colourType, depth) && header.at(12) == 0 && width > 0 && height > 0
        && width <= largestSide && height <= largestSide
        && quint64(width) * height <= quint64(maxOwnDecoderPixels);
}

// The file's layout, when it is of the kind decoded here and every chunk
// is whole and right: IHDR first, one run of IDAT chunks, IEND last, only
// ancillary chunks besides; a palette (PLTE) before the data where the
// colour type needs one, and nowhere else; a transparent colour or the
// palette's alphas (tRNS) only for grey and palette pictures, which the
// toolkit reads as a palette.
bool layoutOf(const QByteArray &png, Layout *layout)
{
    if (!png.startsWith(signature))
        return false;
    enum class Part { Start, Before, Data, After, End } part = Part::Start;
    bool right = true;
    int paletteEntries = 0;
    bool transparency = false;
    const PngWalk walk = walkPngChunks(png, [&](const PngChunkHeader &chunk) {
        if (!crcRight(png, chunk)) {
            right = false;
            return PngWalk::Done;
        }
        const char *data = png.constData() + chunk.offset + 8;
        const bool ancillary = chunk.type.ancillary();
        const bool palette = layout->header.size() == 13 && uchar(layout->header.at(9)) == 3;
        if (part == Part::Start) {
            right = chunk.type == "IHDR" && chunk.length == 13;
            layout->header = QByteArray(data, int(chunk.length));
            part = Part::Before;
        } else if (chunk.type == "PLTE") {
            // One, of whole entries, no more than the depth can index: else
            // the toolkit's reader shortens or refuses it, its to judge.
            const int depth = uchar(layout->header.at(8));
            right = palette && part == Part::Before && paletteEntries == 0 && chunk.length > 0
                && chunk.length % 3 == 0 && chunk.length / 3 <= (1u << depth);
            paletteEntries = int(chunk.length / 3);
            layout->before.append(png.constData() + chunk.offset, int(12 + chunk.length));
        } else if (chunk.type == "tRNS") {
            // One, after the palette and within it, or a grey level's two bytes.
            right = part == Part::Before && !transparency
                && (palette ? paletteEntries > 0 && chunk.length > 0
                            && chunk.length <= quint32(paletteEntries)
                            : uchar(layout->header.at(9)) == 0 && chunk.length == 2);
            transparency = true;
            layout->transparency = true;
            layout->before.append(png.constData() + chunk.offset, int(12 + chunk.length));
        } else if (chunk.type == "IDAT") {
            right
                = (part == Part::Before || part == Part::Data) && (!palette || paletteEntries > 0);
            layout->data.append(chunk);
            layout->streamBytes += chunk.length;
            part = Part::Data;
        } else if (chunk.type == "IEND") {
            // Nothing may follow the end: a reader would ignore it, this one declines.
            right = (part == Part::Data || part == Part::After)
                && chunk.offset + 12 + qint64(chunk.length) == qint64(png.size());
            part = Part::End;
            return PngWalk::Done;
        } else if (ancillary) {
            (part == Part::Before ? layout->before : layout->after)
                .append(png.constData() + chunk.offset, int(12 + chunk.length));
            if (part == Part::Data)
                part = Part::After;
        } else {
            right = false;
        }
        return right ? PngWalk::On : PngWalk::Done;
    });
    if (walk == PngWalk::Cut || !right || part != Part::End)
        return false;
    const QByteArray &h = layout->header;
    layout->width = bigEndian32At(h, 0);
    layout->height = bigEndian32At(h, 4);
    layout->colourType = uchar(h.at(9));
    layout->depth = uchar(h.at(8));
    return headerTaken(h) && h.at(10) == 0 && h.at(11) == 0;
}

// Points layout's stream at the image data, joined when it comes in several
// chunks: where png's bytes are, when writable is them (the chunks' data
// moved over the headers and CRCs between them, toward the first), else in
// a buffer kept for the next picture.
bool joinImageData(const QByteArray &png, unsigned char *writable, Layout *layout)
{
    const auto dataAt = [&png](const PngChunkHeader &chunk) {
        return reinterpret_cast<const unsigned char *>(png.constData()) + chunk.offset + 8;
    };
    if (layout->data.size() == 1) {
        layout->stream = dataAt(layout->data.first());
        return true;
    }
    unsigned char *stream = nullptr;
    if (writable) {
        stream = writable + layout->data.first().offset + 8;
    } else {
        static thread_local ScratchBuffer joined;
        stream = joined.take(layout->streamBytes);
        if (!stream)
            return false;
    }
    layout->stream = stream;
    for (const PngChunkHeader &chunk : qAsConst(layout->data)) {
        // In place, each chunk's data moves toward the start, never past
        // bytes still to be moved.
        std::memmove(stream, dataAt(chunk), chunk.length);
        stream += chunk.length;
    }
    return true;
}

// What tells one image stream from another: its length and its chunks'
// CRCs, each checked against its chunk's bytes already.
struct StreamPrint
{
    size_t bytes = 0;
    quint32 crcs = 0;
    bool operator==(const StreamPrint &other) const
    {
        return bytes == other.bytes && crcs == other.crcs;
    }
};

StreamPrint printOf(const QByteArray &png, const Layout &layout)
{
    StreamPrint print { layout.streamBytes, 0 };
    for (const PngChunkHeader &chunk : layout.data) {
        const char *crc = png.constData() + chunk.offset + 8 + chunk.length;
        print.crcs = libdeflate_crc32(print.crcs, crc, 4);
    }
    return print;
}

// Whether the image stream holds deflate blocks that zlib would inflate, as
// the toolkit's reader does: libdeflate inflates some that zlib refuses,
// and those are left to the toolkit to refuse. The zlib wrapper is two
// bytes before the blocks and the checksum's four after. A run reads its
// template again for every wheel: the streams last found well formed are
// remembered by their print, and not walked again.
bool wellFormedStream(const StreamPrint &print, const Layout &layout)
{
    static thread_local StreamPrint known[4];
    static thread_local int next = 0;
    for (const StreamPrint &walked : known)
        if (walked.bytes != 0 && walked == print)
            return true;
    size_t blockBytes = 0;
    if (layout.streamBytes < 6
        || !isWellFormedDeflate(layout.stream + 2, layout.streamBytes - 6, &blockBytes)
        || blockBytes != layout.streamBytes - 6)
        return false;
    known[next] = print;
    next = (next + 1) % 4;
    return true;
}

// A 1 x 1 picture of the same kind carrying the same chunks, its one pixel
// 0, as the toolkit's reader decodes it: the format, colour table, text
// keys, resolution, offset and colour space it gives the whole picture,
// none of which depends on the pixels.
QImage metadataOf(const Layout &layout)
{
    QByteArray header = layout.header;
    const char one[8] = { 0, 0, 0, 1, 0, 0, 0, 1 };
    std::memcpy(header.data(), one, sizeof one);
    const QByteArray row(int(1 + layout.filterDistance()), '\0');
    unsigned char stream[64];
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> compressor(
        libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    if (!compressor)
        return QImage();
    const size_t compressed = libdeflate_zlib_compress(
        compressor.get(), row.constData(), size_t(row.size()), stream, sizeof stream);
    if (compressed == 0)
        return QImage();
    QByteArray png = signature;
    appendPngChunk(png, "IHDR", header);
    png += layout.before;
    appendPngChunk(
        png, "IDAT", QByteArray(reinterpret_cast<const char *>(stream), int(compressed)));
    png += layout.after;
    appendPngChunk(png, "IEND", QByteArray());
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, "png");
    return reader.read();
}

#if defined(__SSE2__)
// Average and Paeth undone a pixel at a time, its channels side by side in
// 16-bit lanes, as libpng does: each pixel depends on the one to its left,
// so the channels are what runs in parallel. bpp (3 or 4; Paeth 6 and 8 for
// 16-bit samples too) is a constant of each copy, for the stores to be one
// move each; a pixel is read as four bytes (eight past four), which the
// buffer's slack allows past the last one.
template<size_t bpp>
inline __m128i pixelAt(const unsigned char *p)
{
    if constexpr (bpp <= 4) {
        int word;
        std::memcpy(&word, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
    } else {
        return _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
    }
}

template<size_t bpp>
inline void storePixel(unsigned char *p, __m128i value)
{
    static_assert(bpp <= 8, "a pixel fits eight 16-bit lanes");
    if constexpr (bpp <= 4) {
        const int word = _mm_cvtsi128_si32(_mm_packus_epi16(value, value));
        std::memcpy(p, &word, bpp);
    } else {
        unsigned char bytes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), _mm_packus_epi16(value, value));
        std::memcpy(p, bytes, bpp);
    }
}

// Average undone a pixel at a time too, but on the bytes' complements,
// sixteen bytes loaded at once: with l the pixel to the left, a the one
// above and r the filtered one, ~(r + ((l + a) >> 1)) is
// avg(~l, ~a) - r, avg rounding up as the instruction does. Each pixel
// then waits on two instructions, not four.
template<size_t bpp, int k>
inline void averageStep(__m128i filtered, __m128i notAbove, __m128i *notLeft, __m128i *notOut)
{
    // The first bpp bytes.
    const __m128i pixel = bpp == 3
        ? _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
        : bpp == 4 ? _mm_setr_epi32(-1, 0, 0, 0)
        : bpp == 6 ? _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0)
                   : _mm_setr_epi32(-1, -1, 0, 0);
    *notLeft = _mm_sub_epi8(_mm_avg_epu8(*notLeft, _mm_srli_si128(notAbove, k * bpp)),
        _mm_srli_si128(filtered, k * bpp));
    *notOut = _mm_or_si128(*notOut, _mm_slli_si128(_mm_and_si128(*notLeft, pixel), k * bpp));
}

template<size_t bpp>
void averagePixels(unsigned char *row, const unsigned char *prior, size_t bytes)
{
    // Whole pixels a load: five of three bytes (the sixteenth byte is the
    // next pixel's, stored back as it was), four of four, two of six (four
    // bytes stored back) or of eight.
    static_assert(bpp == 3 || bpp == 4 || bpp == 6 || bpp == 8, "whole pixels in a load");
    constexpr size_t chunk = 16 / bpp * bpp;
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i past = chunk == 15 ? _mm_slli_si128(ones, 15)
        : chunk == 12                ? _mm_slli_si128(ones, 12)
                                     : _mm_setzero_si128();
    __m128i notLeft = ones; // the first pixel's left is zero
    size_t i = 0;
    if (bytes >= 16) {
        __m128i filtered = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
        for (;;) {
            const __m128i notAbove = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(prior + i)), ones);
            __m128i notOut = _mm_setzero_si128();
            averageStep<bpp, 0>(filtered, notAbove, &notLeft, &notOut);
            averageStep<bpp, 1>(filtered, notAbove, &notLeft, &notOut);
            if constexpr (bpp <= 4) {
                averageStep<bpp, 2>(filtered, notAbove, &notLeft, &notOut);
                averageStep<bpp, 3>(filtered, notAbove, &notLeft, &notOut);
            }
            if constexpr (bpp == 3)
                averageStep<bpp, 4>(filtered, notAbove, &notLeft, &notOut);
            const __m128i out = _mm_or_si128(
                _mm_andnot_si128(past, _mm_xor_si128(notOut, ones)), _mm_and_si128(past, filtered));
            // The next bytes are loaded before these are stored: of three
            // bytes a pixel, they overlap, and a load that overlaps a
            // pending store in part waits for it.
            const bool more = i + chunk + 16 <= bytes;
            if (more)
                filtered = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i + chunk));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), out);
            i += chunk;
            if (!more)
                break;
        }
    }
    for (; i < bytes; ++i)
        row[i]
            = static_cast<unsigned char>(row[i] + ((i >= bpp ? row[i - bpp] : 0) + prior[i]) / 2);
}

// Paeth's steps on 16-bit lanes with the instructions every x86-64 has.
struct Sse2Lanes
{
    // |v|, from v and -v.
    static __m128i absolute(__m128i v, __m128i negated) { return _mm_max_epi16(v, negated); }
    // ifSet where mask's lanes are set, else ifClear.
    static __m128i chosen(__m128i mask, __m128i ifSet, __m128i ifClear)
    {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
    }
};

#if defined(TARVOLIX_X86_DISPATCH)
// The same with SSE4.1's instructions (SSSE3's absolute value among them),
// one each, where the processor has them.
struct Sse41Lanes
{
    __attribute__((target("sse4.1"))) static __m128i absolute(__m128i v, __m128i)
    {
        return _mm_abs_epi16(v);
    }
    __attribute__((target("sse4.1"))) static __m128i chosen(
        __m128i mask, __m128i ifSet, __m128i ifClear)
    {
        return _mm_blendv_epi8(ifClear, ifSet, mask);
    }
};
#endif

// Paeth's prediction of a pixel from the one to its left, the one above
// and the one above-left, channel by channel: left where it is nearest
// (ties to it), else above where nearer than above-left (ties to above),
// else above-left. With d = left - aboveLeft and e = above - aboveLeft,
// the three are |e|, |d| and |d + e| from left + above - aboveLeft: only
// d waits on the pixel to the left, the one just undone.
template<class Lanes>
inline __m128i paethPredicted(__m128i left, __m128i above, __m128i aboveLeft)
{
    const __m128i e = _mm_sub_epi16(above, aboveLeft);
    const __m128i d = _mm_sub_epi16(left, aboveLeft);
    const __m128i negatedD = _mm_sub_epi16(aboveLeft, left);
    const __m128i toLeft = Lanes::absolute(e, _mm_sub_epi16(aboveLeft, above));
    const __m128i toAbove = Lanes::absolute(d, negatedD);
    const __m128i toAboveLeft = Lanes::absolute(_mm_add_epi16(d, e), _mm_sub_epi16(negatedD, e));
    const __m128i notLeft = Lanes::chosen(_mm_cmpgt_epi16(toAbove, toAboveLeft), aboveLeft, above);
    const __m128i leftLoses
        = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toAbove), _mm_cmpgt_epi16(toLeft, toAboveLeft));
    return Lanes::chosen(leftLoses, notLeft, left);
}

// The filtered samples and the prediction, both in lanes whose high bytes
// are zero, added byte by byte: the sum modulo 256, its high bytes zero.
template<size_t bpp, class Lanes>
inline void paethPixels(unsigned char *row, const unsigned char *prior, size_t bytes)
{
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128();
    for (size_t i = 0; i + bpp <= bytes; i += bpp) {
        const __m128i above = pixelAt<bpp>(prior + i);
        left = _mm_add_epi8(pixelAt<bpp>(row + i), paethPredicted<Lanes>(left, above, aboveLeft));
        aboveLeft = above;
        storePixel<bpp>(row + i, left);
    }
}

// Two rows, both of Paeth, undone together: the second's pixel needs the
// first's above it and to its left, which the same step has just made, so
// the two rows' chains from left to right run side by side, about as fast
// as one alone. The second row follows the first at stride bytes.
template<size_t bpp, class Lanes>
inline void paethRowPair(
    unsigned char *row, size_t stride, const unsigned char *prior, size_t bytes)
{
    unsigned char *next = row + stride;
    __m128i left = _mm_setzero_si128(), aboveLeft = _mm_setzero_si128();
    __m128i nextLeft = _mm_setzero_si128();
    for (size_t i = 0; i + bpp <= bytes; i += bpp) {
        const __m128i above = pixelAt<bpp>(prior + i);
        const __m128i pixel
            = _mm_add_epi8(pixelAt<bpp>(row + i), paethPredicted<Lanes>(left, above, aboveLeft));
        nextLeft
            = _mm_add_epi8(pixelAt<bpp>(next + i), paethPredicted<Lanes>(nextLeft, pixel, left));
        aboveLeft = above;
        left = pixel;
        storePixel<bpp>(row + i, pixel);
        storePixel<bpp>(next + i, nextLeft);
    }
}

#if defined(TARVOLIX_X86_DISPATCH)
// Compiled for SSE4.1 whole, the steps inlined: each pixel's chain is two
// blends and two absolute values shorter.
template<size_t bpp>
__attribute__((target("sse4.1"), flatten)) void paethPixelsBlended(
    unsigned char *row, const unsigned char *prior, size_t bytes)
{
    paethPixels<bpp, Sse41Lanes>(row, prior, bytes);
}

template<size_t bpp>
__attribute__((target("sse4.1"), flatten)) void paethRowPairBlended(
    unsigned char *row, size_t stride, const unsigned char *prior, size_t bytes)
{
    paethRowPair<bpp, Sse41Lanes>(row, stride, prior, bytes);
}
#endif

template<size_t bpp>
void paethRow(unsigned char *row, const unsigned char *prior, size_t bytes)
{
#if defined(TARVOLIX_X86_DISPATCH)
    if (mayUse(Extension::Sse41))
        return paethPixelsBlended<bpp>(row, prior, bytes);
#endif
    paethPixels<bpp, Sse2Lanes>(row, prior, bytes);
}

template<size_t bpp>
void paethRows(unsigned char *row, size_t stride, const unsigned char *prior, size_t bytes)
{
#if defined(TARVOLIX_X86_DISPATCH)
    if (mayUse(Extension::Sse41))
        return paethRowPairBlended<bpp>(row, stride, prior, bytes);
#endif
    paethRowPair<bpp, Sse2Lanes>(row, stride, prior, bytes);
}
#endif

// A row's samples as the picture's words, 0xAARRGGBB (QRgb): alpha 0xff for
// RGB, whose p may be read up to four bytes past the row's end.
#if defined(TARVOLIX_X86_DISPATCH)
// Four pixels of three bytes a shuffle. SSSE3 is checked for at run time:
// a few early x86-64 processors lack it.
__attribute__((target("ssse3"))) quint32 rgbPixelsShuffled(
    const unsigned char *p, QRgb *line, quint32 width)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    quint32 x = 0;
    // Sixteen bytes read for twelve: within the four past the row.
    for (; x + 4 <= width; x += 4, p += 12) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(line + x),
            _mm_or_si128(_mm_shuffle_epi8(samples, order), opaque));
    }
    return x;
}
#endif

void rgbPixels(const unsigned char *p, QRgb *line, quint32 width)
{
    quint32 x = 0;
#if defined(TARVOLIX_X86_DISPATCH)
    if (mayUse(Extension::Ssse3)) {
        x = rgbPixelsShuffled(p, line, width);
        p += size_t(x) * 3;
    }
#endif
    for (; x < width; ++x, p += 3)
        line[x] = qRgb(p[0], p[1], p[2]);
}

#if defined(__SSE2__)
// Two RGBA pixels in 16-bit lanes turned to B, G, R, A, premultiplied as
// qPremultiply() does it, exactly: (c * a + (c * a >> 8) + 0x80) >> 8.
inline __m128i pixelWords(__m128i rgba, bool premultiply)
{
    const __m128i bgra = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    if (!premultiply)
        return bgra;
    const __m128i alpha = _mm_shufflehi_epi16(
        _mm_shufflelo_epi16(rgba, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i product = _mm_mullo_epi16(bgra, alpha);
    const __m128i scaled = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), _mm_set1_epi16(0x80)), 8);
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    return _mm_or_si128(_mm_andnot_si128(alphaLanes, scaled), _mm_and_si128(alphaLanes, bgra));
}
#endif

void rgbaPixels(const unsigned char *p, QRgb *line, quint32 width, bool premultiply)
{
    quint32 x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4, p += 16) {
        const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i low = pixelWords(_mm_unpacklo_epi8(samples, zero), premultiply);
        const __m128i high = pixelWords(_mm_unpackhi_epi8(samples, zero), premultiply);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(line + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < width; ++x, p += 4) {
        const QRgb pixel = qRgba(p[0], p[1], p[2], p[3]);
        line[x] = premultiply ? qPremultiply(pixel) : pixel;
    }
}

// Undoes row's filter in place, against prior (the row above, unfiltered, or
// zeros for the first). False for a filter type the format does not have.
bool unfilter(int type, unsigned char *row, const unsigned char *prior, size_t bytes, size_t bpp)
{
    switch (type) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prior[i]);
        return true;
    case 3:
#if defined(__SSE2__)
        if (bpp == 3 || bpp == 4 || bpp == 6 || bpp == 8) {
            (bpp == 3          ? averagePixels<3>
                    : bpp == 4 ? averagePixels<4>
                    : bpp == 6 ? averagePixels<6>
                               : averagePixels<8>)(row, prior, bytes);
            return true;
        }
#endif
        for (size_t i = 0; i < bpp; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prior[i] / 2);
        for (size_t i = bpp; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] + (row[i - bpp] + prior[i]) / 2);
        return true;
    case 4:
#if defined(__SSE2__)
        if (bpp == 3 || bpp == 4 || bpp == 6 || bpp == 8) {
            (bpp == 3          ? paethRow<3>
                    : bpp == 4 ? paethRow<4>
                    : bpp == 6 ? paethRow<6>
                               : paethRow<8>)(row, prior, bytes);
            return true;
        }
#endif
        for (size_t i = 0; i < bpp; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prior[i]);
        for (size_t i = bpp; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(
                row[i] + paethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
        return true;
    default:
        return false;
    }
}

// Undoes the filters of row and of the row stride bytes after it, both of
// Paeth, together (paethRowPair()); false, touching nothing, where that
// pixel size has no such copy.
bool unfilteredPaethPair(
    unsigned char *row, size_t stride, const unsigned char *prior, size_t bytes, size_t bpp)
{
#if defined(__SSE2__)
    if (bpp == 3 || bpp == 4 || bpp == 6 || bpp == 8) {
        (bpp == 3          ? paethRows<3>
                : bpp == 4 ? paethRows<4>
                : bpp == 6 ? paethRows<6>
                           : paethRows<8>)(row, stride, prior, bytes);
        return true;
    }
#else
    Q_UNUSED(row);
    Q_UNUSED(stride);
    Q_UNUSED(prior);
    Q_UNUSED(bytes);
    Q_UNUSED(bpp);
#endif
    return false;
}

// The format the toolkit's reader gives a picture of that kind: grey and
// palettes as a palette (a Mono one for a single bit), an 8-bit grey
// without a transparent level as grey.
QImage::Format toolkitFormat(const Layout &layout)
{
    switch (layout.colourType) {
    case 0:
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
        // A transparent level of 16 bits is the toolkit's to apply.
        if (layout.depth == 16)
            return layout.transparency ? QImage::Format_Invalid : QImage::Format_Grayscale16;
#endif
        return layout.depth == 8 && !layout.transparency ? QImage::Format_Grayscale8
                                                         : QImage::Format_Indexed8;
#if QT_VERSION >= QT_VERSION_CHECK(5, 12, 0)
    case 2:
        return layout.depth == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB32;
    case 6:
        return layout.depth == 16 ? QImage::Format_RGBA64 : QImage::Format_ARGB32;
#else
    case 2:
        return QImage::Format_RGB32;
#endif
    case 3:
        return layout.depth == 1 ? QImage::Format_Mono : QImage::Format_Indexed8;
    default:
        return QImage::Format_ARGB32;
    }
}

// 16-bit grey levels, big-endian in the file, in the machine's order.
void greySamples(const unsigned char *p, quint16 *line, quint32 width)
{
    for (quint32 x = 0; x < width; ++x, p += 2)
        line[x] = quint16((p[0] << 8) | p[1]);
}

// 16-bit samples, big-endian in the file, as the toolkit holds them: four
// a pixel in the machine's order, an opaque alpha after RGB.
void wideSamples(const unsigned char *p, quint16 *line, quint32 width, int channels)
{
    for (quint32 x = 0; x < width; ++x, line += 4) {
        for (int c = 0; c < channels; ++c, p += 2)
            line[c] = quint16((p[0] << 8) | p[1]);
        if (channels == 3)
            line[3] = 0xffff;
    }
}

void greyAlphaPixels(const unsigned char *p, QRgb *line, quint32 width, bool premultiply)
{
    for (quint32 x = 0; x < width; ++x, p += 2) {
        const QRgb pixel = qRgba(p[0], p[0], p[0], p[1]);
        line[x] = premultiply ? qPremultiply(pixel) : pixel;
    }
}

// Samples of 2 or 4 bits, the first in each byte's high bits, a byte each.
void unpackedSamples(const unsigned char *p, unsigned char *line, quint32 width, int depth)
{
    const int perByte = 8 / depth;
    const auto mask = static_cast<unsigned char>((1 << depth) - 1);
    for (quint32 x = 0; x < width; ++x) {
        const int shift = 8 - depth * (1 + int(x % quint32(perByte)));
        line[x] = static_cast<unsigned char>((p[x / quint32(perByte)] >> shift) & mask);
    }
}

// Whether a pixmap holds a picture of that format (a palette of opaque
// colours, 8-bit grey) as RGB32, asked once of the toolkit's own
// QPixmap::fromImage(): then such a picture decoded for a pixmap comes
// that way at once, the toolkit's conversion of a whole picture left out.
bool pixmapHoldsAsRgb32(QImage::Format format)
{
    const auto asked = [](QImage::Format kind) {
        const QCoreApplication *application = QCoreApplication::instance();
        if (!qobject_cast<const QGuiApplication *>(application)
            || QThread::currentThread() != application->thread())
            return false;
        QImage one(1, 1, kind);
        if (kind == QImage::Format_Indexed8)
            one.setColorTable({ qRgb(1, 2, 3) });
        one.fill(0);
        return QPixmap::fromImage(one).toImage().format() == QImage::Format_RGB32;
    };
    static const bool palette = asked(QImage::Format_Indexed8);
    static const bool grey = asked(QImage::Format_Grayscale8);
    return format == QImage::Format_Indexed8 ? palette
                                             : format == QImage::Format_Grayscale8 && grey;
}

// A byte a pixel turned to the pixels it stands for, RGB32.
void lookedUpPixels(const unsigned char *p, QRgb *line, quint32 width, const QRgb *pixelOf)
{
    for (quint32 x = 0; x < width; ++x)
        line[x] = pixelOf[p[x]];
}

int largestByte(const unsigned char *p, size_t bytes)
{
    unsigned char largest = 0;
    for (size_t i = 0; i < bytes; ++i)
        largest = std::max(largest, p[i]);
    return largest;
}

} // namespace

qint64 maxQuickPngFileBytes(QSize size)
{
    // Eight bytes a pixel (16-bit RGBA) and a filter byte a row, stored
    // blocks' own bytes, the chunks' headers; and four ancillary chunks at
    // their largest.
    const qint64 rows = qint64(size.height()) * (1 + qint64(size.width()) * 8);
    return rows + rows / 1000 + qint64(64) * 1024 + 4 * maxAncillaryChunk;
}

bool mayDecodePngQuickly(const QByteArray &head)
{
    return head.size() >= 33 && head.startsWith(signature) && head.mid(12, 4) == "IHDR"
        && headerTaken(head.mid(16, 13));
}

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
// 16-bit grey, RGB or RGBA rows, unfiltered, gathered a slice at a time and
// turned into the pixmap's format by the toolkit's own conversion, which a
// pixmap made of the 16-bit picture would have made of it whole: the same
// pixels, without the picture at 64 bits a pixel first. A slice is small
// enough for the toolkit to convert it on this thread. With alpha, the
// pixmap is premultiplied, or RGB32 where every pixel is opaque (the
// toolkit's conversions to either give those the same bytes).
class NarrowedRows
{
public:
    NarrowedRows(QImage &picture, int channels) : picture(picture), channels(channels)
    {
        const int width = picture.width();
        sliceRows = std::clamp(
            wholeSliceBytes / (2 * int(perPixel()) * std::max(1, width)), 1, picture.height());
        samples.resize(size_t(sliceRows) * size_t(width) * perPixel());
    }
    bool isNull() const { return samples.empty(); }
    // The unfiltered samples of row y, which must follow the last one given.
    bool add(int y, const unsigned char *rowSamples)
    {
        const int width = picture.width();
        quint16 *line = samples.data() + size_t(y - first) * size_t(width) * perPixel();
        if (channels == 1)
            greySamples(rowSamples, line, quint32(width));
        else
            wideSamples(rowSamples, line, quint32(width), channels);
        if (channels == 4)
            for (int x = 0; x < width && opaque; ++x)
                opaque = line[4 * x + 3] == 0xffff;
        return y + 1 - first < sliceRows && y + 1 < picture.height() ? true : flush(y + 1);
    }
    bool isOpaque() const { return opaque; }

private:
    bool flush(int end)
    {
        const int width = picture.width();
        const QImage slice(reinterpret_cast<const uchar *>(samples.data()), width, end - first,
            width * 2 * int(perPixel()),
            channels == 1       ? QImage::Format_Grayscale16
                : channels == 4 ? QImage::Format_RGBA64
                                : QImage::Format_RGBX64);
        const QImage converted = slice.convertToFormat(picture.format());
        if (converted.isNull())
            return false;
        for (int y = first; y < end; ++y)
            std::memcpy(picture.scanLine(y), converted.constScanLine(y - first), size_t(width) * 4);
        first = end;
        return true;
    }
    // The toolkit hands the conversion of a larger picture to its thread
    // pool (Qt 5.15: grey from 32,768 pixels, 64-bit pixels from far fewer),
    // where this thread waits for it: under Wine many times the
    // conversion's cost.
    static constexpr int wholeSliceBytes = 32 * 1024;
    // 16-bit samples a pixel as the toolkit holds them: one for grey, four
    // for colours.
    size_t perPixel() const { return channels == 1 ? 1 : 4; }
    QImage &picture;
    const int channels;
    std::vector<quint16> samples;
    int sliceRows = 1;
    int first = 0;
    bool opaque = true;
};
#else
// Before Qt 5.13, 16-bit pictures come as the toolkit's reader gives them.
class NarrowedRows
{
public:
    NarrowedRows(QImage &, int) {}
    bool isNull() const { return true; }
    bool add(int, const unsigned char *) { return false; }
    bool isOpaque() const { return false; }
};
#endif

bool decodeQuickly(const QByteArray &png, unsigned char *writable, QImage *image, bool asPixmap)
{
    Layout layout;
    if (!layoutOf(png, &layout))
        return false;
    const QImage metadata = metadataOf(layout);
    const QImage::Format format = toolkitFormat(layout);
    // A text with an empty key cannot be copied over: asked for the empty
    // key, a picture gives all its texts at once.
    if (metadata.isNull() || metadata.format() != format || metadata.textKeys().contains(QString()))
        return false;
    // Indexes past the toolkit's colour table are the toolkit's to judge.
    const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono;
    const int colours = metadata.colorCount();
    if (indexed && colours < (format == QImage::Format_Mono ? 2 : 1))
        return false;
    const bool anyIndex = !indexed || colours >= (1 << layout.depth);
    // For a pixmap, an 8-bit palette of opaque colours or 8-bit grey comes
    // as the pixmap holds it, each byte looked up.
    const QVector<QRgb> table = metadata.colorTable();
    const bool expanded = asPixmap && layout.depth == 8
        && (format == QImage::Format_Grayscale8
            || (format == QImage::Format_Indexed8
                && std::all_of(
                    table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; })))
        && pixmapHoldsAsRgb32(format);
    QRgb pixelOf[256] = {};
    for (int i = 0; expanded && i < 256; ++i)
        pixelOf[i] = format == QImage::Format_Grayscale8 ? qRgb(i, i, i)
            : i < colours                                ? table[i]
                                                         : 0;

    const size_t rowBytes = layout.rowBytes();
    const size_t inflatedBytes = size_t(layout.height) * (1 + rowBytes);
    // The stream is inflated into the picture's own block, at its end, and
    // each row is written in front of what is still to be read: a row of
    // the picture (never fewer bytes than the file's row) never reaches past
    // the start of the next inflated one when the block has a byte a row
    // and some slack more. A pixel of three, or sixteen bytes at once, may
    // be read past a row.
    constexpr size_t slack = 16;
    const bool premultiply = asPixmap && format == QImage::Format_ARGB32;
#if QT_VERSION >= QT_VERSION_CHECK(5, 13, 0)
    const bool narrowed = asPixmap
        && (format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64
            || layout.depth == 16);
#else
    const bool narrowed = false;
#endif
    // Narrowed, the picture may be smaller than the file's rows (four bytes
    // a pixel, six or eight in the file): its block is then the rows' size.
    // Otherwise a line more (eight bytes a pixel at most) keeps each line
    // of the picture clear of its own row: the row below is then undone
    // against the row where it lies, with no copy of it.
    const size_t pixelsFor = size_t(layout.width) * 4 * layout.height;
    const size_t extra = narrowed && inflatedBytes > pixelsFor
        ? inflatedBytes - pixelsFor + slack
        : size_t(layout.height) + slack + size_t(layout.width) * 8 + 4;
    QImage decoded = reusedImage(int(layout.width), int(layout.height),
        premultiply || (narrowed && layout.colourType == 6) ? QImage::Format_ARGB32_Premultiplied
            : narrowed || expanded                          ? QImage::Format_RGB32
                                                            : format,
        extra);
    // The row above, unfiltered (zeros above the first), then the row itself.
    const std::unique_ptr<unsigned char[]> prior(
        new (std::nothrow) unsigned char[rowBytes + slack]());
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)>
        decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (decoded.isNull() || !prior || !decompressor)
        return false;
    // The chunks' CRCs, read before the chunks are joined over them.
    const StreamPrint print = printOf(png, layout);
    if (!joinImageData(png, writable, &layout))
        return false;
    const size_t pixelBytes = size_t(decoded.bytesPerLine()) * layout.height;
    unsigned char *rows = decoded.bits() + (pixelBytes + extra - slack - inflatedBytes);
    NarrowedRows narrowedRows(decoded, layout.colourType == 6 ? 4 : layout.colourType == 2 ? 3 : 1);
    if (narrowed && narrowedRows.isNull())
        return false;
    size_t consumed = 0;
    // Exactly the rows the header declares, the checksum right, and nothing
    // after the stream; anything else is the toolkit's to judge.
    if (libdeflate_zlib_decompress_ex(decompressor.get(), layout.stream, layout.streamBytes, rows,
            inflatedBytes, &consumed, nullptr)
            != LIBDEFLATE_SUCCESS
        || consumed != layout.streamBytes)
        return false;
    if (!wellFormedStream(print, layout))
        return false;

    const size_t bpp = layout.filterDistance();
    const size_t stride = 1 + rowBytes;
    const auto lineBytes = size_t(decoded.bytesPerLine());
    // The row above, unfiltered: where it lies inflated, or its copy.
    const unsigned char *above = prior.get();
    // The row already undone with the one above it.
    bool undone = false;
    for (quint32 y = 0; y < layout.height; ++y) {
        unsigned char *row = rows + size_t(y) * stride;
        const bool paired = !undone && row[0] == 4 && y + 1 < layout.height && row[stride] == 4
            && unfilteredPaethPair(row + 1, stride, above, rowBytes, bpp);
        if (!undone && !paired && !unfilter(row[0], row + 1, above, rowBytes, bpp))
            return false;
        undone = paired;
        // The next row is undone against this one where it lies, unless
        // the picture's line written now would reach into it: it is then
        // copied aside first.
        unsigned char *line = decoded.scanLine(int(y));
        const unsigned char *samples = row + 1;
        if (narrowed || line + lineBytes > row + 1) {
            std::memcpy(prior.get(), row + 1, rowBytes);
            samples = prior.get();
        }
        above = samples;
        if (narrowed) {
            if (!narrowedRows.add(int(y), samples))
                return false;
            continue;
        }
        const bool wide = layout.depth == 16;
        switch (layout.colourType) {
        case 2:
            if (wide)
                wideSamples(samples, reinterpret_cast<quint16 *>(line), layout.width, 3);
            else
                rgbPixels(samples, reinterpret_cast<QRgb *>(line), layout.width);
            break;
        case 6:
            if (wide)
                wideSamples(samples, reinterpret_cast<quint16 *>(line), layout.width, 4);
            else
                rgbaPixels(samples, reinterpret_cast<QRgb *>(line), layout.width, premultiply);
            break;
        case 4:
            greyAlphaPixels(samples, reinterpret_cast<QRgb *>(line), layout.width, premultiply);
            break;
        default: // palette and grey: the file's indexes or levels, a byte each
            if (wide) {
                greySamples(samples, reinterpret_cast<quint16 *>(line), layout.width);
                break;
            }
            if (expanded) {
                if (!anyIndex && largestByte(samples, layout.width) >= colours)
                    return false;
                lookedUpPixels(samples, reinterpret_cast<QRgb *>(line), layout.width, pixelOf);
                break;
            }
            if (layout.depth == 8 || format == QImage::Format_Mono)
                std::memcpy(line, samples, rowBytes);
            else
                unpackedSamples(samples, line, layout.width, layout.depth);
            if (!anyIndex && largestByte(line, layout.width) >= colours)
                return false;
            break;
        }
    }

    if (narrowed && layout.colourType == 6 && narrowedRows.isOpaque()
        && !decoded.reinterpretAsFormat(QImage::Format_RGB32))
        return false;
    if (indexed && !expanded)
        decoded.setColorTable(table);
    decoded.setDotsPerMeterX(metadata.dotsPerMeterX());
    decoded.setDotsPerMeterY(metadata.dotsPerMeterY());
    decoded.setOffset(metadata.offset());
    const QStringList keys = metadata.textKeys();
    for (const QString &key : keys)
        decoded.setText(key, metadata.text(key));
#if QT_VERSION >= QT_VERSION_CHECK(5, 14, 0)
    decoded.setColorSpace(metadata.colorSpace());
#endif
    *image = std::move(decoded);
    return true;
}

} // namespace

void allowProcessorExtensions(bool allowed)
{
    extensionsAllowed.store(allowed, std::memory_order_relaxed);
}

bool decodePngQuickly(const QByteArray &png, QImage *image, bool asPixmap)
{
    return decodeQuickly(png, nullptr, image, asPixmap);
}

bool decodePngQuicklyInPlace(char *png, int size, QImage *image, bool asPixmap)
{
    return decodeQuickly(QByteArray::fromRawData(png, size), reinterpret_cast<unsigned char *>(png),
        image, asPixmap);
}
