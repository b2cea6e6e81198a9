#pragma once

// A 64-bit number drawn into a picture as large black and white cells, and
// read back from a screen image of it: zelk-sim stamps each picture with
// the moment it was made, and the glass-to-glass benchmark reads the stamp
// of what is on the screen. The cells are large enough to survive coarse
// JPEG coding and the chroma subsampling, and the reader finds the stamp
// wherever it is and at whatever scale it is shown.
//
// The stamp is a grid of 16 × 6 cells one cell in from the picture's top
// left corner: a clock row (white, black, white, ...) that tells where the
// grid is and how large its cells are, then five rows of bits: the number,
// most significant bit first, and a CRC-16 of it, white for a one.

#include <cstdint>
#include <optional>

namespace zelk {

// The clock a stamp carries: the monotonic clock in microseconds, which a
// reader on the same machine compares the stamps with.
std::uint64_t StampClockMicroseconds();

inline constexpr int kStampColumns = 16;
inline constexpr int kStampRows = 6;

// Where the stamp of a picture of width × height goes, in its pixels; an
// empty rectangle (cell 0) when the picture is too small to hold one.
struct StampArea {
    int left = 0;
    int top = 0;
    int cell = 0; // the side of a cell
    int Width() const { return cell * kStampColumns; }
    int Height() const { return cell * kStampRows; }
};
StampArea StampAreaOf(int width, int height);

// Draws the stamp of value into a plane of grey levels (luma: 0 black, 255
// white) of width × height with the given pitch; false, with nothing
// drawn, when the picture is too small. A colour picture's chroma must be
// made neutral over StampAreaOf() by the caller.
bool DrawStamp(std::uint64_t value, std::uint8_t* plane, int pitch, int width, int height);

// An image to read from: one byte of each pixel is taken as its grey level
// (for 32-bit BGRX, point at the green byte and step 4).
struct GreyImage {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0; // bytes from one row to the next
    int step = 1;  // bytes from one pixel to the next
};

// Where a stamp lies in an image, in its pixels: the top left corner of the
// grid and the size of a cell (not whole numbers once the picture is
// scaled).
struct StampPlace {
    double left = 0;
    double top = 0;
    double cellWidth = 0;
    double cellHeight = 0;
};

// Searches the image for a stamp whose number reads back whole; nothing
// when there is none.
std::optional<StampPlace> FindStamp(const GreyImage& image);

// The number of the stamp at place; nothing when the place lies outside the
// image or what is there is no whole stamp (another picture, or two halves
// of two stamps).
std::optional<std::uint64_t> ReadStamp(const GreyImage& image, const StampPlace& place);

} // namespace zelk
