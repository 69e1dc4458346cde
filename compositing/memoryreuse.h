#pragma once

#include <QImage>

#include <cstddef>
#include <memory>

// A run allocates and frees the same few large buffers for every wheel
// (decoded pictures, their rows, the encoder's streams: megabytes each).
// Memory the system hands out afresh is zero-filled page by page on its
// first touch, a fifth of a wheel's time on Linux and over half of it under
// Wine; kept once freed, it is reused by the next wheel. The peak is
// unchanged: only what has been freed is kept, up to a bound.

// For the allocations of the toolkit and the C library: glibc keeps freed
// blocks of up to 32 MB in its heap, up to 128 MB at its top (nothing where
// the C library is not glibc); and libdeflate's compressors, megabytes of
// tables each, come from allocateLargeBlock(). Called once, at start-up,
// before libdeflate allocates anything: it frees with the functions set at
// the time, not those it allocated with.
void keepLargeBuffersForReuse();

// One large buffer's memory, freed by freeLargeBlock(). On Linux, a block
// of a megabyte or more is mapped from the system on its own, in huge pages
// where the system gives them on request (transparent huge pages): the
// first touch of each 2 MB then costs one fault, where 4 KB pages cost 512.
// Anywhere else, and for smaller blocks, the C library's. Null when memory
// runs out.
void *allocateLargeBlock(size_t bytes);
void freeLargeBlock(void *block);

// A working buffer that keeps its memory for the next picture: it grows to
// the largest size asked of it and never shrinks. One per use and thread.
class ScratchBuffer
{
public:
    // At least bytes bytes, their contents left from before; null when
    // memory runs out.
    unsigned char *take(size_t bytes);

private:
    struct Free
    {
        void operator()(unsigned char *block) const { freeLargeBlock(block); }
    };
    std::unique_ptr<unsigned char, Free> memory;
    size_t capacity = 0;
};

// A picture of that size and format, its pixels uninitialised, whose memory
// comes from the blocks earlier pictures gave back when they were
// destroyed, and goes back to them in turn (a few blocks, 64 MB at most).
// A null picture when memory runs out.
QImage reusedImage(int width, int height, QImage::Format format);
