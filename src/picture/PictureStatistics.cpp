// The statistics pass of the automatic corrections. It runs on every picture
// while an automatic correction is on, so both of its passes have AVX2 forms
// where the processor has them; the plain forms serve the other processors
// and the ends of the runs.

#include "picture/PictureStatistics.h"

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

struct ChromaTally {
    std::int64_t sum = 0;
    int peak = 0; // largest |sample − 128|
};

void TallyChroma(const std::uint8_t* line, std::int64_t count, ChromaTally& tally) {
    for (std::int64_t i = 0; i < count; ++i) {
        tally.sum += line[i];
        tally.peak = std::max(tally.peak, std::abs(line[i] - 128));
    }
}

#if ZELK_X86
// The AVX2 functions end with vzeroupper themselves: GCC leaves it out of
// functions that enable AVX2 by attribute, and without it the SSE code after
// them runs at a fraction of its speed.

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
    _mm256_zeroupper();
    TallyPairs(src + 4 * k, count - k, firstDenominator + 4 * k, tally);
}

__attribute__((target("avx2"))) std::int64_t SumLanes(__m256i lanes) {
    alignas(32) std::int64_t values[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), lanes);
    return values[0] + values[1] + values[2] + values[3];
}

// The most pairs TallyBlockAvx2 takes at once: its byte counters hold up to
// 255 steps of sixteen pairs.
constexpr std::int64_t kBlockPairs = 128;

// A block of pairs (a multiple of sixteen, at most kBlockPairs) at once, when
// the running mean keeps one value m over the whole block: a sample is then at
// or above the mean exactly when it is at least m, and the block needs no
// running sum. False, with nothing tallied, when that cannot be shown from
// the block's sums.
//
// With S_k and D_k the sum and denominator after pair k of the block (whose
// samples sum to p_k), m = floor(S_0 / D_0) holds through the block while
// 0 <= f_k < D_k for f_k = S_k − m × D_k = f_0 + the sum over j = 1 … k of
// (p_j − 4m). That walk never rises by more than the sum of the samples'
// excesses over 2m, nor falls by more than the sum of their shortfalls; the
// two follow from the sum of the samples and the sum of their distances from
// 2m. The block's count and sum at or above m go to the 64-bit lanes of
// aboveCounts and aboveSums when it is taken.
__attribute__((target("avx2"))) bool TallyBlockAvx2(const std::uint8_t* src, std::int64_t count,
                                                    std::int64_t firstDenominator, LumaTally& tally,
                                                    __m256i& aboveCounts, __m256i& aboveSums) {
    const std::int64_t firstSum = tally.sum + src[0] + src[1];
    // At most 255: there are no more samples than D_0.
    const std::int64_t mean = firstSum / firstDenominator;
    const std::int64_t firstOffset = firstSum - mean * firstDenominator;
    // The distances are taken from 2m, or from 255 when 2m is beyond every sample.
    const std::int64_t reference = std::min<std::int64_t>(2 * mean, 255);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i pairBytes = _mm256_set1_epi32(0xFFFF);
    const __m256i meanBytes = _mm256_set1_epi8(static_cast<char>(mean));
    const __m256i referenceBytes = _mm256_set1_epi8(static_cast<char>(reference));
    __m256i sums = zero;
    __m256i distances = zero; // from the reference
    __m256i counts = zero;    // bytes: each step adds at most 1 to each
    __m256i atLeastSums = zero;
    for (std::int64_t k = 0; k < count; k += 16) {
        // The pairs of two groups of eight, packed into one vector of samples.
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * k));
        const __m256i second =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * k + 32));
        const __m256i samples = _mm256_packus_epi32(_mm256_and_si256(first, pairBytes),
                                                    _mm256_and_si256(second, pairBytes));
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(samples, zero));
        distances = _mm256_add_epi64(distances, _mm256_sad_epu8(samples, referenceBytes));
        const __m256i atLeast = _mm256_cmpeq_epi8(_mm256_max_epu8(samples, meanBytes), samples);
        counts = _mm256_sub_epi8(counts, atLeast);
        atLeastSums = _mm256_add_epi64(atLeastSums,
                                       _mm256_sad_epu8(_mm256_and_si256(atLeast, samples), zero));
    }
    const std::int64_t total = SumLanes(sums);
    const std::int64_t distance = SumLanes(distances) + (2 * mean - reference) * 2 * count;
    // Twice the largest rise and twice the largest fall of the walk.
    const std::int64_t rises = distance + total - 4 * mean * count;
    const std::int64_t falls = distance - total + 4 * mean * count;
    if (2 * firstOffset < falls || 2 * firstOffset + rises >= 2 * firstDenominator)
        return false;
    tally.sum += total;
    aboveCounts = _mm256_add_epi64(aboveCounts, _mm256_sad_epu8(counts, zero));
    aboveSums = _mm256_add_epi64(aboveSums, atLeastSums);
    return true;
}

