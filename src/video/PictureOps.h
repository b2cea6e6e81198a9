#pragma once

// The per-pixel work of the video source: the filter tables applied into the
// picture buffers, and the packing of those buffers into YUY2 samples.

#include "video/ImageFilters.h"

#include <cstdint>

namespace zelk {

// Writes the picture, looked up in the tables, into planes of pitch width
// (luma) and width/2 (chroma); they may be the picture's own planes.
void ApplyFilterTables(const FilterTables& tables, const PlanarPicture& in, std::uint8_t* outY,
                       std::uint8_t* outCb, std::uint8_t* outCr);

// Packs width/2 pixel pairs of each of height lines (luma pitch width, chroma
// pitch width/2) as Y0 Cb Y1 Cr into lines of outPitch bytes. With an odd
// width the last column is not packed.
void PackYuy2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
              std::int32_t width, std::int32_t height, std::uint8_t* out, std::int64_t outPitch);

} // namespace zelk
