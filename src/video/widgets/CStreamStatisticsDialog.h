#pragma once

#include "common/widgets/ToolWindow.h"
#include "video/StreamStatistics.h"

#include <QString>

#include <array>

class QLabel;
class QTimer;

namespace zelk {

class VideoSession;

// The statistics window's rows, each a name and its value: the same in every
// locale. Rates are "—" until a second has been measured, the latency until
// a picture has reached the screen within its span.
struct StreamFigureRow {
    QString name;
    QString value;
};
inline constexpr std::size_t kStreamFigureRows = 10;
std::array<StreamFigureRow, kStreamFigureRows> DescribeStreamFigures(const StreamFigures& figures);

// Tool window 141: the live stream's figures, taken from the video session
// once a second on the window thread, also while the window is hidden, so
// that the latency's last ten seconds are there as soon as it is shown.
class CStreamStatisticsDialog : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;

    CStreamStatisticsDialog(QWidget* owner, VideoSession& session);

    // The value shown in a row, as DescribeStreamFigures orders them.
    QString Value(std::size_t row) const;

private:
    void Refresh();

    VideoSession& session_;
    std::array<QLabel*, kStreamFigureRows> values_{};
    QTimer* timer_ = nullptr;
};

} // namespace zelk
