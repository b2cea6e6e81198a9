#include "video/PictureConverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zelk {
namespace {

// swscale's vector conversion without scaling works in groups of eight
// pixels and leaves the last few columns of a line of other widths alone
// when the image lines have no padding: those are converted here.
constexpr std::int32_t kGroupWidth = 8;

std::uint8_t ClampToByte(std::int32_t value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Columns from .. crop width of the crop into the same columns of image,
// full-range BT.601 in 16-bit fixed point.
void ConvertColumns(const PlanarPicture& picture, const VideoRect& crop, std::int32_t from,
                    QImage& image) {
    constexpr std::int32_t kRound = 1 << 15;
    for (std::int32_t row = 0; row < crop.Height(); ++row) {
        const std::int64_t line = crop.top + row;
        const std::uint8_t* y = picture.y + line * picture.yPitch + crop.left;
        const std::uint8_t* cb = picture.cb + line * picture.chromaPitch + crop.left / 2;
        const std::uint8_t* cr = picture.cr + line * picture.chromaPitch + crop.left / 2;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (std::int32_t x = from; x < crop.Width(); ++x) {
            const std::int32_t luma = std::int32_t{y[x]} << 16;
            const std::int32_t u = cb[x / 2] - 128;
            const std::int32_t v = cr[x / 2] - 128;
            out[x] = qRgb(ClampToByte((luma + 91881 * v + kRound) >> 16),
                          ClampToByte((luma - 22554 * u - 46802 * v + kRound) >> 16),
                          ClampToByte((luma + 116130 * u + kRound) >> 16));
        }
    }
}

} // namespace

PictureConverter::~PictureConverter() {
    sws_freeContext(context_);
}

bool PictureConverter::Convert(const PlanarPicture& picture, const VideoRect& crop, QImage& image) {
    const bool scaled = crop.Width() != image.width() || crop.Height() != image.height();
    const std::int32_t swsWidth = scaled ? crop.Width() : crop.Width() / kGroupWidth * kGroupWidth;
    if (swsWidth > 0 && !ConvertWithSws(picture, crop, swsWidth, image))
        return false;
    if (!scaled)
        ConvertColumns(picture, crop, swsWidth, image);
    return true;
}

bool PictureConverter::ConvertWithSws(const PlanarPicture& picture, const VideoRect& crop,
                                      std::int32_t width, QImage& image) {
    const std::array<std::int32_t, 4> sizes{
        width, crop.Height(), crop.Width() == width ? image.width() : width, image.height()};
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
