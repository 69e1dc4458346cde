/*
 * Picks a PNG row filter by trying them: each row is run through Sub, Up, Average and Paeth, and
 * the result with the smallest sum of signed magnitudes is kept, the unfiltered row being scored
 * as it stands. PngRowFilter::filter() drives this. The four filter functions supply only their
 * predictions, one byte at a time and sixteen at a time, to the shared loop in filtered(), which
 * writes the residues and sums them in the same pass. Where SSE2 is missing the scalar path does
 * the whole row, so both paths must give the same bytes and sums. The candidates live in a scratch
 * buffer that each call overwrites, so one object cannot serve two calls at once.
 */
#include "pngfilters.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The values serve as the type byte written before a row, as indices into sums and candidate, and
// as bit positions in allowed, so they must keep the format's numbering.
enum Filter : unsigned char { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// libpng's measure of a filtered byte: its magnitude read as signed.
inline std::size_t magnitude(unsigned char v)
{
    // 200 reads as -56 and counts 56; 128 is the largest, counting 128.
    return v < 128 ? v : 256u - v;
}

#if defined(__SSE2__)
// Sixteen bytes at a time. The compiler's own vectorising of the loops
// below widens every byte to 32 bits for the sums; these stay in bytes.
inline __m128i loadBytes(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void storeBytes(unsigned char *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// The bytes' magnitudes (the smaller of v and -v, unsigned) added to the
// two running sums in sum.
inline __m128i addMagnitudes(__m128i sum, __m128i v)
{
    const __m128i zero = _mm_setzero_si128();
    // Negation wraps, so the unsigned minimum gives the magnitude: 255 becomes 1 and gives 1,
    // while 128 stays 128. The sum of absolute differences against zero then adds eight bytes into
    // each 64-bit half, so no byte lane can overflow.
    return _mm_add_epi64(sum, _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero));
}

inline std::size_t total(__m128i sum)
{
    // The aligned store below needs a 16-byte boundary.
    alignas(16) std::uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(halves), sum);
    return std::size_t(halves[0] + halves[1]);
}

// (a + b) >> 1 for each byte: the rounded-up mean, less the bit it rounded.
inline __m128i floorMean(__m128i a, __m128i b)
{
    // For 3 and 4 the average instruction gives 4; their lowest bits differ, so 1 comes off,
    // leaving 3.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

inline __m128i absolute16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// paethPredictor() on eight values in 16-bit lanes.
inline __m128i paethPredicted16(__m128i left, __m128i above, __m128i aboveLeft)
{
    // With p = left + above - aboveLeft, the distance from p to left is |above - aboveLeft| and to
    // above is |left - aboveLeft|, so p itself is not needed. The sums reach 510 either way, hence
    // the 16-bit lanes.
    const __m128i fromAbove = _mm_sub_epi16(above, aboveLeft);
    const __m128i fromLeft = _mm_sub_epi16(left, aboveLeft);
    const __m128i toLeft = absolute16(fromAbove);
    const __m128i toAbove = absolute16(fromLeft);
    const __m128i toAboveLeft = absolute16(_mm_add_epi16(fromAbove, fromLeft));
    // Strict comparisons settle ties in the format's order: left, then above, then aboveLeft. For
    // left 10, above 20, aboveLeft 15 the distances are 5, 5 and 0, so aboveLeft is taken.
    const __m128i takeAboveLeft = _mm_cmpgt_epi16(toAbove, toAboveLeft);
    const __m128i notLeft = _mm_or_si128(
        _mm_andnot_si128(takeAboveLeft, above), _mm_and_si128(takeAboveLeft, aboveLeft));
    const __m128i notLeftWins
        = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toAbove), _mm_cmpgt_epi16(toLeft, toAboveLeft));
    return _mm_or_si128(_mm_andnot_si128(notLeftWins, left), _mm_and_si128(notLeftWins, notLeft));
}

inline __m128i paethPredicted(__m128i left, __m128i above, __m128i aboveLeft)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = paethPredicted16(_mm_unpacklo_epi8(left, zero),
        _mm_unpacklo_epi8(above, zero), _mm_unpacklo_epi8(aboveLeft, zero));
    const __m128i high = paethPredicted16(_mm_unpackhi_epi8(left, zero),
        _mm_unpackhi_epi8(above, zero), _mm_unpackhi_epi8(aboveLeft, zero));
    // Each lane holds one of the input bytes, so the saturating pack changes no value.
    return _mm_packus_epi16(low, high);
}
#endif

std::size_t magnitudes(const unsigned char *bytes, std::size_t count)
{
    std::size_t sum = 0, i = 0;
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16)
        sums = addMagnitudes(sums, loadBytes(bytes + i));
    sum = total(sums);
#endif
    for (; i < count; ++i)
        sum += magnitude(bytes[i]);
    return sum;
}

