#pragma once

#include <QImage>

#include <cstddef>
#include <cstdlib>
#include <memory>

// A run allocates and frees the same few large buffers for every wheel
// (decoded pictures, their rows, the encoder's streams: megabytes each).
// Memory the system hands out afresh is zero-filled page by page on its
// first touch, a large part of a wheel's time (bench/README.md); kept once
// freed, it is reused by the next wheel. What is kept stays part of the
// process's resident memory, up to the bounds below, and so does the
// encoder's last picture and file (pngencoder.cpp): a run's peak is higher
// than without them (bench/README.md measures it).

// For the allocations of the toolkit, of libdeflate and of the run's own
// buffers: glibc keeps freed blocks of up to 32 MB in its heap, up to 128 MB
// at its top (nothing where the C library is not glibc). Called once, at
// start-up. They stay in small pages: on a virtual machine that hands freed
// memory back to its host, huge pages come from the memory handed back and
// each costs the host's faults again (a tenth of a 20-wheel process right
// after another program's batch), where small ones come from what was just
// freed.
void keepLargeBuffersForReuse();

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
        void operator()(unsigned char *block) const { std::free(block); }
    };
    std::unique_ptr<unsigned char, Free> memory;
    size_t capacity = 0;
};

// A picture of that size and format, its pixels uninitialised, whose memory
// comes from the blocks earlier pictures gave back when they were
// destroyed, and goes back to them in turn (a few blocks, 128 MiB at most:
// a 16-bit template of 8 M pixels kept for the next wheel).
// A null picture when memory runs out. The block holds spareBytes more past
// the last row, for the caller to fill the picture from (a decoder inflating
// there, then writing the rows in front of what it reads).
QImage reusedImage(int width, int height, QImage::Format format, size_t spareBytes = 0);
