#pragma once

#include "replay/widgets/DepthStrip.h"
#include "video/ReplayFeed.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>

class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

namespace zelk {

class ReplaySession;

// The position bar of a replay, below the picture: play and pause, the
// position (drag it to seek; a click beside the handle moves 10 s) with the
// shape of the dive above it (the depth profile of the recording and the
// dive's events as marks, a click on one goes to its frame), the time
// shown and the length of the recording, when the frame shown was recorded,
// and the speed. It follows the replay and hands the operator's choices to
// the replay session. Tab reaches the play button, the position and the
// speed in turn; the arrow keys change the speed in its list. Hidden while
// nothing is replayed.
class ReplayBar : public QWidget {
    Q_OBJECT
public:
    // The speeds offered, in the order of the list.
    static constexpr std::array<ReplaySpeed, 5> kSpeeds{{{1, 4}, {1, 2}, {1, 1}, {2, 1}, {4, 1}}};

    explicit ReplayBar(ReplaySession& replay, QWidget* parent = nullptr);

    // The events of the dive the recording belongs to, at frames of it.
    void SetEvents(std::vector<ReplayEventMark> events);
    const std::vector<ReplayEventMark>& Events() const { return events_; }

    QToolButton* PlayPause() const { return playPause_; }
    QSlider* Position() const { return position_; }
    DepthStrip* Strip() const { return strip_; }
    QComboBox* Speed() const { return speed_; }
    // "01:23 / 45:06"
    QLabel* Time() const { return time_; }
    // "2026.05.17 14:05:22", or empty when the recording does not say.
    QLabel* RecordedAt() const { return recordedAt_; }

    // Plays a paused replay and pauses a playing one, as the play button does.
    void TogglePlay();
    // The next speed of the list up (1) or down (-1), if there is one.
    void StepSpeed(int direction);

private:
    // While the replay plays on, the bar follows it no more often than this:
    // repainting it for every frame cost the replay half of what it spends
    // beyond the live picture. A pause, a seek back, a change of speed and
    // the end are shown at once.
    static constexpr std::chrono::milliseconds kPlayingFollow{100};

    // The bar shows where the replay is.
    void Follow();
    // Whether position merely plays on from what the bar showed last, soon
    // enough after it that the bar may wait for a later one.
    bool MayWait(const ReplayPosition& position) const;
    void OnOpened();
    void OnTableRead();
    void ShowStripWhenItHasContent();

    ReplaySession& replay_;
    QToolButton* playPause_ = nullptr;
    QSlider* position_ = nullptr;
    DepthStrip* strip_ = nullptr;
    std::vector<ReplayEventMark> events_;
    QLabel* time_ = nullptr;
    QLabel* recordedAt_ = nullptr;
    QComboBox* speed_ = nullptr;
    std::optional<bool> shownPaused_; // what the play and pause button shows
    std::optional<ReplayPosition> shown_;
    QElapsedTimer sinceShown_;
};

} // namespace zelk