// One filter: each byte less its prediction, written to out, and the
// measure of what was written. predicted(i) is the byte's prediction, for
// any i (the first pixel has no left neighbour: zero, as the format defines
// it); predictedBytes(i), where SSE2 is, the sixteen from i, for i at or
// past the first pixel.
template<typename Predicted, typename PredictedBytes>
std::size_t filtered(const unsigned char *row, std::size_t bytes, std::size_t bpp,
    unsigned char *out, Predicted predicted, PredictedBytes predictedBytes)
{
    std::size_t sum = 0, i = 0;
    // The first pixel goes byte by byte because predictedBytes() may load from i - bpp, which
    // would lie before the row's start.
    for (; i < bpp && i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(row[i] - predicted(i)));
#if defined(__SSE2__)
    __m128i sums = _mm_setzero_si128();
    // Predictions come from the unfiltered row, not from out, so sixteen bytes can be done at
    // once; out must therefore not overlap row. With 50 bytes and bpp 3, the vectors cover bytes 3
    // to 34 and the last loop the remaining 15.
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_sub_epi8(loadBytes(row + i), predictedBytes(i));
        storeBytes(out + i, v);
        sums = addMagnitudes(sums, v);
    }
    sum += total(sums);
#else
    (void)predictedBytes;
#endif
    for (; i < bytes; ++i)
        sum += magnitude(out[i] = static_cast<unsigned char>(row[i] - predicted(i)));
    return sum;
}

#if defined(__SSE2__)
#define TARVOLIX_BYTES(expression) [&](std::size_t i) { return expression; }
#else
// Without SSE2 filtered() ignores this argument, so the intrinsics in the expression are never
// compiled.
#define TARVOLIX_BYTES(expression) nullptr
#endif

std::size_t sub(const unsigned char *row, std::size_t bytes, std::size_t bpp, unsigned char *out)
{
    return filtered(
        row, bytes, bpp, out, [&](std::size_t i) { return i < bpp ? 0 : row[i - bpp]; },
        TARVOLIX_BYTES(loadBytes(row + i - bpp)));
}

std::size_t up(const unsigned char *row, const unsigned char *prior, std::size_t bytes,
    std::size_t bpp, unsigned char *out)
{
    return filtered(
        row, bytes, bpp, out, [&](std::size_t i) { return prior[i]; },
        TARVOLIX_BYTES(loadBytes(prior + i)));
}

std::size_t average(const unsigned char *row, const unsigned char *prior, std::size_t bytes,
    std::size_t bpp, unsigned char *out)
{
    // The scalar sum is done in int, so the carry of two large bytes survives the shift;
    // floorMean() gives the same result within byte lanes.
    return filtered(
        row, bytes, bpp, out,
        [&](std::size_t i) { return ((i < bpp ? 0 : row[i - bpp]) + prior[i]) >> 1; },
        TARVOLIX_BYTES(floorMean(loadBytes(row + i - bpp), loadBytes(prior + i))));
}

std::size_t paeth(const unsigned char *row, const unsigned char *prior, std::size_t bytes,
    std::size_t bpp, unsigned char *out)
{
    return filtered(
        row, bytes, bpp, out,
        [&](std::size_t i) {
            // With left and aboveLeft both zero the predictor comes out as above, so the first
            // pixel uses prior directly.
            return i < bpp ? prior[i] : paethPredictor(row[i - bpp], prior[i], prior[i - bpp]);
        },
        TARVOLIX_BYTES(paethPredicted(
            loadBytes(row + i - bpp), loadBytes(prior + i), loadBytes(prior + i - bpp))));
}

#undef TARVOLIX_BYTES

} // namespace

// Filters that look at a missing neighbour are ruled out: a single row leaves None and Sub, a
// single column None and Up, a single pixel None alone. The scratch buffer holds four candidate
// rows and a fifth that stays zero.
PngRowFilter::PngRowFilter(
    std::size_t rowBytes, std::size_t pixelBytes, bool oneRow, bool onePixelWide)
    : rowBytes(rowBytes), pixelBytes(pixelBytes),
      allowed((1u << None) | (onePixelWide ? 0 : 1u << Sub) | (oneRow ? 0 : 1u << Up)
          | (oneRow || onePixelWide ? 0 : 1u << Average | 1u << Paeth)),
      scratch(5 * rowBytes, 0)
{}

// prior is the unfiltered row above, or null for the first row. out takes rowBytes + 1 bytes, the
// filter type first; the return value is the winning sum.
std::size_t PngRowFilter::filter(
    const unsigned char *row, const unsigned char *prior, unsigned char *out)
{
    unsigned char *const candidate[] = { nullptr, scratch.data(), scratch.data() + rowBytes,
        scratch.data() + 2 * rowBytes, scratch.data() + 3 * rowBytes };
    // The format treats the row above the first as zeros, which the fifth scratch row supplies;
    // nothing may write to it.
    if (!prior)
        prior = scratch.data() + 4 * rowBytes;

    const std::size_t sums[]
        = { magnitudes(row, rowBytes), sub(row, rowBytes, pixelBytes, candidate[Sub]),
              up(row, prior, rowBytes, pixelBytes, candidate[Up]),
              average(row, prior, rowBytes, pixelBytes, candidate[Average]),
              paeth(row, prior, rowBytes, pixelBytes, candidate[Paeth]) };
    unsigned char best = None;
    std::size_t bestSum = sums[None];
    for (unsigned char type = Sub; type <= Paeth; ++type) {
        const std::size_t sum = sums[type];
        // Ties go to the lower type number. Over a zero prior Up scores the same as None and Paeth
        // the same as Sub, so neither is chosen on a first row.
        if (sum < bestSum && (allowed & (1u << type))) {
            bestSum = sum;
            best = type;
        }
    }
    out[0] = best;
    // None has no candidate buffer, so its bytes come straight from row.
    std::memcpy(out + 1, best == None ? row : candidate[best], rowBytes);
    return bestSum;
}
