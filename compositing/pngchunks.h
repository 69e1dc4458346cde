#pragma once

class QIODevice;

// The largest ancillary chunk (text, profile, metadata) a PNG may carry
// here: libpng's own default cap on what one chunk may allocate. The
// toolkit's decoder sets none, and would allocate whatever a chunk declares.
constexpr long long maxAncillaryChunk = 8000000;

// Whether device, a PNG file read from its start, has every chunk inside
// the file and no ancillary chunk over maxAncillaryChunk. A file that is no
// PNG answers true: it is left to the reader. Walks the chunk headers only
// (a seek per chunk) and leaves the device at its start.
bool pngChunksFit(QIODevice &device);
