#pragma once

#include <QLabel>

class QTimer;

namespace zelk {

class VideoSession;

// The status bar's video pane: the picture's rate and age while the video
// is on, a red "No video for N s" once the pictures stop, hidden while the
// video is off. It looks at the video session's pictures several times a
// second.
class VideoHealthPane : public QLabel {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    VideoHealthPane(const VideoSession& video, QWidget* parent);

    bool IsAlarm() const { return alarm_; }

private:
    void Refresh();

    const VideoSession& video_;
    QTimer* timer_ = nullptr;
    bool alarm_ = false;
};

} // namespace zelk
