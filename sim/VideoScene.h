#pragma once

// A moving synthetic camera picture for zelk-sim: drifting colour bands, a
// bouncing disc and a frame counter, as planar full-range YUV 4:2:2, so that
// motion, colour and dropped or repeated frames all show.

#include <cstdint>
#include <vector>

namespace zelk::sim {

class VideoScene {
public:
    // width must be even and both positive.
    VideoScene(int width, int height);

    void Render(std::int64_t frameNumber);
    // Draws the stamp of value (common/PictureStamp.h) over the rendered
    // picture, in black and white.
    void Stamp(std::uint64_t value);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pitch Width() for luma, Width()/2 for chroma.
    const std::uint8_t* Y() const { return y_.data(); }
    const std::uint8_t* Cb() const { return cb_.data(); }
    const std::uint8_t* Cr() const { return cr_.data(); }

private:
    void Fill(int left, int top, int right, int bottom, std::uint8_t luma, std::uint8_t cb,
              std::uint8_t cr);
    void DrawDisc(int centreX, int centreY, int radius);
    void DrawCounter(std::int64_t value);

    int width_;
    int height_;
    std::vector<std::uint8_t> y_;
    std::vector<std::uint8_t> cb_;
    std::vector<std::uint8_t> cr_;
};

} // namespace zelk::sim
