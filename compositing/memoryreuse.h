#pragma once

// A run allocates and frees the same few large buffers for every wheel
// (decoded pictures, their rows, the encoder's streams: megabytes each).
// By default glibc maps each of them afresh and the kernel zero-fills every
// page on its first touch, a fifth of a wheel's time; kept in the heap once
// freed, they are reused by the next wheel. The peak is unchanged: only
// what has been freed is kept, up to a bound. Called once, at start-up.
// Nothing where the C library is not glibc.
void keepLargeBuffersForReuse();
