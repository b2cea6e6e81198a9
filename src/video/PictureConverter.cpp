#include "video/PictureConverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zelk {

PictureConverter::~PictureConverter() {
    sws_freeContext(context_);
}

bool PictureConverter::Convert(const PlanarPicture& picture, const VideoRect& crop,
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
    const std::array<int, 4> sourcePitch{picture.yPitch, picture.chromaPitch,
                                         picture.chromaPitch, 0};
    // bits() of an image no one else holds does not copy it.
    const std::array<std::uint8_t*, 4> target{image.bits(), nullptr, nullptr, nullptr};
    const std::array<int, 4> targetPitch{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    return sws_scale(context_, source.data(), sourcePitch.data(), 0, crop.Height(), target.data(),
                     targetPitch.data()) > 0;
}

} // namespace zelk
