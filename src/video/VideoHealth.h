#pragma once

#include "common/ArrivalWatch.h"

#include <QString>

#include <chrono>

namespace zelk {

// What the status bar tells the operator of the live picture.
struct VideoHealth {
    ArrivalWatch::Reading pictures; // watched while the video is on
    bool paused = false;
};

// The picture counts as lost once none came for longer than this.
inline constexpr std::chrono::seconds kVideoLostAfter{1};

struct VideoHealthText {
    QString text; // empty while the video is off
    bool alarm = false;
};

// "Video 25 f/s · 40 ms" (rate and age of the shown picture), "No video for
// 3 s" as an alarm, "Video paused", or nothing; the same in every locale.
VideoHealthText DescribeVideoHealth(const VideoHealth& health);

} // namespace zelk
