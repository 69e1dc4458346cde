#pragma once

#include <QByteArray>

#include <cstddef>
#include <memory>

// zlib at the settings libpng gives it, which the toolkit's writer keeps:
// level 6, the strategy for filtered rows (which drops the shortest
// matches), a 32 KB window or a smaller one for a small picture. Both
// replace what *out held, and are false when memory runs out or the input
// is too large for zlib's counts.

// The zlib stream (RFC 1950) that the toolkit's writer makes of a whole
// picture's filtered rows, byte for byte; single: a picture of one pixel,
// whose row libpng leaves unfiltered and deflates with zlib's default
// strategy.
bool toolkitZlibStream(const unsigned char *data, size_t size, bool single, QByteArray *out);

// A raw deflate stream (RFC 1951) of size bytes at data, with a 32 KB
// window: a final stream when final, else one that ends on a byte with an
// empty stored block, so that another stream may follow it. history: the
// historySize bytes the stream follows where it is decoded (what the
// streams before it decode to, its last 32 KB are enough), which its
// matches may then reach back into; none when the stream may follow others.
bool zlibDeflated(const unsigned char *data, size_t size, bool final, QByteArray *out,
    const unsigned char *history = nullptr, size_t historySize = 0);

// The toolkit's zlib stream (as toolkitZlibStream() makes it) of pictures
// whose first bytes are the same, such as composites on one template above
// their wheels: those first bytes deflated once and zlib's state kept, then
// each picture's other bytes deflated on from a copy of that state. Each
// stream is byte for byte the one its picture's bytes make whole.
class ToolkitZlibPrefix
{
public:
    ToolkitZlibPrefix();
    ~ToolkitZlibPrefix();
    ToolkitZlibPrefix(const ToolkitZlibPrefix &) = delete;
    ToolkitZlibPrefix &operator=(const ToolkitZlibPrefix &) = delete;
    ToolkitZlibPrefix(ToolkitZlibPrefix &&) noexcept;
    ToolkitZlibPrefix &operator=(ToolkitZlibPrefix &&) noexcept;

    // Deflates the first size bytes of pictures of total bytes (more than
    // one pixel), replacing what was kept. False when memory runs out or
    // zlib refuses, nothing then kept.
    bool start(const unsigned char *first, size_t size, size_t total);
    bool isStarted() const;
    // The whole stream of a picture that begins with the bytes start() was
    // given, from the size bytes that follow them (total in all) into *out.
    bool finish(const unsigned char *rest, size_t size, QByteArray *out) const;
    void clear();

private:
    struct State;
    std::unique_ptr<State> state;
};
