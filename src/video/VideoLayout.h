#pragma once

// Where the picture goes in the video window: the zoom factor of a zoom
// position, the source and destination rectangles of a zoomed picture, and
// which part of the picture a renderer has to convert to fill what is
// visible of the destination.

#include <cstdint>

namespace zelk {

// A rectangle with exclusive right and bottom edges, as the window system
// gives them.
struct VideoRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const VideoRect&) const = default;
};

struct VideoLayout {
    VideoRect source;      // part of the native picture
    VideoRect destination; // in window coordinates; may reach outside the window
};

inline constexpr int kZoomPositionMin = 0;
inline constexpr int kZoomPositionMax = 100;
inline constexpr int kZoomPositionNeutral = 50;

// 0 gives 1/6, 50 gives 1 and 100 gives 6: finer steps below 50, where the
// picture shrinks, than above.
double ZoomForPosition(int position);

// The zoom position after a mouse wheel turn of delta (120 per notch): two
// positions per notch, within the zoom range.
int WheelZoomPosition(int position, int wheelDelta);

// The picture of width × height zoomed by zoom, in a client area of
// clientWidth × clientHeight: centred whole while it is narrower or lower than
// the window, otherwise its centred part that fills the window.
VideoLayout ComputeVideoLayout(std::int32_t width, std::int32_t height, double zoom,
                               std::int32_t clientWidth, std::int32_t clientHeight);

// What a renderer converts for one layout: the crop of the picture (its left
// edge on a pixel pair, as packed 4:2:2 needs), the image size it is scaled
// to and where that image lies in the window, and the part of the window
// that the picture covers. The image may reach a little past the visible
// part (the crop is widened to whole pixels), so painting clips to visible.
struct ConversionPlan {
    VideoRect crop;    // in picture pixels
    VideoRect image;   // in window coordinates; its size is the scaled size
    VideoRect visible; // in window coordinates, inside the window
    bool IsEmpty() const { return crop.IsEmpty() || image.IsEmpty() || visible.IsEmpty(); }
};

// The source rectangle is fitted into the destination keeping its aspect
// ratio (letterboxed), then only the part inside the client area is planned.
ConversionPlan PlanConversion(std::int32_t width, std::int32_t height, const VideoLayout& layout,
                              std::int32_t clientWidth, std::int32_t clientHeight);

} // namespace zelk
