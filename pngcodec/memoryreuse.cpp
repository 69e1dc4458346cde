#include "memoryreuse.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeBuffersForReuse()
{
#if defined(__GLIBC__)
    // Each call only fails on a value glibc refuses, which leaves its default.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

unsigned char *ScratchBuffer::take(size_t bytes)
{
    if (bytes > capacity || !memory) {
        memory.reset(); // the old memory goes first, not both at once
        capacity = 0;
        memory.reset(static_cast<unsigned char *>(std::malloc(std::max<size_t>(bytes, 1))));
        if (!memory)
            return nullptr;
        capacity = bytes;
    }
    return memory.get();
}

namespace {

// A block's size lives in its first bytes; the pixels start 64 bytes after
// them, aligned as the block is.
constexpr size_t blockHeader = 64;
constexpr size_t maxIdleBytes = size_t(128) * 1024 * 1024;
constexpr size_t maxIdleBlocks = 4;

struct IdleBlocks
{
    QMutex mutex;
    std::vector<unsigned char *> blocks;
    size_t bytes = 0;
};

// Never destroyed: a picture may give its block back during the process's exit.
IdleBlocks &idle()
{
    static auto *blocks = new IdleBlocks;
    return *blocks;
}

size_t sizeOf(const unsigned char *block)
{
    size_t size;
    std::memcpy(&size, block, sizeof size);
    return size;
}

void giveBack(void *pixels)
{
    auto *block = static_cast<unsigned char *>(pixels) - blockHeader;
    IdleBlocks &pool = idle();
    QMutexLocker locker(&pool.mutex);
    const size_t size = sizeOf(block);
    if (pool.blocks.size() < maxIdleBlocks && pool.bytes + size <= maxIdleBytes) {
        pool.blocks.push_back(block);
        pool.bytes += size;
        return;
    }
    std::free(block);
}

// An idle block of at least size bytes and at most twice that, the
// smallest; else a new one. Null when memory runs out.
unsigned char *blockFor(size_t size)
{
    IdleBlocks &pool = idle();
    {
        QMutexLocker locker(&pool.mutex);
        auto best = pool.blocks.end();
        for (auto it = pool.blocks.begin(); it != pool.blocks.end(); ++it) {
            const size_t have = sizeOf(*it);
            if (have >= size && have / 2 <= size
                && (best == pool.blocks.end() || have < sizeOf(*best)))
                best = it;
        }
        if (best != pool.blocks.end()) {
            unsigned char *block = *best;
            pool.bytes -= sizeOf(block);
            pool.blocks.erase(best);
            return block;
        }
        // None fits: the idle blocks too small for this picture go before
        // a new one is taken, rather than stay beside it (a wheel's block a
        // little smaller than the template's would otherwise be held through
        // the whole run, a third large picture's worth).
        const auto kept = std::partition(pool.blocks.begin(), pool.blocks.end(),
            [size](const unsigned char *block) { return sizeOf(block) >= size; });
        for (auto it = kept; it != pool.blocks.end(); ++it) {
            pool.bytes -= sizeOf(*it);
            std::free(*it);
        }
        pool.blocks.erase(kept, pool.blocks.end());
    }
    auto *block = size <= SIZE_MAX - blockHeader
        ? static_cast<unsigned char *>(std::malloc(blockHeader + size))
        : nullptr;
    if (block)
        std::memcpy(block, &size, sizeof size);
    return block;
}

} // namespace

QImage reusedImage(int width, int height, QImage::Format format, size_t spareBytes)
{
    const QImage shape(1, 1, format);
    if (width <= 0 || height <= 0 || shape.isNull())
        return QImage();
    const qint64 bytesPerLine = (qint64(width) * shape.depth() + 31) / 32 * 4;
    if (bytesPerLine > 0x7fffffff)
        return QImage();
    const auto pixelBytes = size_t(bytesPerLine) * size_t(height);
    if (spareBytes > SIZE_MAX - pixelBytes)
        return QImage();
    unsigned char *block = blockFor(pixelBytes + spareBytes);
    if (!block)
        return QImage();
    unsigned char *pixels = block + blockHeader;
    QImage image(pixels, width, height, int(bytesPerLine), format, giveBack, pixels);
    if (image.isNull())
        giveBack(pixels);
    return image;
}
