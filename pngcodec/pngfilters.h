#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

// The Paeth filter's predictor (ISO/IEC 15948, section 9.4), branch-free so
// that the loops using it vectorise or at least do not mispredict on noise;
// ties go to left, then above, as the format says.
inline unsigned char paethPredictor(int left, int above, int aboveLeft)
{
    const int toLeft = std::abs(above - aboveLeft);
    const int toAbove = std::abs(left - aboveLeft);
    const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
    const int notLeft = toAbove <= toAboveLeft ? above : aboveLeft;
    return static_cast<unsigned char>(toLeft <= toAbove && toLeft <= toAboveLeft ? left : notLeft);
}

// PNG's five row filters (ISO/IEC 15948, section 9) and the choice between
// them that libpng makes by default: each row gets the filter whose output,
// read as signed bytes, has the smallest sum of magnitudes, the earlier
// filter winning a tie. Cheap, and what deflate compresses well. As libpng,
// a picture of one row is filtered by None or Sub only, one of one pixel a
// row by None or Up only (the others cannot gain there), one pixel by None.
class PngRowFilter
{
public:
    // rowBytes: a row's length in bytes; pixelBytes: bytes per pixel (1-8);
    // oneRow, onePixelWide: whether the picture is one row high, one pixel
    // wide.
    PngRowFilter(std::size_t rowBytes, std::size_t pixelBytes, bool oneRow = false,
        bool onePixelWide = false);

    // Writes row (rowBytes bytes) filtered against prior (the row above, or
    // nullptr for the first row) to out: the filter's type byte, then
    // rowBytes filtered bytes. Returns the chosen filter's measure: the sum
    // of its bytes' magnitudes, 0 for a row that its neighbours predict.
    std::size_t filter(const unsigned char *row, const unsigned char *prior, unsigned char *out);

private:
    std::size_t rowBytes;
    std::size_t pixelBytes;
    // Which filters may be chosen, a bit for each type.
    unsigned allowed;
    // A candidate row for each filter but None (which is the row itself),
    // then a row of zeros: the first row's prior, as the format defines it.
    std::vector<unsigned char> scratch;
};
