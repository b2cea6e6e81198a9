#pragma once

// The picture the video path hands from stage to stage: the decoder writes
// it, the filters measure and change it, the pool keeps it and the converter
// shows it.

#include <cstdint>

namespace zelk {

// Three planes of a planar 4:2:2 picture of width × height: chroma planes of
// width/2 samples per line.
struct PlanarPicture {
    const std::uint8_t* y = nullptr;
    const std::uint8_t* cb = nullptr;
    const std::uint8_t* cr = nullptr;
    std::int32_t yPitch = 0;
    std::int32_t chromaPitch = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace zelk
