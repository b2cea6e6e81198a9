#include "video/PictureConverter.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zelk {
namespace {

// Full-range BT.601 in 16-bit fixed point: each chroma difference, times 64,
// is multiplied by its coefficient times 512 and rounded off 15 bits (what
// one vector multiply-high with rounding does), so the vector and the plain
// code give the same bytes.
constexpr std::int16_t kCrToR = 718; // 1.402
constexpr std::int16_t kCbToG = 176; // 0.344136
constexpr std::int16_t kCrToG = 366; // 0.714136
constexpr std::int16_t kCbToB = 907; // 1.772
constexpr int kChromaShift = 6;

std::int32_t Scaled(std::int32_t difference, std::int32_t coefficient) {
    return (difference * (1 << kChromaShift) * coefficient + (1 << 14)) >> 15;
}

std::uint8_t ClampToByte(std::int32_t value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Pixels from .. count of one line (from even) into out.
void ConvertLine(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                 std::int32_t from, std::int32_t count, QRgb* out) {
    for (std::int32_t x = from; x < count; ++x) {
        const std::int32_t luma = y[x];
        const std::int32_t u = cb[x / 2] - 128;
        const std::int32_t v = cr[x / 2] - 128;
        out[x] = qRgb(ClampToByte(luma + Scaled(v, kCrToR)),
                      ClampToByte(luma - Scaled(u, kCbToG) - Scaled(v, kCrToG)),
                      ClampToByte(luma + Scaled(u, kCbToB)));
    }
}

#if defined(__x86_64__)
// Eight chroma samples, each for two pixels, minus 128, times 64.
__attribute__((target("avx2"))) inline __m256i ChromaPairs(const std::uint8_t* samples) {
    const __m128i wide =
        _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
    const __m256i pairs =
        _mm256_set_m128i(_mm_unpackhi_epi16(wide, wide), _mm_unpacklo_epi16(wide, wide));
    return _mm256_slli_epi16(_mm256_sub_epi16(pairs, _mm256_set1_epi16(128)), kChromaShift);
}

// Sixteen pixels at a time; returns how many pixels it converted.
__attribute__((target("avx2"))) std::int32_t ConvertLineAvx2(const std::uint8_t* y,
                                                             const std::uint8_t* cb,
                                                             const std::uint8_t* cr,
                                                             std::int32_t count, QRgb* out) {
    const __m256i crToR = _mm256_set1_epi16(kCrToR);
    const __m256i cbToG = _mm256_set1_epi16(kCbToG);
    const __m256i crToG = _mm256_set1_epi16(kCrToG);
    const __m256i cbToB = _mm256_set1_epi16(kCbToB);
    const __m256i opaque = _mm256_set1_epi16(255);
    // Within each 128-bit lane: the first eight bytes interleaved with the next eight.
    const __m256i interleave =
        _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2, 10, 3,
                         11, 4, 12, 5, 13, 6, 14, 7, 15);
    std::int32_t x = 0;
    for (; x + 16 <= count; x += 16) {
        const __m256i luma =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)));
        const __m256i u = ChromaPairs(cb + x / 2);
        const __m256i v = ChromaPairs(cr + x / 2);
        const __m256i r = _mm256_add_epi16(luma, _mm256_mulhrs_epi16(v, crToR));
        const __m256i g = _mm256_sub_epi16(_mm256_sub_epi16(luma, _mm256_mulhrs_epi16(u, cbToG)),
                                           _mm256_mulhrs_epi16(v, crToG));
        const __m256i b = _mm256_add_epi16(luma, _mm256_mulhrs_epi16(u, cbToB));
        // Per lane: B G B G … and R A R A …, then B G R A pixels.
        const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(b, g), interleave);
        const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(r, opaque), interleave);
        const __m256i low = _mm256_unpacklo_epi16(bg, ra);  // pixels 0-3 | 8-11
        const __m256i high = _mm256_unpackhi_epi16(bg, ra); // pixels 4-7 | 12-15
        auto* to = reinterpret_cast<__m256i*>(out + x);
        _mm256_storeu_si256(to, _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(low, high, 0x31));
    }
    return x;
}

bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
#endif

} // namespace

PictureConverter::~PictureConverter() {
    sws_freeContext(context_);
}

bool PictureConverter::Convert(const PlanarPicture& picture, const VideoRect& crop, QImage& image) {
    // At its own size the picture is converted here: there is nothing to
    // scale, and swscale's unscaled conversion leaves the last columns of a
    // line alone unless its width is a multiple of eight.
    if (crop.Width() != image.width() || crop.Height() != image.height())
        return ConvertWithSws(picture, crop, image);
#if defined(__x86_64__)
    const bool vector = HasAvx2();
#endif
    for (std::int32_t row = 0; row < crop.Height(); ++row) {
        const std::int64_t line = crop.top + row;
        const std::uint8_t* y = picture.y + line * picture.yPitch + crop.left;
        const std::uint8_t* cb = picture.cb + line * picture.chromaPitch + crop.left / 2;
        const std::uint8_t* cr = picture.cr + line * picture.chromaPitch + crop.left / 2;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        std::int32_t done = 0;
#if defined(__x86_64__)
        if (vector)
            done = ConvertLineAvx2(y, cb, cr, crop.Width(), out);
#endif
        ConvertLine(y, cb, cr, done, crop.Width(), out);
    }
    return true;
}

bool PictureConverter::ConvertWithSws(const PlanarPicture& picture, const VideoRect& crop,
                                      QImage& image) {
    const std::array<std::int32_t, 4> sizes{crop.Width(), crop.Height(), image.width(),
                                            image.height()};
    if (context_ == nullptr || sizes != sizes_) {
        sws_freeContext(context_);
        context_ = sws_getContext(sizes[0], sizes[1], AV_PIX_FMT_YUV422P, sizes[2], sizes[3],
                                  AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (context_ == nullptr)
            return false;
        // The pictures come from JPEG: full-range BT.601.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(context_, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        sizes_ = sizes;
    }
    const std::int64_t top = crop.top;
    const std::array<const std::uint8_t*, 4> source{
        picture.y + top * picture.yPitch + crop.left,
        picture.cb + top * picture.chromaPitch + crop.left / 2,
        picture.cr + top * picture.chromaPitch + crop.left / 2, nullptr};
    const std::array<int, 4> sourcePitch{picture.yPitch, picture.chromaPitch, picture.chromaPitch,
                                         0};
    // bits() of an image no one else holds does not copy it.
    const std::array<std::uint8_t*, 4> target{image.bits(), nullptr, nullptr, nullptr};
    const std::array<int, 4> targetPitch{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    return sws_scale(context_, source.data(), sourcePitch.data(), 0, crop.Height(), target.data(),
                     targetPitch.data()) > 0;
}

} // namespace zelk
