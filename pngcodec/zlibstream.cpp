#include "zlibstream.h"

#ifdef TARVOLIX_QT_ZLIB
#include <QtZlib/zlib.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstring>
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

struct ToolkitZlibPrefix::State
{
    z_stream stream {};
    QByteArray made; // what zlib gave of the first bytes
    size_t total = 0;
    bool open = false;
    ~State()
    {
        if (open)
            deflateEnd(&stream);
    }
};

ToolkitZlibPrefix::ToolkitZlibPrefix() = default;
ToolkitZlibPrefix::~ToolkitZlibPrefix() = default;
ToolkitZlibPrefix::ToolkitZlibPrefix(ToolkitZlibPrefix &&) noexcept = default;
ToolkitZlibPrefix &ToolkitZlibPrefix::operator=(ToolkitZlibPrefix &&) noexcept = default;

void ToolkitZlibPrefix::clear()
{
    state.reset();
}

bool ToolkitZlibPrefix::isStarted() const
{
    return state != nullptr;
}

bool ToolkitZlibPrefix::start(const unsigned char *first, size_t size, size_t total)
{
    state.reset();
    if (total > std::numeric_limits<uInt>::max() || size > total)
        return false;
    auto made = std::make_unique<State>();
    z_stream &stream = made->stream;
    if (deflateInit2(&stream, level, Z_DEFLATED, libpngWindowBits(total), memLevel, Z_FILTERED)
        != Z_OK)
        return false;
    made->open = true;
    made->total = total;
    const uLong bound = deflateBound(&stream, uLong(size));
    if (bound > uLong(std::numeric_limits<int>::max()))
        return false;
    made->made.resize(int(bound));
    stream.next_in = const_cast<Bytef *>(first); // zlib's API is not const
    stream.avail_in = uInt(size);
    stream.next_out = reinterpret_cast<Bytef *>(made->made.data());
    stream.avail_out = uInt(bound);
    // Without a flush zlib keeps what it has not decided yet in its state,
    // and gives no more than the bound. Given nothing, older zlibs (Qt's
    // own) answer that they could not progress: nothing is asked then.
    if (size > 0 && (deflate(&stream, Z_NO_FLUSH) != Z_OK || stream.avail_in != 0))
        return false;
    made->made.resize(int(stream.total_out));
    state = std::move(made);
    return true;
}

bool ToolkitZlibPrefix::finish(const unsigned char *rest, size_t size, QByteArray *out) const
{
    if (!state || state->stream.total_in + size != state->total)
        return false;
    z_stream copy {};
    if (deflateCopy(&copy, &state->stream) != Z_OK)
        return false;
    const uLong bound = deflateBound(&copy, uLong(state->total));
    const int kept = state->made.size();
    bool made = bound <= uLong(std::numeric_limits<int>::max() - kept);
    if (made) {
        out->resize(kept + int(bound));
        std::memcpy(out->data(), state->made.constData(), size_t(kept));
        copy.next_in = const_cast<Bytef *>(rest);
        copy.avail_in = uInt(size);
        copy.next_out = reinterpret_cast<Bytef *>(out->data() + kept);
        copy.avail_out = uInt(bound);
        made = deflate(&copy, Z_FINISH) == Z_STREAM_END;
    }
    if (made)
        out->resize(int(copy.total_out));
    deflateEnd(&copy);
    return made;
}
