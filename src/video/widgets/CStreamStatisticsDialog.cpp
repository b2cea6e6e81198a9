/*
 * Builds a window of named figures about the live stream and rewrites their values on a timer.
 * DescribeStreamFigures turns one set of figures into rows of text and touches no widget; the
 * constructor calls it once for the names, and Refresh calls it on each tick for the values.
 * Nothing but the order of its rows ties a figure to its label, so a row's index is also its grid
 * line and its place in values_.
 */
#include "video/widgets/CStreamStatisticsDialog.h"

#include "common/NumberText.h"
#include "common/widgets/ObjectNames.h"
#include "video/VideoSession.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

namespace zelk {
namespace {

const QString kUnknown = QStringLiteral("\u2014");

// The number passed in is already per second; the measured time only decides whether it is shown,
// so 25 reads "25.0/s" once some time has been measured and a dash before that.
QString Rate(const StreamFigures& figures, double perSecond) {
    return figures.seconds > 0 ? FormatFixed(perSecond, 1) + QStringLiteral("/s") : kUnknown;
}

} // namespace

// Units are decimal: 1,250,000 bytes a second read 10.00 Mbit/s, and a packet of 1400 bytes reads
// 1.4 kB. The latency goes by its own flag, not by the measured time, while the queue's depth and
// the counts of this dive are shown even before anything is measured.
std::array<StreamFigureRow, kStreamFigureRows> DescribeStreamFigures(const StreamFigures& figures) {
    const bool measured = figures.seconds > 0;
    const QString dive = QStringLiteral("%1 this dive");
    return {{
        {QStringLiteral("Pictures received"), Rate(figures, figures.picturesReceived)},
        {QStringLiteral("Pictures shown"), Rate(figures, figures.picturesShown)},
        {QStringLiteral("Pictures refused"), Rate(figures, figures.picturesRefused)},
        {QStringLiteral("Data rate"),
         measured ? FormatFixed(figures.bytesReceived * 8 / 1e6, 2) + QStringLiteral(" Mbit/s")
                  : kUnknown},
        {QStringLiteral("Largest packet"),
         measured ? FormatFixed(static_cast<double>(figures.largestPacket) / 1e3, 1) +
                        QStringLiteral(" kB")
                  : kUnknown},
        {QStringLiteral("Decode time"), measured ? QStringLiteral("%1 ms, at most %2 ms")
                                                       .arg(FormatFixed(figures.decodeMeanMs, 1),
                                                            FormatFixed(figures.decodeMaxMs, 1))
                                                 : kUnknown},
        {QStringLiteral("Added latency"),
         figures.latencyKnown
             ? QStringLiteral("p50 %1 ms, p99 %2 ms (last 10 s)")
                   .arg(FormatFixed(figures.latencyP50Ms, 1), FormatFixed(figures.latencyP99Ms, 1))
             : kUnknown},
        {QStringLiteral("Queue"),
         QStringLiteral("%1 waiting, dropped %2, %3")
             .arg(QString::number(figures.queueDepth), Rate(figures, figures.queueDrops),
                  dive.arg(figures.queueDropsDive))},
        {QStringLiteral("Link lost"), dive.arg(figures.linkLosses)},
        {QStringLiteral("Reconnections"), dive.arg(figures.reconnections)},
    }};
}

CStreamStatisticsDialog::CStreamStatisticsDialog(QWidget* owner, VideoSession& session)
    : ToolWindow(QStringLiteral("Stream statistics"), 141, owner), session_(session) {
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(12);
    const auto rows = DescribeStreamFigures(StreamFigures{});
    // Room for the longest value a live stream shows, so that the window
    // keeps its size as the figures change.
    const int valueWidth = QFontMetrics(font()).horizontalAdvance(
        QStringLiteral("p50 1000.0 ms, p99 1000.0 ms (last 10 s)"));
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const int line = static_cast<int>(row);
        grid->addWidget(new QLabel(rows[row].name, this), line, 0);
        values_[row] = new QLabel(rows[row].value, this);
        // Ids run from 1000 in the first row to 1009 in the last.
        values_[row]->setObjectName(ControlName(1000 + line));
        values_[row]->setMinimumWidth(valueWidth);
        values_[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(values_[row], line, 1);
    }
    // Fixed only once the labels are in the grid, because the size hint comes from the layout's
    // contents.
    setFixedSize(sizeHint());

    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &CStreamStatisticsDialog::Refresh);
    timer_->start();
    Refresh(); // the first take starts the measurement
}

// Throws std::out_of_range when row is kStreamFigureRows or more.
QString CStreamStatisticsDialog::Value(std::size_t row) const {
    return values_.at(row)->text();
}

void CStreamStatisticsDialog::Refresh() {
    const auto rows =
        DescribeStreamFigures(session_.TakeStatistics(StreamStatistics::Clock::now()));
    for (std::size_t row = 0; row < rows.size(); ++row)
        values_[row]->setText(rows[row].value);
}

} // namespace zelk
