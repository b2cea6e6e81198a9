#include "video/VideoLayout.h"

#include <algorithm>
#include <cmath>

namespace zelk {
namespace {

// Conversion toward zero, kept inside the int32 range so that no window
// size or zoom can make it undefined.
std::int32_t Trunc(double value) {
    return static_cast<std::int32_t>(std::clamp(value, -1e9, 1e9));
}

std::int32_t Round(double value) {
    return Trunc(std::round(value));
}

} // namespace

double ZoomForPosition(int position) {
    return (position - 50.0) / (position < 50 ? 60 : 10) + 1;
}

int WheelZoomPosition(int position, int wheelDelta) {
    return std::clamp(position + (2 * wheelDelta) / 120, kZoomPositionMin, kZoomPositionMax);
}

VideoLayout ComputeVideoLayout(std::int32_t width, std::int32_t height, double zoom,
                               std::int32_t clientWidth, std::int32_t clientHeight) {
    const double w = width;
    const double h = height;
    const double cw = clientWidth;
    const double ch = clientHeight;
    VideoLayout layout;
    if (w * zoom < cw || h * zoom < ch) {
        // The whole picture, centred; where it is larger than the window it
        // starts before the window's edge and the window clips it.
        layout.source = {0, 0, width, height};
        const std::int32_t left = Trunc((cw - w * zoom) * 0.5);
        const std::int32_t top = Trunc((ch - h * zoom) * 0.5);
        layout.destination = {left, top, Trunc(w * zoom + left), Trunc(h * zoom + top)};
    } else {
        // The centred part of the picture that fills the whole window.
        const std::int32_t left = Trunc((w - cw / zoom) * 0.5);
        const std::int32_t top = Trunc((h - ch / zoom) * 0.5);
        layout.source = {left, top, Trunc(cw / zoom + left), Trunc(ch / zoom + top)};
        layout.destination = {0, 0, clientWidth, clientHeight};
    }
    return layout;
}

ConversionPlan PlanConversion(std::int32_t width, std::int32_t height, const VideoLayout& layout,
                              std::int32_t clientWidth, std::int32_t clientHeight) {
    const VideoRect source{
        std::clamp(layout.source.left, 0, width), std::clamp(layout.source.top, 0, height),
        std::clamp(layout.source.right, 0, width), std::clamp(layout.source.bottom, 0, height)};
    const VideoRect& destination = layout.destination;
    if (source.IsEmpty() || destination.IsEmpty() || clientWidth <= 0 || clientHeight <= 0)
        return {};

    // Letterbox: the source keeps its shape inside the destination.
    const double sw = source.Width();
    const double sh = source.Height();
    double dx = destination.left;
    double dy = destination.top;
    double dw = destination.Width();
    double dh = destination.Height();
    if (dw * sh > dh * sw) {
        const double fitted = dh * sw / sh;
        dx += (dw - fitted) / 2;
        dw = fitted;
    } else if (dw * sh < dh * sw) {
        const double fitted = dw * sh / sw;
        dy += (dh - fitted) / 2;
        dh = fitted;
    }
    const double scaleX = dw / sw;
    const double scaleY = dh / sh;

    // Only what the window shows of it.
    const double vx0 = std::max(dx, 0.0);
    const double vy0 = std::max(dy, 0.0);
    const double vx1 = std::min(dx + dw, static_cast<double>(clientWidth));
    const double vy1 = std::min(dy + dh, static_cast<double>(clientHeight));
    ConversionPlan plan;
    plan.visible = {Round(vx0), Round(vy0), Round(vx1), Round(vy1)};
    if (plan.visible.IsEmpty())
        return {};

    // The picture under the visible part, widened to whole pixels and to a
    // pixel pair on the left.
    const std::int32_t pairedWidth = width & ~1;
    const double px0 = source.left + (vx0 - dx) / scaleX;
    const double px1 = source.left + (vx1 - dx) / scaleX;
    const double py0 = source.top + (vy0 - dy) / scaleY;
    const double py1 = source.top + (vy1 - dy) / scaleY;
    plan.crop.left = std::clamp(Trunc(std::floor(px0 / 2)) * 2, 0, pairedWidth);
    plan.crop.right = std::clamp(Trunc(std::ceil(px1 / 2)) * 2, 0, pairedWidth);
    plan.crop.top = std::clamp(Trunc(std::floor(py0)), 0, height);
    plan.crop.bottom = std::clamp(Trunc(std::ceil(py1)), 0, height);
    if (plan.crop.IsEmpty())
        return {};

    plan.image = {Round(dx + (plan.crop.left - source.left) * scaleX),
                  Round(dy + (plan.crop.top - source.top) * scaleY),
                  Round(dx + (plan.crop.right - source.left) * scaleX),
                  Round(dy + (plan.crop.bottom - source.top) * scaleY)};
    if (plan.image.IsEmpty())
        return {};
    return plan;
}

} // namespace zelk
