#include "zlibstream.h"

#ifdef TARVOLIX_QT_ZLIB
#include <QtZlib/zlib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <limits>

namespace {

constexpr int level = 6;
constexpr int largestWindowBits = 15;
constexpr int memLevel = 8;

// The window libpng asks for to deflate size bytes whole: the smallest
// that holds them and zlib's look-ahead (262 bytes), down to 256 bytes.
int libpngWindowBits(size_t size)
{
    int bits = largestWindowBits;
    if (size <= 16384)
        for (size_t half = size_t(1) << (bits - 1); size + 262 <= half && bits > 8; half >>= 1)
            --bits;
    return bits;
}

// size bytes at data through zlib with that window (negative: raw) into
// *out, flushed as flush says.
bool zlibRun(const unsigned char *data, size_t size, int windowBits, int strategy, int flush,
    QByteArray *out, const unsigned char *history = nullptr, size_t historySize = 0)
{
    if (size > std::numeric_limits<uInt>::max())
        return false;
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK)
        return false;
    // A sync flush adds an empty stored block past what deflateBound()
    // counts for a finished stream.
    const uLong bound = deflateBound(&stream, uLong(size)) + 16;
    bool made = bound <= uLong(std::numeric_limits<int>::max());
    if (made && historySize > 0) {
        const size_t taken = std::min(historySize, size_t(1) << largestWindowBits);
        made = deflateSetDictionary(&stream, history + historySize - taken, uInt(taken)) == Z_OK;
    }
    if (made) {
        out->resize(int(bound));
        stream.next_in = const_cast<Bytef *>(data); // zlib's API is not const
        stream.avail_in = uInt(size);
        stream.next_out = reinterpret_cast<Bytef *>(out->data());
        stream.avail_out = uInt(bound);
        const int status = deflate(&stream, flush);
        made = flush == Z_FINISH ? status == Z_STREAM_END
                                 : status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0;
    }
    if (made)
        out->resize(int(stream.total_out));
    deflateEnd(&stream); // an unfinished stream's Z_DATA_ERROR says nothing here
    return made;
}

} // namespace

bool toolkitZlibStream(const unsigned char *data, size_t size, bool single, QByteArray *out)
{
    return zlibRun(data, size, libpngWindowBits(size), single ? Z_DEFAULT_STRATEGY : Z_FILTERED,
        Z_FINISH, out);
}

bool zlibDeflated(const unsigned char *data, size_t size, bool final, QByteArray *out,
    const unsigned char *history, size_t historySize)
{
    return zlibRun(data, size, -largestWindowBits, Z_FILTERED, final ? Z_FINISH : Z_SYNC_FLUSH, out,
        history, historySize);
}
