// The statistics pass of the automatic corrections. It runs on every picture
// while an automatic correction is on, so its two loops have vector forms:
// the luma pass on AVX2 where the processor has it, the chroma pass on SSE2.

#include "video/PictureStatistics.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#define ZELK_X86 1
#endif

namespace zelk {
namespace {

// The luma samples so far: their sum, and those at or above the running mean.
//
// The running mean m = floor(S / D) is compared without dividing: a sample s
// is at or above it exactly when (s + 1) × D > S (for S >= 0, D > 0). Every
// term fits 32 bits: S <= 255 × 4 Mi samples and (s + 1) × D <= 256 × (4 Mi + 2P).
struct LumaTally {
    std::int64_t sum = 0;
    std::int64_t aboveCount = 0;
    std::int64_t aboveSum = 0;
};

// Pairs k = 0 … count − 1 at src[4k] and src[4k + 1], each compared with the
// mean after adding both, over the denominator firstDenominator + 4k.
void TallyPairs(const std::uint8_t* src, std::int64_t count, std::int64_t firstDenominator,
                LumaTally& tally) {
    std::int64_t sum = tally.sum;
    std::int64_t aboveCount = 0;
    std::int64_t aboveSum = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t s1 = src[4 * k];
        const std::int64_t s2 = src[4 * k + 1];
        const std::int64_t denominator = firstDenominator + 4 * k;
        sum += s1 + s2;
        const bool above1 = (s1 + 1) * denominator > sum;
        const bool above2 = (s2 + 1) * denominator > sum;
        aboveCount += above1 + above2;
        aboveSum += (above1 ? s1 : 0) + (above2 ? s2 : 0);
    }
    tally.sum = sum;
    tally.aboveCount += aboveCount;
    tally.aboveSum += aboveSum;
}

#if ZELK_X86
// Eight pairs at a time: the running sum is a prefix sum across the lanes.
// readable: bytes that may be loaded from src (whole groups of four).
__attribute__((target("avx2"))) void TallyPairsAvx2(const std::uint8_t* src, std::int64_t count,
                                                    std::int64_t readable,
                                                    std::int64_t firstDenominator,
                                                    LumaTally& tally) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i steps = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i lastLane = _mm256_set1_epi32(7);
    const __m256i fourthLane = _mm256_set1_epi32(3);
    __m256i carry = _mm256_set1_epi32(static_cast<std::int32_t>(tally.sum));
    __m256i aboveCount = _mm256_setzero_si256();
    __m256i aboveSum = _mm256_setzero_si256();
    std::int64_t k = 0;
    for (; k + 8 <= count && 4 * k + 32 <= readable; k += 8) {
        const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * k));
        const __m256i s1 = _mm256_and_si256(group, lowByte);
        const __m256i s2 = _mm256_and_si256(_mm256_srli_epi32(group, 8), lowByte);
        __m256i prefix = _mm256_add_epi32(s1, s2);
        prefix = _mm256_add_epi32(prefix, _mm256_slli_si256(prefix, 4));
        prefix = _mm256_add_epi32(prefix, _mm256_slli_si256(prefix, 8));
        const __m256i lowHalf = _mm256_blend_epi32(
            _mm256_setzero_si256(), _mm256_permutevar8x32_epi32(prefix, fourthLane), 0xF0);
        const __m256i sum = _mm256_add_epi32(carry, _mm256_add_epi32(prefix, lowHalf));
        carry = _mm256_permutevar8x32_epi32(sum, lastLane);
        const __m256i denominator = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<std::int32_t>(firstDenominator + 4 * k)), steps);
        const __m256i above1 =
            _mm256_cmpgt_epi32(_mm256_mullo_epi32(_mm256_add_epi32(s1, one), denominator), sum);
        const __m256i above2 =
            _mm256_cmpgt_epi32(_mm256_mullo_epi32(_mm256_add_epi32(s2, one), denominator), sum);
        aboveCount = _mm256_sub_epi32(_mm256_sub_epi32(aboveCount, above1), above2);
        aboveSum = _mm256_add_epi32(
            aboveSum, _mm256_add_epi32(_mm256_and_si256(above1, s1), _mm256_and_si256(above2, s2)));
    }
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), aboveCount);
    for (std::int32_t lane : lanes)
        tally.aboveCount += lane;
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), aboveSum);
    for (std::int32_t lane : lanes)
        tally.aboveSum += lane;
    tally.sum = _mm256_cvtsi256_si32(carry);
    TallyPairs(src + 4 * k, count - k, firstDenominator + 4 * k, tally);
}

bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

void TallyRun(const std::uint8_t* src, std::int64_t count, std::int64_t readable,
              std::int64_t firstDenominator, LumaTally& tally) {
#if ZELK_X86
    if (HasAvx2()) {
        TallyPairsAvx2(src, count, readable, firstDenominator, tally);
        return;
    }
#endif
    (void)readable;
    TallyPairs(src, count, firstDenominator, tally);
}

struct ChromaTally {
    std::int64_t sum = 0;
    int peak = 0; // largest |sample − 128|
};

void TallyChromaLine(const std::uint8_t* line, std::int64_t count, ChromaTally& tally) {
    std::int64_t i = 0;
#if ZELK_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i middle = _mm_set1_epi8(static_cast<char>(128));
    __m128i sums = zero;
    __m128i peaks = zero;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, zero));
        peaks = _mm_max_epu8(peaks, _mm_sub_epi8(_mm_max_epu8(v, middle), _mm_min_epu8(v, middle)));
    }
    alignas(16) std::uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), peaks);
    tally.peak = std::max(tally.peak, static_cast<int>(*std::max_element(bytes, bytes + 16)));
    alignas(16) std::int64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
    tally.sum += halves[0] + halves[1];
#endif
    for (; i < count; ++i) {
        tally.sum += line[i];
        tally.peak = std::max(tally.peak, std::abs(line[i] - 128));
    }
}

} // namespace

PictureStatistics GatherStatistics(const PlanarPicture& picture) {
    const std::int64_t pitch = picture.width; // P
    const std::int64_t pairs = pitch >> 1;    // n
    const std::int64_t height = picture.height;

    LumaTally luma;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* line = picture.y + y * picture.yPitch;
        // The pass over the last line reaches one line beyond the picture: it
        // reads the last line again there, as if the plane had a spare copy.
        const std::uint8_t* next = y + 1 < height ? line + picture.yPitch : line;
        const std::int64_t base = 2 + y * pitch;
        // Column c = 4i runs over two lines: line y while c + 1 < P, then
        // possibly one pair across the line end, then line y + 1 at c − P.
        const std::int64_t first = std::min(pairs, (pitch + 2) / 4);
        TallyRun(line, first, pitch, base, luma);
        std::int64_t i = first;
        if (i < pairs && 4 * i < pitch) { // the pair across the line end
            const std::uint8_t pair[2] = {line[4 * i], next[0]};
            TallyPairs(pair, 1, base + 4 * i, luma);
            ++i;
        }
        if (i < pairs)
            TallyRun(next + (4 * i - pitch), pairs - i, pitch - (4 * i - pitch), base + 4 * i,
                     luma);
    }

    ChromaTally cb;
    ChromaTally cr;
    for (std::int64_t y = 0; y < height; ++y) {
        TallyChromaLine(picture.cb + y * picture.chromaPitch, pairs, cb);
        TallyChromaLine(picture.cr + y * picture.chromaPitch, pairs, cr);
    }

    // Both counts start at 1, so neither mean divides by zero.
    const std::int64_t samples = 2 * pairs * height;
    const std::int64_t belowCount = 1 + samples - luma.aboveCount;
    const std::int64_t aboveCount = 1 + luma.aboveCount;
    PictureStatistics statistics;
    statistics.below = static_cast<std::int32_t>((luma.sum - luma.aboveSum) / belowCount);
    statistics.above = static_cast<std::int32_t>(luma.aboveSum / aboveCount);
    statistics.cbPeak = cb.peak;
    statistics.crPeak = cr.peak;
    statistics.meanY = static_cast<std::int32_t>(luma.sum / pitch / height);
    statistics.meanCb = static_cast<std::int32_t>(2 * cb.sum / pitch / height);
    statistics.meanCr = static_cast<std::int32_t>(2 * cr.sum / pitch / height);
    return statistics;
}

} // namespace zelk
