#pragma once

#include "common/ArrivalWatch.h"
#include "picture/MjpegDecoder.h"

#include <QString>

#include <chrono>

namespace zelk {

// Pictures the video source refused lately, and why.
struct RefusedPictures {
    DecodeRefusal reason = DecodeRefusal::None; // None: none lately
    // The size the latest refused picture claims, and the stream's.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t streamWidth = 0;
    std::int32_t streamHeight = 0;
};

// What the status bar tells the operator of the live picture.
struct VideoHealth {
    ArrivalWatch::Reading pictures; // the pictures shown, watched while the video is on
    bool paused = false;
    RefusedPictures refused;
    bool reconnecting = false;               // the link is being opened again
    ArrivalWatch::Clock::duration lostFor{}; // since its loss, while reconnecting
};

// The picture counts as lost once none came for longer than this.
inline constexpr std::chrono::seconds kVideoLostAfter{1};

struct VideoHealthText {
    QString text; // empty while the video is off
    bool alarm = false;
};

// "Video 25 f/s · 40 ms" (rate and age of the shown picture); as an alarm,
// "No video — reconnecting (7 s)" (whole seconds since the loss) while the
// link is being opened again,
// "Pictures refused: 640 × 480 in a 320 × 240 stream" or "Pictures refused:
// they cannot be decoded" while pictures are refused, else "No video for 3 s"
// once none was shown for longer than kVideoLostAfter; "Video paused"; or
// nothing. The same in every locale.
VideoHealthText DescribeVideoHealth(const VideoHealth& health);

// "No video — reconnecting (7 s)": the status bar's and the picture's words.
QString ReconnectingText(ArrivalWatch::Clock::duration lostFor);

} // namespace zelk
