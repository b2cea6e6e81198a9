#pragma once

// The shape of a dive: depth over time, as dive-log programs draw it (the
// surface at the top, depth downward, the deepest point marked). The replay's
// position bar draws a recording's, the dive report a whole dive's.
//
// However long the dive, the memory stays bounded: the readings are kept as
// the deepest of each span of time, and once there are more spans than
// kMostSpans, neighbours are joined and the spans made twice as long. The
// deepest point itself is kept exactly.

#include "replay/TelemetryTable.h"

#include <QColor>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

namespace zelk {

class DepthProfile {
public:
    static constexpr std::size_t kMostSpans = 4096;

    struct Point {
        std::int64_t time = 0;
        int depthDm = 0; // decimetres, as a sensor record gives it
    };

    // A recording's profile from its table: time is the row's key (frames,
    // or in an older table milliseconds of the video).
    static DepthProfile OfTable(const TelemetryTable& table);

    // Readings come in the order of time; one earlier than the first counts
    // as the first.
    void Add(std::int64_t time, int depthDm);

    bool IsEmpty() const { return !deepest_; }
    // The first reading's time, and the last's.
    std::int64_t Start() const { return start_; }
    std::int64_t End() const { return end_; }
    // The deepest reading (the first of them); none without readings.
    const std::optional<Point>& Deepest() const { return deepest_; }

    // The deepest reading current within each of count equal parts of
    // [from, to): a reading is current until the next; none before the
    // first reading and after the last.
    std::vector<std::optional<int>> Columns(int count, std::int64_t from, std::int64_t to) const;

private:
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::int64_t spanLength_ = 1;
    std::vector<std::optional<int>> spans_; // the deepest of each span from start_
    std::optional<Point> deepest_;
};

// Where a profile lies in a picture: [from, to) across rect, the surface at
// its top and depth bottomDm at its bottom.
struct ProfileScale {
    QRectF rect;
    std::int64_t from = 0;
    std::int64_t to = 1;
    int bottomDm = 10;

    double X(std::int64_t time) const;
    double Y(int depthDm) const;
};

struct ProfileLook {
    QColor water;
    QColor line;
    QColor deepest;
};

// Draws the profile filled from the surface down to its depth, one column a
// device pixel, and marks the deepest point with a small triangle pointing
// at it.
void PaintDepthProfile(QPainter& painter, const DepthProfile& profile, const ProfileScale& scale,
                       const ProfileLook& look);

// The step of a depth scale that reaches depthDm in about four steps: 1, 2
// or 5 times a power of ten decimetres.
int DepthStepDm(int depthDm);
// Where a depth scale ends, a little below deepestDm, on a whole step.
int RoundedDepthDm(int deepestDm);

} // namespace zelk
