/*
 * Draws a dive's depth against local time into an image, with the events marked. DrawDepthPlot
 * first finds the span of time and the greatest depth over readings and events together, then sets
 * up one ProfileScale that turns times and depths into pixels for all that follows. The layers go
 * on in order: grid and labels, the profile, the name of the deepest point, the events, the frame.
 * Pen and brush carry over from one layer to the next, so a layer put between them must set its
 * own.
 */
#include "dive/DivePlot.h"

#include <QFont>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <array>

namespace zelk::dive {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr ProfileLook kLook{QColor(70, 140, 200, 110), QColor(20, 80, 150), QColor(200, 30, 30)};
constexpr QColor kEventColor(220, 110, 0);
constexpr QColor kGridColor(0, 0, 0, 40);
constexpr int kMostTicks = 8;
constexpr std::size_t kMostNumbers = 40;

// A step of the time scale with at most kMostTicks ticks over span; every
// step divides a day, so the ticks fall on round clock times.
std::int64_t TimeStep(std::int64_t span) {
    constexpr std::array<std::int64_t, 17> kSteps{
        1'000,     2'000,     5'000,      10'000,     15'000,    30'000,
        60'000,    120'000,   300'000,    600'000,    900'000,   1'800'000,
        3'600'000, 7'200'000, 10'800'000, 21'600'000, 43'200'000};
    // Steps rise, so the first that passes is the finest. For a span of 50 minutes, 5 minute steps
    // give 10 and are refused, 10 minute steps give 5 and are taken. From four and a half days on,
    // the step is a whole day.
    for (const std::int64_t step : kSteps)
        if (span / step <= kMostTicks)
            return step;
    return kMsPerDay;
}

QString TimeText(std::int64_t localMs, bool seconds) {
    // The remainder of a negative count is negative, so a day is added before the second
    // remainder: -1 becomes 86399999, shown as 23:59:59.
    const QTime time =
        QTime::fromMSecsSinceStartOfDay(int(((localMs % kMsPerDay) + kMsPerDay) % kMsPerDay));
    return time.toString(seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

QString MetresText(int depthDm) {
    return QString::number(depthDm / 10.0, 'f', depthDm % 10 == 0 ? 0 : 1) + QStringLiteral(" m");
}

} // namespace

QString ClockText(std::int64_t localMs) {
    return TimeText(localMs, true);
}

QImage DrawDepthPlot(const DepthProfile& profile, const std::vector<PlotEvent>& events,
                     QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(std::max(size.height() / 22, 10));
    painter.setFont(font);
    const int text = painter.fontMetrics().height();

    // The span of time: the readings' and the events'.
    std::int64_t from = profile.IsEmpty() ? INT64_MAX : profile.Start();
    // With no readings the span starts inside out, so the first event sets both ends. It is still
    // inside out after the loop only when there are no events either, and the image is then
    // returned blank.
    std::int64_t to = profile.IsEmpty() ? INT64_MIN : profile.End();
    int deepest = profile.IsEmpty() ? 0 : profile.Deepest()->depthDm;
    for (const PlotEvent& event : events) {
        from = std::min(from, event.localMs);
        to = std::max(to, event.localMs);
        deepest = std::max(deepest, event.depthDm.value_or(0));
    }
    if (from > to)
        return image;
    // A lone event or reading has no width in time; a span of at least one second leaves the scale
    // something to divide by.
    to = std::max(to, from + 1000);

    ProfileScale scale;
    scale.rect = QRectF(text * 4, text * 2, size.width() - text * 5, size.height() - text * 4);
    scale.from = from;
    scale.to = to;
    scale.bottomDm = RoundedDepthDm(deepest);

    // The depth scale: the surface at the top, a line a step down.
    const int depthStep = DepthStepDm(scale.bottomDm);
    for (int depth = 0; depth <= scale.bottomDm; depth += depthStep) {
        const double y = scale.Y(depth);
        painter.setPen(kGridColor);
        painter.drawLine(QPointF(scale.rect.left(), y), QPointF(scale.rect.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - text / 2.0, scale.rect.left() - text / 3.0, text),
                         Qt::AlignRight | Qt::AlignVCenter, MetresText(depth));
    }
    // The clock along the bottom.
    const std::int64_t step = TimeStep(to - from);
    // The first tick is the start rounded up to a whole step: from 14:03:20 with 10 minute steps
    // it is 14:10.
    for (std::int64_t tick = (from + step - 1) / step * step; tick <= to; tick += step) {
        const double x = scale.X(tick);
        painter.setPen(kGridColor);
        painter.drawLine(QPointF(x, scale.rect.top()), QPointF(x, scale.rect.bottom()));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x - text * 3, scale.rect.bottom() + text / 4.0, text * 6, text),
                         Qt::AlignHCenter | Qt::AlignTop, TimeText(tick, step < 60'000));
    }

    PaintDepthProfile(painter, profile, scale, kLook);
    if (!profile.IsEmpty()) {
        const DepthProfile::Point point = *profile.Deepest();
        const QPointF at(scale.X(point.time), scale.Y(point.depthDm));
        painter.setPen(kLook.deepest);
        const QString label = QStringLiteral("deepest %1").arg(MetresText(point.depthDm));
        const double width = painter.fontMetrics().horizontalAdvance(label);
        // The label is centred on the point but slid inward at the plot's edges. The clamp needs a
        // label narrower than the plot.
        const double left =
            std::clamp(at.x() - width / 2, scale.rect.left(), scale.rect.right() - width);
        painter.drawText(QPointF(left, std::min(at.y() + text * 1.8, double(size.height()) - 2)),
                         label);
    }

    // The events: a line at the time of each, its number at the top while
    // the numbers have room.
    const bool numbered = events.size() <= kMostNumbers;
    for (const PlotEvent& event : events) {
        const double x = scale.X(event.localMs);
        painter.setPen(QPen(kEventColor, 1.5, Qt::DashLine));
        painter.drawLine(QPointF(x, scale.rect.top()), QPointF(x, scale.rect.bottom()));
        painter.setPen(kEventColor);
        if (numbered)
            painter.drawText(QRectF(x - text * 2, scale.rect.top() - text * 1.2, text * 4, text),
                             Qt::AlignHCenter | Qt::AlignBottom, QString::number(event.number));
        if (event.depthDm) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kEventColor);
            painter.drawEllipse(QPointF(x, scale.Y(*event.depthDm)), text / 4.0, text / 4.0);
            // A brush left set here would make the drawRect after the loop fill the whole plot.
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.setPen(Qt::black);
    painter.drawRect(scale.rect);
    return image;
}

} // namespace zelk::dive
