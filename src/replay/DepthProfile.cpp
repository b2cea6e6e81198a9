/*
 * Condenses depth readings over time into a bounded row of spans, each keeping its deepest value,
 * and paints them as water under a surface with a line at the depth. Add fills the spans and
 * doubles their length when the row would grow too long; Columns spreads them over the columns of
 * a drawing, and PaintDepthProfile draws those through a ProfileScale. DepthStepDm and
 * RoundedDepthDm give round numbers for a depth scale.
 */
#include "replay/DepthProfile.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace zelk {

DepthProfile DepthProfile::OfTable(const TelemetryTable& table) {
    DepthProfile profile;
    for (const TelemetryTable::Row& row : table.Rows())
        profile.Add(std::max<std::int64_t>(row.key, 0), row.record.depth);
    return profile;
}

// The first reading, recognised by deepest_ still being empty, fixes the start. A later reading
// with an earlier time counts at the start, which keeps the unsigned span index from wrapping.
void DepthProfile::Add(std::int64_t time, int depthDm) {
    if (!deepest_) {
        start_ = time;
        end_ = time;
    }
    time = std::max(time, start_);
    end_ = std::max(end_, time);
    // Strictly deeper, so among equal depths the one added first stays the deepest point.
    if (!deepest_ || depthDm > deepest_->depthDm)
        deepest_ = Point{time, depthDm};
    std::uint64_t span = std::uint64_t(time - start_) / std::uint64_t(spanLength_);
    // Halving the index matches doubling the length: when five spans join into three, span 4
    // becomes span 2. A reading far ahead may need several rounds before its index fits.
    while (span >= kMostSpans) {
        // Neighbours join: the spans are twice as long from here on.
        std::vector<std::optional<int>> joined((spans_.size() + 1) / 2);
        for (std::size_t i = 0; i < spans_.size(); ++i)
            if (spans_[i])
                joined[i / 2] = std::max(joined[i / 2].value_or(*spans_[i]), *spans_[i]);
        spans_.swap(joined);
        spanLength_ *= 2;
        span /= 2;
    }
    if (spans_.size() <= span)
        spans_.resize(span + 1);
    std::optional<int>& deepest = spans_[span];
    deepest = std::max(deepest.value_or(depthDm), depthDm);
}

// Gives the deepest value for each of count equal columns between from and to; a column no reading
// reaches stays empty. With 10 columns over 0 to 100, a stretch from 25 to 39 starts in column 2
// and ends before column 4, so it fills columns 2 and 3.
std::vector<std::optional<int>> DepthProfile::Columns(int count, std::int64_t from,
                                                      std::int64_t to) const {
    std::vector<std::optional<int>> columns(std::size_t(std::max(count, 0)));
    if (count <= 0 || to <= from)
        return columns;
    const double perTime = double(count) / double(to - from);
    // The columns that a time's stretch [first, end) touches.
    const auto firstColumn = [&](std::int64_t time) {
        return std::clamp<std::int64_t>(std::int64_t(std::floor(double(time - from) * perTime)), 0,
                                        count - 1);
    };
    const auto endColumn = [&](std::int64_t end) {
        return std::clamp<std::int64_t>(std::int64_t(std::ceil(double(end - from) * perTime)), 1,
                                        count);
    };
    // A reading stays current until the next: each span with readings
    // reaches the next such span, the last one the last reading.
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        if (!spans_[i])
            continue;
        std::size_t next = i + 1;
        while (next < spans_.size() && !spans_[next])
            ++next;
        const std::int64_t first = start_ + std::int64_t(i) * spanLength_;
        const std::int64_t last = next < spans_.size()
                                      ? start_ + std::int64_t(next) * spanLength_ - 1
                                      : std::min(first + spanLength_ - 1, end_);
        if (last < from || first >= to)
            continue;
        for (std::int64_t c = firstColumn(std::max(first, from));
             c < endColumn(std::min(last, to - 1) + 1); ++c) {
            // Several spans can fall in one column; the deepest wins, so a short dip survives a
            // coarse drawing.
            std::optional<int>& deepest = columns[std::size_t(c)];
            deepest = std::max(deepest.value_or(*spans_[i]), *spans_[i]);
        }
    }
    return columns;
}

double ProfileScale::X(std::int64_t time) const {
    if (to <= from)
        return rect.left();
    return rect.left() + rect.width() * double(time - from) / double(to - from);
}

// Depths outside the scale are held at its top or bottom edge, and a bottom below 1 counts as 1 to
// avoid dividing by zero.
double ProfileScale::Y(int depthDm) const {
    const double part = std::clamp(double(depthDm) / double(std::max(bottomDm, 1)), 0.0, 1.0);
    return rect.top() + rect.height() * part;
}

void PaintDepthProfile(QPainter& painter, const DepthProfile& profile, const ProfileScale& scale,
                       const ProfileLook& look) {
    if (profile.IsEmpty())
        return;
    // Rounded up, so a width of 100.5 gets 101 columns and the clip cuts the last one.
    const int count = std::max(int(std::ceil(scale.rect.width())), 1);
    const std::vector<std::optional<int>> columns = profile.Columns(count, scale.from, scale.to);
    painter.save();
    painter.setClipRect(scale.rect);
    // Each run of columns with readings: the water from the surface down to
    // its depth, and the line of the depth.
    QPolygonF line;
    const auto endRun = [&] {
        if (line.isEmpty())
            return;
        QPolygonF water = line;
        water.append(QPointF(line.back().x(), scale.rect.top()));
        water.append(QPointF(line.front().x(), scale.rect.top()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.water);
        painter.drawPolygon(water);
        painter.setPen(QPen(look.line, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
        line.clear();
    };
    for (int c = 0; c < count; ++c) {
        const std::optional<int>& depth = columns[std::size_t(c)];
        if (!depth) {
            endRun();
            continue;
        }
        const double y = scale.Y(*depth);
        // Two points per column make a flat step, so even a run of a single column has a line to
        // draw.
        line.append(QPointF(scale.rect.left() + c, y));
        line.append(QPointF(scale.rect.left() + c + 1, y));
    }
    endRun();
    // The deepest point: a triangle below it, pointing up at it.
    const DepthProfile::Point deepest = *profile.Deepest();
    const QPointF at(scale.X(deepest.time), scale.Y(deepest.depthDm));
    const double size = std::clamp(scale.rect.height() / 5, 3.0, 8.0);
    // The triangle hangs below its point and would be cut off at the bottom edge of the clip.
    painter.setClipping(false);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.deepest);
    painter.drawPolygon(
        QPolygonF({at, at + QPointF(-size, size * 1.5), at + QPointF(size, size * 1.5)}));
    painter.restore();
}

// Finds the first of 1, 2, 5, 10, 20, 50 and so on that is at least a quarter of the depth, so
// four steps always cover it: 70 gives a quarter of 17.5 and a step of 20. The limit on power ends
// the search before the int can overflow.
int DepthStepDm(int depthDm) {
    const double quarter = std::max(depthDm, 1) / 4.0;
    for (int power = 1;; power *= 10)
        for (const int step : {1, 2, 5})
            if (step * power >= quarter || power > 100'000)
                return step * power;
}

// Leaves about a tenth of room below the deepest reading, then rounds up to a whole step: 63
// becomes 70, whose step is 20, so the result is 80. The minimum of 10 keeps a flat or empty
// profile from collapsing the scale.
int RoundedDepthDm(int deepestDm) {
    const int wanted = std::max(int(std::ceil(deepestDm * 1.1)), 10);
    const int step = DepthStepDm(wanted);
    return (wanted + step - 1) / step * step;
}

} // namespace zelk
