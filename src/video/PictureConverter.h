#pragma once

// The conversion of a shown picture for the video window: a crop of a planar
// 4:2:2 picture scaled to an RGB32 image, full-range BT.601 as the JPEG
// pictures are. At its own size the picture is converted here, with vectors
// where the processor has AVX2; scaled, by swscale.

#include "picture/PlanarPicture.h"
#include "video/VideoLayout.h"

#include <QImage>

#include <array>
#include <cstdint>

struct SwsContext;

namespace zelk {

class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // Converts the crop (its left edge on a pixel pair) into the whole of
    // image, an RGB32 image; false when no converter can be had for the sizes.
    bool Convert(const PlanarPicture& picture, const VideoRect& crop, QImage& image);

private:
    // Scaled, by swscale.
    bool ConvertWithSws(const PlanarPicture& picture, const VideoRect& crop, QImage& image);

    SwsContext* context_ = nullptr;
    std::array<std::int32_t, 4> sizes_{}; // source and target sizes of context_
};

} // namespace zelk
