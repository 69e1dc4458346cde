#pragma once

#include <QByteArray>
#include <QSize>

class QImage;

// The largest picture decoded here: the whole inflated stream is held beside
// the picture (libdeflate inflates one buffer at a time), about twice the
// picture's size. Larger ones go to the toolkit's reader, which streams.
constexpr long long maxOwnDecoderPixels = 8LL * 1024 * 1024;

// Whether the first bytes of a file (its signature and header, 33 bytes)
// announce a PNG of the kind decodePngQuickly() takes, within its size.
bool mayDecodePngQuickly(const QByteArray &head);

// The largest file of a picture of that size read whole for
// decodePngQuickly(): its rows stored uncompressed, and room for a few
// ancillary chunks at their largest. A larger file, ancillary chunks piled
// up, is left to the toolkit's reader, which reads a chunk at a time.
qint64 maxQuickPngFileBytes(QSize size);

// Decodes png, the bytes of a PNG file, as the toolkit's reader would, into
// *image: the same format, pixels, text keys, resolution, offset and colour
// space. Only for the kinds templates and wheels usually are (8-bit RGB or
// RGBA, not interlaced, without a transparent colour, at most
// maxOwnDecoderPixels) and only when every chunk is whole with its CRC right
// and the image data inflates to exactly the rows the header declares; for
// anything else, returns false and leaves *image alone: the toolkit's reader
// then decides. Inflates with libdeflate, in about half the toolkit's time.
// With premultiplied, an RGBA picture comes as a pixmap holds it
// (QImage::Format_ARGB32_Premultiplied, what QPixmap::fromImage() would
// convert the toolkit's picture to), without a second picture's memory.
bool decodePngQuickly(const QByteArray &png, QImage *image, bool premultiplied = false);
