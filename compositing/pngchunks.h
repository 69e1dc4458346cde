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

// Whether the PNG on device says which colours it holds: an ICC profile
// (iCCP) or the sRGB chunk. A bare gAMA, with or without cHRM, does not
// count: viewers disagree on it. A file that is no PNG answers true: its
// reader decides. Leaves the device at its start.
bool pngDeclaresColourSpace(QIODevice &device);
