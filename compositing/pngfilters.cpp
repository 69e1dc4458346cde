/*
 * Picks a PNG row filter by trying all five on a row and keeping the one whose output bytes have
 * the smallest sum of magnitudes. PngRowFilter::filter() has the helpers write four candidates
 * into its scratch buffer, then copies the winner out behind its type byte. Predictions come from
 * the unfiltered bytes of the row and the one above, so the caller passes the prior row raw.
 * Scratch is overwritten on each call, so concurrent calls need separate objects.
 */
#include "pngfilters.h"

#include <cstdlib>
#include <cstring>

namespace {

// The values are PNG's filter type bytes and also index candidate and sums in filter(), so their
// order must match those arrays.
enum Filter : unsigned char { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// libpng's measure of a filtered byte: its magnitude read as signed.
inline std::size_t magnitude(unsigned char v)
{
    // A small step down costs as little as a small step up: 255 counts as 1, 128 as 128.
    return v < 128 ? v : 256u - v;
}

std::size_t magnitudes(const unsigned char *bytes, std::size_t count)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += magnitude(bytes[i]);
    return sum;
}

// Each filter writes its row and answers its measure. The first pixel has
// no left neighbour: zero, as the format defines it.
std::size_t sub(const unsigned char *row, std::size_t bytes, std::size_t bpp, unsigned char *out)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < bpp && i < bytes; ++i)
        sum += magnitude(out[i] = row[i]);
    for (std::size_t i = bpp; i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(row[i] - row[i - bpp]));
    return sum;
}

std::size_t up(
    const unsigned char *row, const unsigned char *prior, std::size_t bytes, unsigned char *out)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(row[i] - prior[i]));
    return sum;
}

std::size_t average(const unsigned char *row, const unsigned char *prior, std::size_t bytes,
    std::size_t bpp, unsigned char *out)
{
    std::size_t sum = 0;
    for (std::size_t i = 0; i < bpp && i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(row[i] - (prior[i] >> 1)));
    // The addition is done in int, so it can't wrap: 200 and 100 average to 150.
    for (std::size_t i = bpp; i < bytes; ++i)
        sum += magnitude(
            out[i] = static_cast<unsigned char>(row[i] - ((row[i - bpp] + prior[i]) >> 1)));
    return sum;
}

std::size_t paeth(const unsigned char *row, const unsigned char *prior, std::size_t bytes,
    std::size_t bpp, unsigned char *out)
{
    std::size_t sum = 0;
    // With left and upper-left both zero, the Paeth predictor comes to the byte above.
    for (std::size_t i = 0; i < bpp && i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(row[i] - prior[i]));
    for (std::size_t i = bpp; i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(
                             row[i] - paethPredictor(row[i - bpp], prior[i], prior[i - bpp])));
    return sum;
}

} // namespace

// Four rows for the candidates, and a fifth that stays zero to stand in for the row above the
// first.
PngRowFilter::PngRowFilter(std::size_t rowBytes, std::size_t pixelBytes)
    : rowBytes(rowBytes), pixelBytes(pixelBytes), scratch(5 * rowBytes, 0)
{}

std::size_t PngRowFilter::filter(
    const unsigned char *row, const unsigned char *prior, unsigned char *out)
{
    unsigned char *const candidate[] = { nullptr, scratch.data(), scratch.data() + rowBytes,
        scratch.data() + 2 * rowBytes, scratch.data() + 3 * rowBytes };
    if (!prior)
        prior = scratch.data() + 4 * rowBytes;

    const std::size_t sums[] = { magnitudes(row, rowBytes),
        sub(row, rowBytes, pixelBytes, candidate[Sub]), up(row, prior, rowBytes, candidate[Up]),
        average(row, prior, rowBytes, pixelBytes, candidate[Average]),
        paeth(row, prior, rowBytes, pixelBytes, candidate[Paeth]) };
    unsigned char best = None;
    std::size_t bestSum = sums[None];
    // Strictly less, so a tie keeps the lower type: sums 40, 12, 12, 30, 12 choose Sub.
    for (unsigned char type = Sub; type <= Paeth; ++type) {
        const std::size_t sum = sums[type];
        if (sum < bestSum) {
            bestSum = sum;
            best = type;
        }
    }
    out[0] = best;
    // Unfiltered bytes come straight from row, as candidate[None] is null; out needs rowBytes + 1
    // bytes.
    std::memcpy(out + 1, best == None ? row : candidate[best], rowBytes);
    return bestSum;
}
