#include "pngencoder.h"
#include "pngencoder_p.h"

#include "deflateblocks.h"
#include "literaldeflate.h"
#include "matchdeflate.h"
#include "memoryreuse.h"
#include "pngchunks.h"

#include "pngfilters.h"
#include "zlibstream.h"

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
#include <functional>
#include <limits>
#include <memory>
#include <new>

namespace {

// libdeflate's most thorough lazy level, for a picture deflated whole:
// smaller files than the toolkit's (zlib on the same filtered rows) in a
// fraction of its time, where the faster levels lose to zlib on some
// pictures (few colours, grey) by several per cent (bench/README.md).
constexpr int deflateLevel = 9;
// On grain that differs per channel (photographs, textures) a match finder
// finds next to nothing: the bytes coded as literals, a code for each block
// of them (deflateLiterals()), give smaller streams than libdeflate's
// levels in a fraction of their time. Each band of rows is given whichever
// of the coders (these, libdeflate's levels, the long copies) does better
// on a sample of its own rows.
constexpr int grainLevel = -1; // literals only
// A band is tried with both coders on trialSamples samples of trialRows
// rows spread over it; a band of at most wholeTrialBytes, or of too few
// rows for the samples, is deflated both ways whole, the smaller stream
// kept. Samples of six rows choose as samples of eight did on the
// randomized runs and the bench's workloads (bench/README.md).
constexpr int trialRows = 6;
// Rows unfiltered are tried on a band of at least this many bytes: on a
// few rows what either way saves is a few bytes. A first look at
// unfilteredLookRows rows tells whether to try them at all.
constexpr size_t unfilteredTrialBytes = size_t(16) * 1024;
constexpr int unfilteredLookRows = 2;
constexpr int trialSamples = 4;
constexpr size_t wholeTrialBytes = size_t(256) * 1024;
// On a picture of at most closeCallBytes of filtered rows, a band whose
// samples the literals or libdeflate win by less than 3 % over the long
// copies is deflated both ways, the smaller kept (a band of a picture of
// a few MiB of rows, a few hundred rows of the samples' 24, was told ill
// by them too: bench/README.md).
constexpr size_t closeCallBytes = size_t(8) << 20;
// The rows deflated afresh beside kept ones (those a wheel covers, for
// every wheel of a run) take libdeflate's default lazy level: the greedy
// ones lose to zlib there on some pictures, the thorough ones cost more
// for little (bench/README.md).
constexpr int besideKeptLevel = 6;
// The rows a run's composites share are deflated once for the whole run, at
// the default lazy level too (flat and dense bands as any other):
// the near-optimal levels make files a few per cent smaller, already under
// the toolkit's, but cost many times as much on some templates (dithered
// palettes: bench/README.md), more than a run of tens of wheels makes up.
constexpr int keptRowsLevel = 6;
// A band whose filtered bytes measure less than flatMeasure on average
// (nearly all zeros: flat fills, synthetic gradients, plain parts of a
// template) is deflated at denseLevel: on such rows the lazy level cuts the
// long matches short where zlib's finds them, and a thorough search costs
// little because the matches are long. Under fillMeasure (fills, all but
// a few bytes zeros) even the near-optimal levels cut them short, and zlib
// at the toolkit's settings deflates them, as fast.
constexpr double flatMeasure = 1.0;
// Flat rows deflated afresh for every composite of a run take a cheaper
// level: within a few per cent of the thorough one for a third of its time.
constexpr int flatBesideKeptLevel = 7;
constexpr double fillMeasure = 1.0 / 16;
// How far back zlib's matches reach: its window.
constexpr size_t zlibHistory = size_t(32) * 1024;
// A band whose sample deflates to less than 1 / denseRatio of its bytes
// (few colours, dithering) gets libdeflate's most thorough lazy level: it
// finds longer matches there.
constexpr int denseLevel = 9;
constexpr size_t denseRatio = 8;
// Rows are filtered and deflated a band of about this many bytes at a
// time, each band's stream joined to the next: the encoder's working
// memory is a band's, whatever the picture's size.
constexpr size_t bandBytes = size_t(4) << 20;
// The compressed stream is cut into IDAT chunks of this size, as encoders
// do, so that a reader never needs one huge chunk whole.
constexpr int idatBytes = 64 * 1024;
// On some small pictures (shading, few colours: files of tens of
// kilobytes) zlib's stream of the whole picture at the toolkit's settings
// is a little smaller than the own coders' bands joined. It is made too,
// the smaller kept, for a picture of at most zlibWholeBytes of filtered
// rows, and up to zlibCheckedBytes (mostly flat pictures, whose rows zlib
// deflates fast) for a file of less than
// wholeZlibFileBytes where zlib does about as well as the literals and
// libdeflate's default level on zlibSamples samples of about
// zlibSampleBytes of its rows (the joins of the bands' streams cost up to
// about a hundred bytes, more than the bound allows on a file of a few
// kilobytes: bench/README.md).
constexpr size_t zlibCheckedBytes = size_t(8) << 20;
constexpr int zlibSamples = 4;
constexpr size_t zlibSampleBytes = size_t(8) * 1024;
constexpr size_t zlibWholeBytes = size_t(128) * 1024;
constexpr int wholeZlibFileBytes = 16 * 1024;
// The file's memory is kept for the next picture up to this size; a
// larger one is given back.
constexpr int keptFileBytes = 128 * 1024 * 1024;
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
    static thread_local Metadata last;
    static thread_local QByteArray lastChunks;
    static thread_local bool known = false;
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

// How a band's rows are filtered: each by the filter libpng would choose
// for it (what the toolkit's writer does), or none of them. Rows of a few
// colours dithered, unfiltered, repeat the colours' bytes exactly, where
// the filters turn them into differences that repeat less: such rows
// deflate to about a quarter less unfiltered (bench/README.md).
enum class RowFiltering { Libpng, None };

// Rows top .. bottom - 1, filtered (each against the row above it, as in
// the whole picture), into one buffer of (bottom - top) * (1 + rowBytes)
// bytes; *measure gets the sum of the chosen filters' measures, and
// rowMeasures, when given, each row's (bottom - top of them). Unfiltered
// (filtering None), each row gets filter type 0, and measures nothing.
bool filteredRows(const QImage &picture, const Plan &plan, int top, int bottom, unsigned char *out,
    double *measure, double *rowMeasures = nullptr, RowFiltering filtering = RowFiltering::Libpng)
{
    const int width = picture.width();
    const size_t rowBytes = size_t(width) * plan.channels();
    const auto rows = buffer(2 * rowBytes);
    if (!rows)
        return false;
    unsigned char *row = rows.get();
    unsigned char *prior = rows.get() + rowBytes;
    PngRowFilter filter(rowBytes, plan.channels(), picture.height() == 1, width == 1);
    double sum = 0;

    const int first = std::max(0, top - 1);
    for (int start = first; start < bottom; start += sliceRows) {
        const int count = std::min(sliceRows, bottom - start);
        const QImage slice = rowsToPack(picture, plan, start, count);
        if (slice.isNull())
            return false;
        for (int y = 0; y < count; ++y) {
            packRow(slice.constScanLine(y), width, plan.layout, row);
            if (start + y >= top && filtering == RowFiltering::None) {
                out[0] = 0;
                std::memcpy(out + 1, row, rowBytes);
                out += 1 + rowBytes;
            } else if (start + y >= top) {
                const auto rowMeasure
                    = double(filter.filter(row, start + y == 0 ? nullptr : prior, out));
                sum += rowMeasure;
                if (rowMeasures)
                    rowMeasures[start + y - top] = rowMeasure;
                out += 1 + rowBytes;
            }
            std::swap(row, prior);
        }
    }
    *measure = sum;
    return true;
}

// What a band of rows is to its picture, which sets the level libdeflate
// deflates it at where matches pay.
enum class Role {
    Alone, // a picture deflated whole
    BesideKept, // a composite's rows deflated afresh beside kept ones
    Kept, // rows a run's composites share, deflated once for them all
};

int usualLevel(Role role)
{
    return role == Role::Kept      ? keptRowsLevel
        : role == Role::BesideKept ? besideKeptLevel
                                   : deflateLevel;
}

// size bytes at data deflated by coder (grainLevel or a libdeflate level)
// into *out, replacing what it held: a final stream when final, else one
// that another may follow.
bool deflated(const unsigned char *data, size_t size, int coder, bool final, QByteArray *out)
{
    if (coder == grainLevel)
        return deflateLiterals(data, size, final, out);
    libdeflate_compressor *compressor = compressorAt(coder);
    if (!compressor)
        return false;
    const size_t bound = libdeflate_deflate_compress_bound(compressor, size);
    if (bound > size_t(std::numeric_limits<int>::max()))
        return false;
    // Reserved, the array keeps its memory for the next band.
    out->reserve(int(bound));
    out->resize(int(bound));
    const size_t made = libdeflate_deflate_compress(compressor, data, size, out->data(), bound);
    if (made == 0)
        return false;
    out->resize(int(made));
    return final || openDeflateStream(*out);
}

// How the long copies look up bytes that libdeflate's matches deflated to
// matched bytes and the literals to literals: by eight bytes where the
// matches win (bytes that repeat a lot), by six where the literals do (a
// grain that hardly repeats), which takes less time there.
CopySearch copySearchFor(size_t matched, size_t literals)
{
    return matched < literals ? CopySearch::ByEight : CopySearch::BySix;
}

// Where a band's stream goes: appended to a kept stream, or to the file.
using StreamSink = std::function<bool(const QByteArray &)>;

// Whether count rows (at filtered, by libpng's choice, and at plain, the
// same unfiltered) may deflate smaller unfiltered: libdeflate's quickest
// level makes them 5 % smaller at least. A cheap look before the trial of
// unfiltered rows, which on most pictures (photographs, shading) deflate
// far larger.
bool unfilteredMayWin(const unsigned char *filtered, const unsigned char *plain, size_t bytes)
{
    static thread_local QByteArray libpng, none;
    return deflated(filtered, bytes, 1, true, &libpng) && deflated(plain, bytes, 1, true, &none)
        && size_t(none.size()) * 20 < size_t(libpng.size()) * 19;
}

// One band of rows, top .. bottom - 1, filtered and deflated (raw) to sink:
// by the coder that does better on the band's own bytes. The band's
// filters measure whether it is a fill (zlib deflates it smallest) or flat
// (libdeflate's thorough level, or for rows deflated again for each
// composite its cheaper flatBesideKeptLevel); otherwise the literals,
// libdeflate and the long copies (deflateLongCopies()) are tried on a
// sample of its rows, or on them all when the band is small, and so are
// the rows unfiltered where a first look says they may win.
// *filtering tells how the rows above the band were filtered, in the
// stream before it, and gets how the band's are.
bool deflatedBand(const QImage &picture, const Plan &plan, int top, int bottom, bool final,
    Role role, RowFiltering *filtering, quint32 *adler, const StreamSink &sink)
{
    const size_t stride = 1 + size_t(picture.width()) * plan.channels();
    const size_t bytes = size_t(bottom - top) * stride;
    // The stream of a band that follows this picture's own rows (not a
    // kept one, which other rows may come before) may reach back into them,
    // as zlib's does across a whole picture: their last window is filtered
    // too, as the band before filtered them.
    const int above = role != Role::Kept ? int(std::min<size_t>(top, zlibHistory / stride + 1)) : 0;
    const size_t historyBytes = size_t(above) * stride;
    const RowFiltering aboveFiltering = *filtering;
    *filtering = RowFiltering::Libpng;
    static thread_local ScratchBuffer filtered, unfiltered;
    static thread_local QByteArray stream, other, copies, plainStream;
    static thread_local ScratchBuffer measures;
    const int count = bottom - top;
    unsigned char *history = filtered.take(historyBytes + bytes);
    unsigned char *rows = history + historyBytes;
    // malloc()'s memory, aligned for any type.
    auto *rowMeasures = reinterpret_cast<double *>(measures.take(size_t(count) * sizeof(double)));
    double measure = 0;
    if (!history || !rowMeasures
        || (above > 0
            && !filteredRows(
                picture, plan, top - above, top, history, &measure, nullptr, aboveFiltering))
        || !filteredRows(picture, plan, top, bottom, rows, &measure, rowMeasures))
        return false;
    // The band's stream to sink, made of these rows.
    const auto sunk = [&](const QByteArray &band, const unsigned char *made) {
        *adler = libdeflate_adler32(*adler, made, bytes);
        return sink(band);
    };
    if (measure < fillMeasure * double(bytes))
        return zlibDeflated(rows, bytes, final, &stream, history, historyBytes)
            && sunk(stream, rows);
    const auto longCopies = [&](CopySearch search, QByteArray *out) {
        return deflateLongCopies(rows, bytes, historyBytes, final, search, out);
    };
    const bool flat = measure < flatMeasure * double(bytes);
    const int matches = !flat      ? usualLevel(role)
        : role == Role::BesideKept ? flatBesideKeptLevel
                                   : denseLevel;
    // The unfiltered rows from..from + rowCount - 1 of the band, at plain.
    const auto plainRows = [&](int from, int rowCount, unsigned char *plain) {
        double none = 0;
        return filteredRows(picture, plan, top + from, top + from + rowCount, plain, &none, nullptr,
            RowFiltering::None);
    };
    if (bytes <= wholeTrialBytes || count <= 2 * trialSamples * trialRows) {
        // A small band: the coders on it whole, the smallest stream kept.
        if (!deflated(rows, bytes, grainLevel, final, &other)
            || !deflated(rows, bytes, matches, final, &stream)
            || !longCopies(copySearchFor(size_t(stream.size()), size_t(other.size())), &copies))
            return false;
        if (stream.size() < other.size() && !flat && matches < denseLevel
            && size_t(stream.size()) * denseRatio < bytes
            && !deflated(rows, bytes, denseLevel, final, &stream))
            return false;
        const QByteArray &coded = other.size() <= stream.size() ? other : stream;
        const QByteArray &smallest = copies.size() < coded.size() ? copies : coded;
        const int looked = std::min(count, unfilteredLookRows);
        unsigned char *plain = nullptr;
        if (!flat && bytes >= unfilteredTrialBytes) {
            plain = unfiltered.take(bytes);
            if (!plain || !plainRows(0, looked, plain))
                return false;
        }
        if (plain && unfilteredMayWin(rows, plain, size_t(looked) * stride)) {
            if (!plainRows(looked, count - looked, plain + size_t(looked) * stride)
                || !deflated(plain, bytes, matches, final, &plainStream))
                return false;
            // By a few per cent at least: rows that deflate about as well
            // either way keep libpng's filters, as the toolkit's file has.
            if (size_t(plainStream.size()) * 100 <= size_t(smallest.size()) * 97) {
                *filtering = RowFiltering::None;
                return sunk(plainStream, plain);
            }
        }
        return sunk(smallest, rows);
    }
    // The trial at the level of the band's role. The literals are taken
    // only where they win on every sample: a band that is grain in some
    // rows and smooth in others deflates better whole. The long copies are
    // taken where they do at least as well as both on the samples, which
    // they deflate reaching back into the rows above, as in the band, as
    // many rows back as the sample has (the rows further back, hashed for
    // every sample, cost more than the sample itself and find little). The
    // samples are spread over the band's filtered bytes by their measure,
    // not over its rows: a band of flat rows around a busy stretch (a
    // wheel on a plain template) is tried on the stretch, whose bytes its
    // stream is made of.
    const int tried = matches;
    const size_t sampleBytes = size_t(trialRows) * stride;
    bool literalsWin = true;
    bool plainMayWin = !flat;
    size_t matched = 0, literals = 0, copied = 0, plained = 0;
    unsigned char *plain = plainMayWin ? unfiltered.take(sampleBytes) : nullptr;
    if (plainMayWin && !plain)
        return false;
    int row = 0;
    double reached = rowMeasures[0];
    for (int sample = 0; sample < trialSamples; ++sample) {
        const double middle = measure * (2 * sample + 1) / (2 * trialSamples);
        while (row + 1 < count && reached < middle)
            reached += rowMeasures[++row];
        const int from = std::clamp(row - trialRows / 2, 0, count - trialRows);
        const unsigned char *at = rows + size_t(from) * stride;
        if (!deflated(at, sampleBytes, grainLevel, true, &other)
            || !deflated(at, sampleBytes, tried, true, &stream)
            || !deflateLongCopies(at, sampleBytes,
                std::min({ zlibHistory, sampleBytes, size_t(at - history) }), true,
                copySearchFor(size_t(stream.size()), size_t(other.size())), &copies))
            return false;
        literalsWin = literalsWin && other.size() <= stream.size();
        matched += size_t(stream.size());
        literals += size_t(other.size());
        copied += size_t(copies.size());
        if (plainMayWin) {
            if (!plainRows(from, trialRows, plain))
                return false;
            if (sample == 0)
                plainMayWin = unfilteredMayWin(at, plain, size_t(unfilteredLookRows) * stride);
        }
        if (plainMayWin) {
            const size_t best = size_t(std::min({ stream.size(), copies.size(), other.size() }));
            if (!deflated(plain, sampleBytes, tried, true, &other))
                return false;
            plained += size_t(other.size());
            // On every sample: a band of a few colours around a wheel's
            // grain deflates better filtered whole.
            plainMayWin = size_t(other.size()) * 10 <= best * 9;
        }
    }
    // Unfiltered rows deflated by libdeflate, taken only where they win on
    // every sample by a tenth over every coder of the filtered ones, and
    // then on the whole band, by a tenth at libdeflate's quickest level: the
    // samples fall where the filtered bytes are, which may leave out rows
    // (shading, flat stretches) that the filters deflate to little and
    // unfiltered rows do not.
    if (plainMayWin && plained * 10 <= std::min({ matched, literals, copied }) * 9) {
        unsigned char *band = unfiltered.take(bytes);
        if (!band || !plainRows(0, count, band) || !deflated(band, bytes, 1, true, &other)
            || !deflated(rows, bytes, 1, true, &stream))
            return false;
        if (size_t(other.size()) * 10 <= size_t(stream.size()) * 9) {
            if (!deflated(band, bytes, tried, final, &stream))
                return false;
            *filtering = RowFiltering::None;
            return sunk(stream, band);
        }
    }
    // Rows that deflate to a small part of themselves (few colours,
    // dithering, translucent shading) repeat a lot: the thorough search
    // finds longer matches there, where the long copies' search is long.
    const bool dense = !flat && matched * denseRatio < sampleBytes * trialSamples;
    // Flat rows whose samples the literals win repeat further than the
    // samples reach (blocks, dithering): zlib at the toolkit's settings
    // deflates them, fast on such rows, as it does fills; the long copies,
    // though they beat libdeflate there, lose to zlib on the whole band.
    if (flat && literals < matched && literals < copied)
        return zlibDeflated(rows, bytes, final, &stream, history, historyBytes)
            && sunk(stream, rows);
    const CopySearch search = copySearchFor(matched, literals);
    if (!dense && copied <= matched && (flat || copied <= literals))
        return longCopies(search, &stream) && sunk(stream, rows);
    int coder = literalsWin ? grainLevel : matches;
    // Where the literals or libdeflate win by little, the long copies may
    // still win on the whole band, which samples of a few rows tell ill:
    // on a picture of up to closeCallBytes of rows, both are made.
    const bool closeCall = size_t(picture.height()) * stride <= closeCallBytes
        && (literalsWin ? literals : matched) * 103 >= copied * 100;
    if (coder != grainLevel && dense && matches < denseLevel)
        coder = denseLevel;
    if (!deflated(rows, bytes, coder, final, &stream))
        return false;
    if (closeCall && !longCopies(search, &copies))
        return false;
    return sunk(closeCall && copies.size() < stream.size() ? copies : stream, rows);
}

// Rows top .. bottom - 1 deflated band by band to sink, the last band
// final when final; *filtering tells how the rows above top were filtered
// and gets how the last band's were.
bool deflatedRows(const QImage &picture, const Plan &plan, int top, int bottom, bool final,
    Role role, RowFiltering *filtering, quint32 *adler, const StreamSink &sink)
{
    const size_t rowBytes = size_t(picture.width()) * plan.channels();
    const int rows = int(std::max<size_t>(1, bandBytes / (1 + rowBytes)));
    for (int at = top; at < bottom; at += rows) {
        const int end = bottom - at <= rows ? bottom : at + rows;
        if (!deflatedBand(
                picture, plan, at, end, final && end == bottom, role, filtering, adler, sink))
            return false;
    }
    return true;
}

// The Adler-32 of two byte strings one after the other, from each one's
// and the second's length (as zlib's adler32_combine()).
quint32 adler32Combined(quint32 first, quint32 second, quint64 secondBytes)
{
    constexpr quint64 base = 65521;
    const quint64 rem = secondBytes % base;
    quint64 sum1 = first & 0xffff;
    quint64 sum2 = (rem * sum1) % base;
    sum1 += (second & 0xffff) + base - 1;
    sum2 += ((first >> 16) & 0xffff) + ((second >> 16) & 0xffff) + base - rem;
    while (sum1 >= base)
        sum1 -= base;
    while (sum2 >= base)
        sum2 -= base;
    return quint32(sum1 | (sum2 << 16));
}

// The zlib stream written into IDAT chunks of idatBytes as it comes.
class IdatWriter
{
public:
    explicit IdatWriter(QByteArray &png) : png(png) {}
    void append(const char *data, size_t size)
    {
        while (size > 0) {
            if (!open)
                start();
            const size_t take = std::min(size, size_t(idatBytes) - inChunk);
            png.append(data, int(take));
            crc = libdeflate_crc32(crc, data, take);
            inChunk += take;
            data += take;
            size -= take;
            if (inChunk == size_t(idatBytes))
                finish();
        }
    }
    void append(const QByteArray &bytes) { append(bytes.constData(), size_t(bytes.size())); }
    void finish()
    {
        if (!open)
            return;
        char *length = png.data() + chunkStart;
        for (int i = 0; i < 4; ++i)
            length[i] = char(quint32(inChunk) >> (24 - 8 * i));
        appendBigEndian32(png, crc);
        open = false;
    }

private:
    void start()
    {
        chunkStart = png.size();
        png.append("\0\0\0\0IDAT", 8);
        crc = libdeflate_crc32(0, "IDAT", 4);
        inChunk = 0;
        open = true;
    }
    QByteArray &png;
    int chunkStart = 0;
    size_t inChunk = 0;
    quint32 crc = 0;
    bool open = false;
};

// The rows the last picture had: a run's composites all share the
// template's rows above and below the wheel, byte for byte, and those rows
// are deflated once and their streams kept for the next picture, whose
// rows are compared with these first: a template that changes between two
// pictures, a wheel of another size, gives new streams. Nothing else is
// kept: every other row is deflated by the coder its own bytes choose.
// The encoder runs on one thread, the run's: this state is that thread's.
struct KeptRows
{
    QImage picture;
    // The picture's rows 0 .. top - 1 (head) and bottom .. height - 1
    // (tail), deflated: the head open, the tail final, with their Adler-32
    // (each from 1) and the tail's length, to carry the checksum on.
    int top = 0, bottom = 0;
    QByteArray head, tail;
    // How the head's last rows were filtered, which the rows after it
    // reach back into.
    RowFiltering headFiltering = RowFiltering::Libpng;
    quint32 headAdler = 1, tailAdler = 1;
    quint64 tailBytes = 0;
};

KeptRows &keptRows()
{
    static thread_local KeptRows kept;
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

// Whether last, the picture kept from before, is of picture's size and
// format, and then how many rows they share (sameRows()); all of picture's
// rows new otherwise.
bool sharedRows(const QImage &last, const QImage &picture, int *top, int *bottom)
{
    *top = 0;
    *bottom = picture.height();
    const bool comparable
        = !last.isNull() && last.size() == picture.size() && last.format() == picture.format();
    if (comparable)
        sameRows(last, picture, top, bottom);
    return comparable;
}

// Whether rows says where a wheel is on a picture of that height, leaving
// some of the template's rows to keep, and that more composites follow.
bool toldShared(const CompositeRows &rows, int height)
{
    return rows.moreFollow && rows.wheelTop >= 0 && rows.wheelTop < rows.wheelBottom
        && rows.wheelBottom <= height && (rows.wheelTop > 0 || rows.wheelBottom < height);
}

// The whole zlib stream of the picture's filtered rows, to idat: its head
// and tail taken from the last picture's where its rows are the same, else
// deflated afresh and kept. *rowsDeflated counts the rows deflated for it.
bool zlibStream(const QImage &picture, const Plan &plan, const CompositeRows &rows,
    IdatWriter &idat, int *rowsDeflated)
{
    const int height = picture.height();
    const quint64 rowBytes = quint64(picture.width()) * quint64(plan.channels());
    KeptRows &kept = keptRows();
    int sameTop = 0, sameBottom = height;
    const bool comparable = sharedRows(kept.picture, picture, &sameTop, &sameBottom);
    // The tail's first row is filtered against the row above it, which must
    // be the same too.
    const bool reuse = comparable && kept.top <= sameTop && kept.bottom - 1 >= sameBottom
        && kept.top < kept.bottom && (kept.top > 0 || kept.bottom < height);
    *rowsDeflated = 0;
    if (!reuse) {
        int top = 0, bottom = height;
        if (comparable && sameTop < sameBottom && (sameTop > 0 || sameBottom < height)) {
            top = sameTop;
            bottom = std::min(height, sameBottom + 1);
        } else if (toldShared(rows, height)) {
            top = rows.wheelTop;
            bottom = std::min(height, rows.wheelBottom + 1);
        }
        kept = KeptRows();
        kept.top = top;
        kept.bottom = bottom;
        const auto keep = [](QByteArray *stream) {
            return [stream](const QByteArray &band) {
                stream->append(band);
                return true;
            };
        };
        if (top > 0
            && !deflatedRows(picture, plan, 0, top, false, Role::Kept, &kept.headFiltering,
                &kept.headAdler, keep(&kept.head)))
            return false;
        // The tail's stream reaches back into no rows before it.
        RowFiltering tailFiltering = RowFiltering::Libpng;
        if (bottom < height
            && !deflatedRows(picture, plan, bottom, height, true, Role::Kept, &tailFiltering,
                &kept.tailAdler, keep(&kept.tail)))
            return false;
        kept.tailBytes = quint64(height - bottom) * (1 + rowBytes);
        *rowsDeflated += top + (height - bottom);
    }
    idat.append("\x78\x9c", 2); // deflate, 32 KB window, default level
    idat.append(kept.head);
    quint32 adler = kept.headAdler;
    const bool besideKept = kept.top > 0 || kept.bottom < height;
    RowFiltering filtering = kept.headFiltering;
    if (!deflatedRows(picture, plan, kept.top, kept.bottom, kept.bottom == height,
            besideKept ? Role::BesideKept : Role::Alone, &filtering, &adler,
            [&idat](const QByteArray &band) {
                idat.append(band);
                return true;
            }))
        return false;
    *rowsDeflated += kept.bottom - kept.top;
    idat.append(kept.tail);
    adler = adler32Combined(adler, kept.tailAdler, kept.tailBytes);
    kept.picture = picture;
    const char checksum[4]
        = { char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler) };
    idat.append(checksum, 4);
    return true;
}

// Where a file's zlib stream comes from: written to its IDAT chunks.
using StreamWriter = std::function<bool(IdatWriter &)>;

// The own encoder's file of picture around the zlib stream that stream
// writes: the toolkit's header and ancillary chunks, the stream in IDAT
// chunks. Empty when memory runs out.
QByteArray fileAround(const QImage &picture, const Plan &plan, const StreamWriter &stream)
{
    QByteArray ancillary;
    if (!toolkitAncillaryChunks(picture, &ancillary))
        return QByteArray();

    // Made in the memory of the last file, which its caller has dropped by
    // now (written, it was done with); a file still held elsewhere keeps
    // its bytes, the array then taking new memory, as sharing has it.
    static thread_local QByteArray png;
    png.resize(0);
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
    appendPngChunk(png, "IHDR", reinterpret_cast<const char *>(header), sizeof header);
    png.append(ancillary);
    IdatWriter idat(png);
    if (!stream(idat)) {
        png = QByteArray();
        return QByteArray();
    }
    idat.finish();
    appendPngChunk(png, "IEND", nullptr, 0);
    if (png.capacity() <= keptFileBytes)
        return png;
    // A very large file's memory is not kept for the next.
    QByteArray file = png;
    png = QByteArray();
    return file;
}

// The own encoder's file, whatever the picture, its rows deflated by the
// own coders; *rowsDeflated, when given, counts the rows deflated for it.
QByteArray ownEncoded(const QImage &picture, const Plan &plan,
    const CompositeRows &rows = CompositeRows(), int *rowsDeflated = nullptr)
{
    int deflated = 0;
    QByteArray file = fileAround(picture, plan, [&](IdatWriter &idat) {
        if (zlibStream(picture, plan, rows, idat, &deflated))
            return true;
        keptRows() = KeptRows();
        return false;
    });
    if (rowsDeflated && !file.isEmpty())
        *rowsDeflated = deflated;
    return file;
}

// The rows above the wheel that a run's composites share, as zlib's whole
// stream of them takes them: the picture they were deflated for and zlib's
// state after them. The encoder's thread's, as KeptRows is.
struct KeptZlibRows
{
    QImage picture;
    int rows = 0;
    ToolkitZlibPrefix prefix;
};

KeptZlibRows &keptZlibRows()
{
    static thread_local KeptZlibRows kept;
    return kept;
}

// zlib's stream of the picture's rows at the toolkit's settings into
// *stream: the state after its first rows taken from the last picture's
// where those rows are the same, else deflated and kept where the next
// picture may share them.
bool toolkitZlibRows(
    const QImage &picture, const Plan &plan, const CompositeRows &told, QByteArray *stream)
{
    const int height = picture.height();
    const size_t stride = 1 + size_t(picture.width()) * plan.channels();
    const size_t bytes = size_t(height) * stride;
    KeptZlibRows &kept = keptZlibRows();
    int sameTop = 0, sameBottom = height;
    const bool comparable = sharedRows(kept.picture, picture, &sameTop, &sameBottom);
    const bool reuse = comparable && kept.prefix.isStarted() && kept.rows <= sameTop;
    int from = reuse ? kept.rows : 0;
    if (!reuse) {
        kept = KeptZlibRows();
        if (comparable && sameTop > 0 && sameTop < height)
            from = sameTop;
        else if (toldShared(told, height))
            from = told.wheelTop;
    }
    // From the first row to deflate, unless the prefix is to be made.
    const int filteredFrom = reuse ? from : 0;
    const size_t filteredBytes = size_t(height - filteredFrom) * stride;
    static thread_local ScratchBuffer filtered;
    unsigned char *rows = filtered.take(filteredBytes);
    double measure = 0;
    if (!rows || !filteredRows(picture, plan, filteredFrom, height, rows, &measure))
        return false;
    bool made = false;
    if (reuse) {
        made = kept.prefix.finish(rows, filteredBytes, stream);
    } else if (from > 0) {
        const size_t first = size_t(from) * stride;
        made = kept.prefix.start(rows, first, bytes)
            && kept.prefix.finish(rows + first, bytes - first, stream);
        kept.rows = from;
    } else {
        made = toolkitZlibStream(rows, bytes, picture.width() == 1 && height == 1, stream);
    }
    if (!made) {
        kept = KeptZlibRows();
        return false;
    }
    kept.picture = picture;
    return true;
}

// The file with zlib's stream of the picture's rows at the toolkit's
// settings. Empty when memory runs out.
QByteArray zlibEncoded(const QImage &picture, const Plan &plan, const CompositeRows &told)
{
    QByteArray stream;
    if (!toolkitZlibRows(picture, plan, told, &stream))
        return QByteArray();
    return fileAround(picture, plan, [&stream](IdatWriter &idat) {
        idat.append(stream);
        return true;
    });
}

// Whether zlib's whole stream may win on a picture of more than
// zlibWholeBytes of rows, from samples of them.
bool zlibMayWin(const QImage &picture, const Plan &plan)
{
    const size_t rowBytes = 1 + size_t(picture.width()) * plan.channels();
    const int height = picture.height();
    const int rows = int(std::clamp<size_t>(zlibSampleBytes / rowBytes, 1, size_t(height)));
    const size_t bytes = size_t(rows) * rowBytes;
    const auto sample = buffer(bytes);
    if (!sample)
        return false;
    size_t zlibs = 0, others = 0;
    QByteArray literals, matches, zlib;
    for (int i = 0; i < zlibSamples; ++i) {
        const int from
            = std::clamp((2 * i + 1) * height / (2 * zlibSamples) - rows / 2, 0, height - rows);
        double measure = 0;
        if (!filteredRows(picture, plan, from, from + rows, sample.get(), &measure)
            || !deflated(sample.get(), bytes, grainLevel, true, &literals)
            || !deflated(sample.get(), bytes, besideKeptLevel, true, &matches)
            || !zlibDeflated(sample.get(), bytes, true, &zlib))
            return false;
        zlibs += size_t(zlib.size());
        others += size_t(std::min(literals.size(), matches.size()));
    }
    // Within half a per cent on samples of a few kilobytes is a win on the
    // whole picture, where zlib's longer history gains more (on noise zlib
    // loses by about 1 %); where it packs them to a quarter, it is fast
    // and samples of a small file tell little.
    return zlibs * 200 <= others * 201 || zlibs * 4 < bytes * zlibSamples;
}

// The own encoder's file, or for a small picture the one with zlib's
// stream where that is smaller.
EncodedPng ownOrZlibPng(const QImage &picture, const Plan &plan, const CompositeRows &rows)
{
    const size_t filteredBytes
        = size_t(picture.height()) * (1 + size_t(picture.width()) * plan.channels());
    int rowsDeflated = 0;
    const QByteArray own = ownEncoded(picture, plan, rows, &rowsDeflated);
    const bool zlibToo = filteredBytes <= zlibWholeBytes
        || (filteredBytes <= zlibCheckedBytes && own.size() < wholeZlibFileBytes
            && zlibMayWin(picture, plan));
    if (!own.isEmpty() && zlibToo) {
        QByteArray zlibs = zlibEncoded(picture, plan, rows);
        if (!zlibs.isEmpty() && zlibs.size() < own.size())
            return { zlibs, PngEncoder::Own, rowsDeflated, true };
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
    return ownOrZlibPng(picture, plan, rows);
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
