#include "VideoScene.h"

#include "common/PictureStamp.h"

#include <algorithm>
#include <cmath>

namespace zelk::sim {
namespace {

struct Colour {
    std::uint8_t y;
    std::uint8_t cb;
    std::uint8_t cr;
};

std::uint8_t ToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

// Full-range BT.601, as JPEG uses it.
Colour FromRgb(double r, double g, double b) {
    return {ToByte(0.299 * r + 0.587 * g + 0.114 * b),
            ToByte(128 - 0.168736 * r - 0.331264 * g + 0.5 * b),
            ToByte(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)};
}

// A saturated colour around the hue circle, position 0..1.
Colour Hue(double position) {
    // The offsets of 2.0944 are a third of a circle. Position 0 gives red at 255 with green and
    // blue near 64.
    const double angle = position * 2 * M_PI;
    return FromRgb(127.5 + 127.5 * std::cos(angle), 127.5 + 127.5 * std::cos(angle - 2.0944),
                   127.5 + 127.5 * std::cos(angle + 2.0944));
}

// Seven-segment digits: bits a..g from the top clockwise, g the middle.
constexpr std::uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

} // namespace

// The cast comes before the multiplication by height, so the product is computed in size_t. At 640
// x 480 luma takes 307,200 bytes and each chroma plane 153,600.
VideoScene::VideoScene(int width, int height)
    : width_(width), height_(height), y_(static_cast<std::size_t>(width) * height),
      cb_(static_cast<std::size_t>(width / 2) * height),
      cr_(static_cast<std::size_t>(width / 2) * height) {}

void VideoScene::Fill(int left, int top, int right, int bottom, std::uint8_t luma, std::uint8_t cb,
                      std::uint8_t cr) {
    // One chroma sample covers two pixels, so left is rounded down to an even column to start both
    // planes together. A span of 5 to 9 fills luma columns 4 to 8 and chroma columns 2 to 4.
    left = std::max(left & ~1, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    for (int row = top; row < bottom; ++row) {
        for (int x = left; x < right; ++x)
            y_[static_cast<std::size_t>(row) * width_ + x] = luma;
        // An odd right edge is rounded up so that its last pixel gets the colour too. With an even
        // width this stays inside the chroma row.
        for (int x = left / 2; x < (right + 1) / 2; ++x) {
            cb_[static_cast<std::size_t>(row) * (width_ / 2) + x] = cb;
            cr_[static_cast<std::size_t>(row) * (width_ / 2) + x] = cr;
        }
    }
}

void VideoScene::Render(std::int64_t frameNumber) {
    const int chromaWidth = width_ / 2;
    // Colour bands drifting to the right, darker towards the sea floor.
    std::vector<Colour> band(static_cast<std::size_t>(chromaWidth));
    // The hue circle runs twice across the picture. Each frame shifts it by 0.004, so the bands
    // repeat after 250 frames.
    for (int x = 0; x < chromaWidth; ++x)
        band[static_cast<std::size_t>(x)] =
            Hue(std::fmod(2.0 * x / chromaWidth + frameNumber * 0.004, 1.0));
    for (int row = 0; row < height_; ++row) {
        const double shade = 1.0 - 0.6 * row / height_;
        std::uint8_t* lineY = &y_[static_cast<std::size_t>(row) * width_];
        std::uint8_t* lineCb = &cb_[static_cast<std::size_t>(row) * chromaWidth];
        std::uint8_t* lineCr = &cr_[static_cast<std::size_t>(row) * chromaWidth];
        for (int x = 0; x < chromaWidth; ++x) {
            const Colour& c = band[static_cast<std::size_t>(x)];
            // Only luma is scaled by the shade, from 1.0 at the top to nearly 0.4 at the bottom;
            // both pixels of a pair share one chroma sample.
            lineY[2 * x] = lineY[2 * x + 1] = static_cast<std::uint8_t>(c.y * shade);
            lineCb[x] = c.cb;
            lineCr[x] = c.cr;
        }
    }
    // A disc bouncing between the walls.
    const int radius = std::max(4, height_ / 8);
    // A triangle wave: with a span of 100, t = 70 gives 70, 130 gives 70 again and 200 gives 0. A
    // picture no larger than the disc has no room to move, and the early return also avoids a
    // modulo by zero.
    const auto bounce = [](std::int64_t t, int span) {
        if (span <= 0)
            return 0;
        const std::int64_t p = t % (2 * span);
        return static_cast<int>(p < span ? p : 2 * span - p);
    };
    DrawDisc(radius + bounce(frameNumber * 7, width_ - 2 * radius),
             radius + bounce(frameNumber * 5, height_ - 2 * radius), radius);
    DrawCounter(frameNumber);
}

void VideoScene::Stamp(std::uint64_t value) {
    const StampArea area = StampAreaOf(width_, height_);
    Fill(area.left, area.top, area.left + area.Width(), area.top + area.Height(), 0, 128, 128);
    DrawStamp(value, y_.data(), width_, width_, height_);
}

void VideoScene::DrawDisc(int centreX, int centreY, int radius) {
    const Colour orange = FromRgb(255, 140, 0);
    for (int row = centreY - radius; row < centreY + radius; ++row) {
        const int dy = row - centreY;
        // Half the chord at this row, by Pythagoras: radius 60 and dy 36 give 48.
        const int half = static_cast<int>(std::sqrt(double(radius) * radius - double(dy) * dy));
        Fill(centreX - half, row, centreX + half, row + 1, orange.y, orange.cb, orange.cr);
    }
}

void VideoScene::DrawCounter(std::int64_t value) {
    // At a height of 480 a digit is 40 high and 20 wide with strokes of 5, and digits start 30
    // pixels apart.
    const int digitHeight = std::max(10, height_ / 12);
    const int digitWidth = digitHeight / 2;
    const int stroke = std::max(2, digitHeight / 8);
    const int digits = 6;
    const int left = stroke * 2;
    const int top = height_ - digitHeight - stroke * 3;
    // The black box is painted first, so the digits stay readable over the bands and the disc.
    Fill(left - stroke, top - stroke, left + digits * (digitWidth + stroke * 2) + stroke,
         top + digitHeight + stroke, 0, 128, 128);
    // Works from the last digit to the left, with leading zeros: 42 shows as 000042. Digits above
    // the sixth are dropped, so 1234567 shows as 234567.
    for (int d = digits - 1; d >= 0; --d, value /= 10) {
        const int x = left + d * (digitWidth + stroke * 2);
        const std::uint8_t segments = kSegments[value % 10];
        const int mid = top + digitHeight / 2;
        const int bottom = top + digitHeight;
        const auto on = [&](int bit, int l, int t, int r, int b) {
            if (segments & (1 << bit))
                Fill(l, t, r, b, 235, 128, 128);
        };
        on(0, x, top, x + digitWidth, top + stroke);                        // a
        on(1, x + digitWidth - stroke, top, x + digitWidth, mid);           // b
        on(2, x + digitWidth - stroke, mid, x + digitWidth, bottom);        // c
        on(3, x, bottom - stroke, x + digitWidth, bottom);                  // d
        on(4, x, mid, x + stroke, bottom);                                  // e
        on(5, x, top, x + stroke, mid);                                     // f
        // The two halves round differently so that an odd stroke keeps its thickness: 5 gives 2
        // rows above mid and 3 from mid on.
        on(6, x, mid - stroke / 2, x + digitWidth, mid + (stroke + 1) / 2); // g
    }
}

} // namespace zelk::sim
