#pragma once

// The measurement of a picture that the automatic picture corrections are
// built from, taken anew from every picture while one of them is on.

#include "picture/PlanarPicture.h"

#include <cstdint>

namespace zelk {

// What the automatic corrections measure in a picture.
struct PictureStatistics {
    std::int32_t below = 0;    // a: mean of the luma samples below the running mean
    std::int32_t above = 255;  // b: mean of those at or above it
    std::int32_t cbPeak = 127; // c: largest |Cb − 128|
    std::int32_t crPeak = 127; // d: largest |Cr − 128|
    std::int32_t meanY = 127;  // e
    std::int32_t meanCb = 127; // f
    std::int32_t meanCr = 127; // g

    // What the tables are built from when no picture was measured.
    static PictureStatistics Neutral() { return {}; }
};

// One pass over the picture: with P = width and n = P/2, line y samples the
// first two bytes of every group of four over a span of 2P luma bytes (so it
// also samples line y + 1) and chroma sample i of line y. Past the last line
// the last line is read again. The picture needs width >= 2 and height >= 1.
PictureStatistics GatherStatistics(const PlanarPicture& picture);

} // namespace zelk