// A block of pairs (a multiple of sixteen) at once where its mean holds, else
// as two halves; sixteen pairs whose mean changes go pair by pair.
__attribute__((target("avx2"))) void TallyBlocksAvx2(const std::uint8_t* src, std::int64_t count,
                                                     std::int64_t firstDenominator,
                                                     LumaTally& tally, __m256i& aboveCounts,
                                                     __m256i& aboveSums) {
    if (TallyBlockAvx2(src, count, firstDenominator, tally, aboveCounts, aboveSums))
        return;
    if (count <= 16) {
        TallyPairsAvx2(src, count, 4 * count, firstDenominator, tally);
        return;
    }
    const std::int64_t half = count / 32 * 16;
    TallyBlocksAvx2(src, half, firstDenominator, tally, aboveCounts, aboveSums);
    TallyBlocksAvx2(src + 4 * half, count - half, firstDenominator + 4 * half, tally, aboveCounts,
                    aboveSums);
}

// A run of pairs (as TallyPairs takes them; readable: the bytes that may be
// loaded from src) block by block.
__attribute__((target("avx2"))) void TallyRunAvx2(const std::uint8_t* src, std::int64_t count,
                                                  std::int64_t readable,
                                                  std::int64_t firstDenominator, LumaTally& tally) {
    __m256i aboveCounts = _mm256_setzero_si256();
    __m256i aboveSums = _mm256_setzero_si256();
    std::int64_t k = 0;
    for (;;) {
        const std::int64_t block =
            std::min({kBlockPairs, (count - k) / 16 * 16, (readable - 4 * k) / 64 * 16});
        if (block <= 0)
            break;
        TallyBlocksAvx2(src + 4 * k, block, firstDenominator + 4 * k, tally, aboveCounts,
                        aboveSums);
        k += block;
    }
    tally.aboveCount += SumLanes(aboveCounts);
    tally.aboveSum += SumLanes(aboveSums);
    TallyPairsAvx2(src + 4 * k, count - k, readable - 4 * k, firstDenominator + 4 * k, tally);
}

// The chroma samples of height lines of count samples, pitch bytes apart.
__attribute__((target("avx2"))) void TallyChromaAvx2(const std::uint8_t* plane, std::int64_t pitch,
                                                     std::int64_t count, std::int64_t height,
                                                     ChromaTally& tally) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i middle = _mm256_set1_epi8(static_cast<char>(128));
    __m256i sums = zero;
    __m256i peaks = zero;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* line = plane + y * pitch;
        std::int64_t i = 0;
        for (; i + 32 <= count; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i));
            sums = _mm256_add_epi64(sums, _mm256_sad_epu8(v, zero));
            // |v − 128| as an unsigned byte: the signed form's absolute value.
            peaks = _mm256_max_epu8(peaks, _mm256_abs_epi8(_mm256_xor_si256(v, middle)));
        }
        TallyChroma(line + i, count - i, tally);
    }
    alignas(32) std::uint8_t bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), peaks);
    tally.peak = std::max(tally.peak, static_cast<int>(*std::max_element(bytes, bytes + 32)));
    tally.sum += SumLanes(sums);
    _mm256_zeroupper();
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
        TallyRunAvx2(src, count, readable, firstDenominator, tally);
        return;
    }
#endif
    (void)readable;
    TallyPairs(src, count, firstDenominator, tally);
}

ChromaTally TallyChromaPlane(const std::uint8_t* plane, std::int64_t pitch, std::int64_t count,
                             std::int64_t height) {
    ChromaTally tally;
#if ZELK_X86
    if (HasAvx2()) {
        TallyChromaAvx2(plane, pitch, count, height, tally);
        return tally;
    }
#endif
    for (std::int64_t y = 0; y < height; ++y)
        TallyChroma(plane + y * pitch, count, tally);
    return tally;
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

    const ChromaTally cb = TallyChromaPlane(picture.cb, picture.chromaPitch, pairs, height);
    const ChromaTally cr = TallyChromaPlane(picture.cr, picture.chromaPitch, pairs, height);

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
