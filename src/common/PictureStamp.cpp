#include "PictureStamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace zelk {

std::uint64_t StampClockMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}
namespace {

constexpr int kValueBits = 64;
constexpr int kCheckBits = 16;
constexpr int kDataBits = kValueBits + kCheckBits;
static_assert(kDataBits == kStampColumns * (kStampRows - 1));

// Levels either side of the middle grey count as black or white, and a
// stamp is believed only when its white and black cells differ by at least
// this much (a coarse JPEG softens them, a flat picture has no contrast).
constexpr int kMiddleGrey = 128;
constexpr double kLeastContrast = 96;

// CRC-16/CCITT of the number's eight bytes, most significant first.
std::uint16_t CheckOf(std::uint64_t value) {
    std::uint16_t crc = 0xFFFF;
    for (int byte = 7; byte >= 0; --byte) {
        crc ^= static_cast<std::uint16_t>(((value >> (8 * byte)) & 0xFF) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The bits of the data rows, in reading order.
std::array<bool, kDataBits> BitsOf(std::uint64_t value) {
    std::array<bool, kDataBits> bits{};
    const std::uint16_t check = CheckOf(value);
    for (int i = 0; i < kValueBits; ++i)
        bits[i] = ((value >> (kValueBits - 1 - i)) & 1) != 0;
    for (int i = 0; i < kCheckBits; ++i)
        bits[kValueBits + i] = ((check >> (kCheckBits - 1 - i)) & 1) != 0;
    return bits;
}

bool IsWhiteClockCell(int column) {
    return column % 2 == 0;
}

int GreyAt(const GreyImage& image, int x, int y) {
    return image.data[static_cast<std::ptrdiff_t>(y) * image.pitch +
                      static_cast<std::ptrdiff_t>(x) * image.step];
}

// The mean grey level of the middle of a cell: its central half each way,
// clear of the ringing and blur at its edges.
double CellLevel(const GreyImage& image, const StampPlace& place, int row, int column) {
    const double centreX = place.left + (column + 0.5) * place.cellWidth;
    const double centreY = place.top + (row + 0.5) * place.cellHeight;
    const int halfX = static_cast<int>(place.cellWidth / 4);
    const int halfY = static_cast<int>(place.cellHeight / 4);
    const int x0 = static_cast<int>(centreX) - halfX;
    const int y0 = static_cast<int>(centreY) - halfY;
    long sum = 0;
    for (int y = y0; y <= y0 + 2 * halfY; ++y)
        for (int x = x0; x <= x0 + 2 * halfX; ++x)
            sum += GreyAt(image, x, y);
    return static_cast<double>(sum) / ((2 * halfX + 1) * (2 * halfY + 1));
}

// Whether the row of the image at y shows the clock row's pattern at the
// cells' centres, as found at left with cells of cellWidth.
bool ClockRowAt(const GreyImage& image, int y, double left, double cellWidth) {
    for (int column = 0; column < kStampColumns; ++column) {
        const int x = static_cast<int>(left + (column + 0.5) * cellWidth);
        if ((GreyAt(image, x, y) >= kMiddleGrey) != IsWhiteClockCell(column))
            return false;
    }
    return true;
}

struct Run {
    int start;
    bool white;
};

std::vector<Run> RunsOfRow(const GreyImage& image, int y) {
    std::vector<Run> runs;
    for (int x = 0; x < image.width; ++x) {
        const bool white = GreyAt(image, x, y) >= kMiddleGrey;
        if (runs.empty() || runs.back().white != white)
            runs.push_back({x, white});
    }
    return runs;
}

// A clock row that starts at run first of the row at y: sixteen runs,
// white first, whose inner fourteen are of one length (the outer two may
// run on into the picture around the stamp). Then how far up and down the
// pattern holds gives the cells' height.
std::optional<StampPlace> ClockRowFrom(const GreyImage& image, const std::vector<Run>& runs,
                                       std::size_t first, int y) {
    const auto end = [&](std::size_t i) {
        return i + 1 < runs.size() ? runs[i + 1].start : image.width;
    };
    const std::size_t last = first + kStampColumns - 1;
    if (!runs[first].white || last >= runs.size())
        return std::nullopt;
    const double cellWidth =
        static_cast<double>(runs[last].start - runs[first + 1].start) / (kStampColumns - 2);
    if (cellWidth < 2)
        return std::nullopt;
    const double tolerance = std::max(1.5, cellWidth / 4);
    for (std::size_t i = first + 1; i < last; ++i)
        if (std::abs(end(i) - runs[i].start - cellWidth) > tolerance)
            return std::nullopt;
    if (end(first) - runs[first].start < cellWidth - tolerance ||
        end(last) - runs[last].start < cellWidth - tolerance)
        return std::nullopt;
    StampPlace place;
    place.cellWidth = cellWidth;
    place.left = runs[first + 1].start - cellWidth;
    if (place.left < 0 || place.left + kStampColumns * cellWidth > image.width)
        return std::nullopt;
    int top = y;
    while (top > 0 && ClockRowAt(image, top - 1, place.left, cellWidth))
        --top;
    int bottom = y;
    while (bottom + 1 < image.height && ClockRowAt(image, bottom + 1, place.left, cellWidth))
        ++bottom;
    place.top = top;
    place.cellHeight = bottom - top + 1;
    return place;
}

} // namespace

StampArea StampAreaOf(int width, int height) {
    int cell = std::min(width / 40, height / 20);
    // Cells on the JPEG blocks' grid keep their edges out of the blocks.
    if (cell >= 8)
        cell -= cell % 8;
    cell = std::max(cell, 4);
    if ((kStampColumns + 1) * cell > width || (kStampRows + 1) * cell > height)
        return {};
    return {cell, cell, cell};
}

bool DrawStamp(std::uint64_t value, std::uint8_t* plane, int pitch, int width, int height) {
    const StampArea area = StampAreaOf(width, height);
    if (area.cell == 0)
        return false;
    const std::array<bool, kDataBits> bits = BitsOf(value);
    for (int row = 0; row < kStampRows; ++row)
        for (int column = 0; column < kStampColumns; ++column) {
            const bool white =
                row == 0 ? IsWhiteClockCell(column) : bits[(row - 1) * kStampColumns + column];
            for (int y = 0; y < area.cell; ++y) {
                std::uint8_t* line =
                    plane + static_cast<std::ptrdiff_t>(area.top + row * area.cell + y) * pitch +
                    area.left + column * area.cell;
                std::fill(line, line + area.cell, white ? 255 : 0);
            }
        }
    return true;
}

std::optional<StampPlace> FindStamp(const GreyImage& image) {
    for (int y = 0; y < image.height; ++y) {
        const std::vector<Run> runs = RunsOfRow(image, y);
        for (std::size_t first = 0; first < runs.size(); ++first) {
            const std::optional<StampPlace> place = ClockRowFrom(image, runs, first, y);
            if (place && ReadStamp(image, *place))
                return place;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ReadStamp(const GreyImage& image, const StampPlace& place) {
    if (place.left < 0 || place.top < 0 || place.cellWidth < 1 || place.cellHeight < 1 ||
        place.left + kStampColumns * place.cellWidth > image.width ||
        place.top + kStampRows * place.cellHeight > image.height)
        return std::nullopt;
    double white = 0;
    double black = 0;
    for (int column = 0; column < kStampColumns; ++column)
        (IsWhiteClockCell(column) ? white : black) += CellLevel(image, place, 0, column);
    white /= kStampColumns / 2.0;
    black /= kStampColumns / 2.0;
    if (white - black < kLeastContrast)
        return std::nullopt;
    const double threshold = (white + black) / 2;
    for (int column = 0; column < kStampColumns; ++column)
        if ((CellLevel(image, place, 0, column) >= threshold) != IsWhiteClockCell(column))
            return std::nullopt;
    std::uint64_t value = 0;
    std::uint16_t check = 0;
    for (int i = 0; i < kDataBits; ++i) {
        const bool one =
            CellLevel(image, place, 1 + i / kStampColumns, i % kStampColumns) >= threshold;
        if (i < kValueBits)
            value = (value << 1) | (one ? 1 : 0);
        else
            check = static_cast<std::uint16_t>((check << 1) | (one ? 1 : 0));
    }
    if (check != CheckOf(value))
        return std::nullopt;
    return value;
}

} // namespace zelk
