#pragma once

// The per-pixel work of the video source: the filter tables applied into the
// picture buffers.

#include "picture/ImageFilters.h"
#include "picture/PlanarPicture.h"

#include <cstdint>

namespace zelk {

// Writes the picture, looked up in the tables, into planes of pitch width
// (luma) and width/2 (chroma); they may be the picture's own planes.
void ApplyFilterTables(const FilterTables& tables, const PlanarPicture& in, std::uint8_t* outY,
                       std::uint8_t* outCb, std::uint8_t* outCr);

} // namespace zelk
