/*
 * Maps the samples of a 4:2:2 picture through one 256-entry table per plane, a line at a time, and
 * writes the planes out tightly packed. A plane whose table is the identity is only copied, or
 * left alone when it is already in place. Other lines go to an AVX-512 routine where the processor
 * supports it and to a plain loop elsewhere, with the same result.
 */
#include "picture/PictureOps.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zelk {
namespace {

void LookUpScalar(const std::uint8_t* table, const std::uint8_t* in, std::uint8_t* out,
                  std::int64_t count) {
    std::int64_t x = 0;
    for (; x + 4 <= count; x += 4) {
        out[x] = table[in[x]];
        out[x + 1] = table[in[x + 1]];
        out[x + 2] = table[in[x + 2]];
        out[x + 3] = table[in[x + 3]];
    }
    // Takes the up to three samples left over: with a count of 10, the loop above ends at 8 and
    // this one does 8 and 9.
    for (; x < count; ++x)
        out[x] = table[in[x]];
}

#if defined(__x86_64__)
// 64 lookups at a time: the table sits in four registers, two byte permutes
// cover its halves and the top bit of each index picks between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
LookUp64(const __m512i (&table)[4], __m512i index) {
    // The permute reads only the low seven bits of an index. Index 200 thus fetches entry 72 here
    // and entry 128 + 72 = 200 below, and its set top bit makes the blend take the second.
    const __m512i low = _mm512_permutex2var_epi8(table[0], index, table[1]);
    const __m512i high = _mm512_permutex2var_epi8(table[2], index, table[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// Whole vectors with plain loads and stores (masked stores are slow on some
// processors), the end of the line masked.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void LookUpVbmi(const std::uint8_t* table,
                                                                       const std::uint8_t* in,
                                                                       std::uint8_t* out,
                                                                       std::int64_t count) {
    const __m512i registers[4] = {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
                                  _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)};
    std::int64_t x = 0;
    for (; x + 64 <= count; x += 64)
        _mm512_storeu_si512(out + x, LookUp64(registers, _mm512_loadu_si512(in + x)));
    if (x < count) {
        // Between 1 and 63 samples remain here, so the shift stays below 64, where it would be
        // undefined. Six left give the mask 0x3F; bytes past the line's end are neither read nor
        // overwritten, which matters when the next line follows directly.
        const __mmask64 live = (__mmask64{1} << (count - x)) - 1;
        _mm512_mask_storeu_epi8(out + x, live,
                                LookUp64(registers, _mm512_maskz_loadu_epi8(live, in + x)));
    }
}

bool HasVbmi() {
    // The processor is asked once, on the first call; later calls read the stored answer.
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx512vbmi") &&
                                                       __builtin_cpu_supports("avx512bw"));
    return has;
}
#endif

void LookUpLine(const std::array<std::uint8_t, 256>& table, bool identity, const std::uint8_t* in,
                std::uint8_t* out, std::int64_t count) {
    if (identity) {
        // memcpy must not be given overlapping ranges, so a line already in place is skipped.
        if (out != in)
            std::memcpy(out, in, static_cast<std::size_t>(count));
        return;
    }
#if defined(__x86_64__)
    if (HasVbmi()) {
        LookUpVbmi(table.data(), in, out, count);
        return;
    }
#endif
    LookUpScalar(table.data(), in, out, count);
}

} // namespace

void ApplyFilterTables(const FilterTables& tables, const PlanarPicture& in, std::uint8_t* outY,
                       std::uint8_t* outCb, std::uint8_t* outCr) {
    const std::int64_t width = in.width;
    // Rounds down: a width of 5 gives 2 chroma samples a line, and the output chroma lines lie 2
    // bytes apart.
    const std::int64_t chromaWidth = width / 2;
    for (std::int64_t line = 0; line < in.height; ++line) {
        LookUpLine(tables.y, tables.yIdentity, in.y + line * in.yPitch, outY + line * width, width);
        LookUpLine(tables.cb, tables.cbIdentity, in.cb + line * in.chromaPitch,
                   outCb + line * chromaWidth, chromaWidth);
        LookUpLine(tables.cr, tables.crIdentity, in.cr + line * in.chromaPitch,
                   outCr + line * chromaWidth, chromaWidth);
    }
}

} // namespace zelk
