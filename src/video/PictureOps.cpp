/*
 * Runs the planes of a 4:2:2 picture through one 256-entry table each, and interleaves such planes
 * into YUY2 lines. The filter step reads lines at the picture's own pitches but writes them
 * without gaps, which is the layout the packing step takes as input. Neither step keeps state or
 * allocates, so the caller provides output buffers large enough.
 */
#include "video/PictureOps.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelk {
namespace {

void LookUpLine(const std::array<std::uint8_t, 256>& table, bool identity,
                const std::uint8_t* in, std::uint8_t* out, std::int64_t count) {
    if (identity) {
        std::memcpy(out, in, static_cast<std::size_t>(count));
        return;
    }
    const std::uint8_t* t = table.data();
    std::int64_t x = 0;
    // Four samples a turn while four remain; with a count of 10 this covers 0 to 7 and the loop
    // below does 8 and 9.
    for (; x + 4 <= count; x += 4) {
        out[x] = t[in[x]];
        out[x + 1] = t[in[x + 1]];
        out[x + 2] = t[in[x + 2]];
        out[x + 3] = t[in[x + 3]];
    }
    for (; x < count; ++x)
        out[x] = t[in[x]];
}

} // namespace

void ApplyFilterTables(const FilterTables& tables, const PlanarPicture& in, std::uint8_t* outY,
                       std::uint8_t* outCb, std::uint8_t* outCr) {
    const std::int64_t width = in.width;
    // Rounds down: a width of 5 gives two chroma samples a line, while all five luma samples are
    // still looked up.
    const std::int64_t chromaWidth = width / 2;
    for (std::int64_t line = 0; line < in.height; ++line) {
        LookUpLine(tables.y, tables.yIdentity, in.y + line * in.yPitch, outY + line * width, width);
        LookUpLine(tables.cb, tables.cbIdentity, in.cb + line * in.chromaPitch,
                   outCb + line * chromaWidth, chromaWidth);
        LookUpLine(tables.cr, tables.crIdentity, in.cr + line * in.chromaPitch,
                   outCr + line * chromaWidth, chromaWidth);
    }
}

void PackYuy2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
              std::int32_t width, std::int32_t height, std::uint8_t* out, std::int64_t outPitch) {
    const std::int64_t pairs = width / 2;
    for (std::int64_t line = 0; line < height; ++line) {
        const std::uint8_t* lineY = y + line * width;
        const std::uint8_t* lineCb = cb + line * pairs;
        const std::uint8_t* lineCr = cr + line * pairs;
        std::uint8_t* lineOut = out + line * outPitch;
        std::int64_t i = 0;
#if defined(__SSE2__)
        // A turn reads 16 luma and 8 samples of each chroma plane and writes 32 bytes. The bound
        // keeps these within the line: 11 pairs take one turn, leaving pairs 8 to 10 to the plain
        // loop.
        for (; i + 8 <= pairs; i += 8) {
            const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lineY + 2 * i));
            const __m128i blue = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lineCb + i));
            const __m128i red = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lineCr + i));
            const __m128i chroma = _mm_unpacklo_epi8(blue, red); // Cb0 Cr0 Cb1 Cr1 …
            // Luma falls on the even bytes and chroma on the odd: the low half gives pairs 0 to 3
            // as Y0 Cb0 Y1 Cr0 and so on, the high half pairs 4 to 7.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lineOut + 4 * i),
                             _mm_unpacklo_epi8(luma, chroma));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lineOut + 4 * i + 16),
                             _mm_unpackhi_epi8(luma, chroma));
        }
#endif
        for (; i < pairs; ++i) {
            lineOut[4 * i] = lineY[2 * i];
            lineOut[4 * i + 1] = lineCb[i];
            lineOut[4 * i + 2] = lineY[2 * i + 1];
            lineOut[4 * i + 3] = lineCr[i];
        }
    }
}

} // namespace zelk
