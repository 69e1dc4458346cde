#include "memoryreuse.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepLargeBuffersForReuse()
{
#if defined(__GLIBC__)
    // Blocks up to glibc's largest mapping threshold come from the heap,
    // and up to 128 MB freed at its top stay there for reuse. Each call
    // only fails on a value glibc refuses, which leaves its default.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}
