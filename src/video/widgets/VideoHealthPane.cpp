/*
 * A repeating timer polls the session and rewrites the label from one description of its health,
 * so that text, alarm look and visibility change together.
 */
#include "video/widgets/VideoHealthPane.h"

#include "common/widgets/AlarmLook.h"
#include "video/VideoHealth.h"
#include "video/VideoSession.h"

#include <QTimer>

namespace zelk {

VideoHealthPane::VideoHealthPane(const VideoSession& video, QWidget* parent)
    : QLabel(parent), video_(video) {
    setObjectName(QStringLiteral("videoHealth"));
    setContentsMargins(6, 0, 6, 0);
    hide();
    timer_ = new QTimer(this);
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &VideoHealthPane::Refresh);
    timer_->start();
}

void VideoHealthPane::Refresh() {
    const VideoHealthText shown = DescribeVideoHealth(video_.Health(ArrivalWatch::Clock::now()));
    // The look is set only when the alarm flips, not on each 250 ms tick.
    if (shown.alarm != alarm_) {
        alarm_ = shown.alarm;
        SetAlarmLook(this, alarm_);
    }
    setText(shown.text);
    setVisible(!shown.text.isEmpty());
}

} // namespace zelk
