#pragma once

#include <QByteArray>
#include <QSize>

class QImage;

// The largest picture decoded here: the image stream is inflated into the
// picture's own memory, but the file is read whole beside it (libdeflate
// inflates one buffer at a time). Larger ones go to the toolkit's reader,
// which streams.
constexpr long long maxOwnDecoderPixels = 32LL * 1024 * 1024;

// Whether the first bytes of a file (its signature and header, 33 bytes)
// announce a PNG of the kind decodePngQuickly() takes, within its size.
bool mayDecodePngQuickly(const QByteArray &head);

// The largest file of a picture of that size read whole for
// decodePngQuickly(): its rows stored uncompressed, and room for a few
// ancillary chunks at their largest. A larger file, ancillary chunks piled
// up, is left to the toolkit's reader, which reads a chunk at a time.
qint64 maxQuickPngFileBytes(QSize size);

// Decodes png, the bytes of a PNG file, as the toolkit's reader would, into
// *image: the same format (a palette and its colours for palette and most
// grey pictures, as the toolkit gives them), pixels, text keys, resolution,
// offset and colour space. Only for the kinds templates and wheels usually
// are (8-bit RGB, RGBA, grey, grey and alpha; 16-bit RGB, RGBA and grey; palettes
// of 1 to 8 bits, grey of 2 and 4; not interlaced, no transparent colour on RGB, at most
// maxOwnDecoderPixels) and only when every chunk is whole with its CRC
// right and the image data inflates to exactly the rows the header
// declares; for anything else, returns false and leaves *image alone: the
// toolkit's reader then decides. Inflates with libdeflate, in about half
// the toolkit's time. With asPixmap, a picture of four bytes a pixel with
// alpha, and one of 16 bits a channel, come as a pixmap holds them
// (QImage::Format_ARGB32_Premultiplied or QImage::Format_RGB32, what
// QPixmap::fromImage() would convert the toolkit's picture to, by the
// toolkit's own conversion), without a second picture's memory; so do an
// 8-bit palette of opaque colours and 8-bit grey, as RGB32, where the
// toolkit's pixmaps hold them so.
bool decodePngQuickly(const QByteArray &png, QImage *image, bool asPixmap = false);

// Whether the decoder may use the instructions it looks for at run time
// (SSSE3, SSE4.1 on x86-64), on by default: the tests turn them off to try
// the paths that the processors without them take, on any processor.
void allowProcessorExtensions(bool allowed);

// The same, for a file read into memory of the caller's that may be
// written: image data in several chunks is joined there rather than in a
// copy. Once it has returned false, png's bytes may no longer be the
// file's: the toolkit reads the file again.
bool decodePngQuicklyInPlace(char *png, int size, QImage *image, bool asPixmap);
