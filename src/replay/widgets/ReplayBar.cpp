/*
 * Builds the replay's control bar and ties it to a ReplaySession in both directions. The
 * operator's choices go to the session as Seek, SetPaused and SetSpeed; the session's Moved signal
 * comes back through Follow, which sets the controls to match. Opening a recording sets the
 * slider's range and clears the old profile, and the new profile arrives later with TableRead. The
 * bar's own changes to the slider are made with its signals blocked, since a value change is
 * otherwise taken as a seek.
 */
#include "replay/widgets/ReplayBar.h"

#include "common/StreamTime.h"

#include "replay/ReplaySession.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelk {
namespace {

constexpr std::int64_t kPageMs = 10'000; // a click beside the handle: 10 s

// The numerator is not looked at for a denominator of 4 or 2, which fits kSpeeds, where both stand
// under a 1. Another fraction added there needs its own case here.
QString SpeedText(ReplaySpeed speed) {
    if (speed.denominator == 4)
        return QStringLiteral("\u00BC\u00D7");
    if (speed.denominator == 2)
        return QStringLiteral("\u00BD\u00D7");
    return QString::number(speed.numerator) + QChar(0x00D7);
}

} // namespace

ReplayBar::ReplayBar(ReplaySession& replay, QWidget* parent) : QWidget(parent), replay_(replay) {
    setObjectName(QStringLiteral("replayBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);

    playPause_ = new QToolButton(this);
    playPause_->setObjectName(QStringLiteral("playPause"));
    playPause_->setAutoRaise(true);
    // Reached by Tab like the position and the speed; named for a screen
    // reader by what it does now (Follow).
    playPause_->setFocusPolicy(Qt::StrongFocus);
    playPause_->setAccessibleName(QStringLiteral("Play"));
    position_ = new QSlider(Qt::Horizontal, this);
    position_->setObjectName(QStringLiteral("position"));
    position_->setToolTip(QStringLiteral("Position: drag to seek"));
    strip_ = new DepthStrip(this);
    // The centre of the handle travels from half its length inside one end to half its length
    // inside the other, so a handle of 20 pixels gives an inset of 10.
    strip_->SetInset(position_->style()->pixelMetric(QStyle::PM_SliderLength) / 2);
    strip_->hide();
    position_->setAccessibleName(QStringLiteral("Position"));
    time_ = new QLabel(this);
    time_->setObjectName(QStringLiteral("time"));
    recordedAt_ = new QLabel(this);
    recordedAt_->setObjectName(QStringLiteral("recordedAt"));
    recordedAt_->setToolTip(QStringLiteral("When the picture was recorded"));
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("speed"));
    speed_->setToolTip(QStringLiteral("Speed"));
    speed_->setAccessibleName(QStringLiteral("Speed"));
    // Items are added in the order of kSpeeds, so an index in the list is an index in the array;
    // the handler below, StepSpeed and Follow all rely on this.
    for (const ReplaySpeed& speed : kSpeeds)
        speed_->addItem(SpeedText(speed));
    row->addWidget(playPause_);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(strip_);
    column->addWidget(position_);
    row->addLayout(column, 1);
    row->addWidget(time_);
    row->addWidget(recordedAt_);
    row->addWidget(speed_);
    setTabOrder(playPause_, position_);
    setTabOrder(position_, speed_);

    connect(playPause_, &QToolButton::clicked, this, &ReplayBar::TogglePlay);
    // Every move of the handle, by the mouse or the keys, is a seek; the bar's
    // own updates are not.
    connect(position_, &QSlider::valueChanged, this, [this](int frame) { replay_.Seek(frame); });
    // The activated signal comes only from the operator's choice, not from setCurrentIndex, so
    // Follow can update the list without sending the speed back to the session.
    connect(speed_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(kSpeeds.size()))
            replay_.SetSpeed(kSpeeds[std::size_t(index)]);
    });
    connect(&replay_, &ReplaySession::Moved, this, &ReplayBar::Follow);
    connect(strip_, &DepthStrip::EventChosen, this,
            [this](std::int64_t frame) { replay_.Seek(frame); });
    connect(&replay_, &ReplaySession::Opened, this, &ReplayBar::OnOpened);
    connect(&replay_, &ReplaySession::TableRead, this, &ReplayBar::OnTableRead);
    connect(&replay_, &ReplaySession::Closed, this, &QWidget::hide);
    hide();
}

// The argument is the state wanted: true while playing, false while paused. With no current moment
// it is false as well.
void ReplayBar::TogglePlay() {
    replay_.SetPaused(replay_.Now() && !replay_.Now()->position.paused);
}

// Starts from the speed the list shows. A step past either end does nothing: from 4×, at index 4,
// a step up would be index 5 and returns.
void ReplayBar::StepSpeed(int direction) {
    const int index = speed_->currentIndex() + direction;
    if (index < 0 || index >= int(kSpeeds.size()))
        return;
    speed_->setCurrentIndex(index);
    // Setting the index does not emit activated, so the session has to be told here.
    replay_.SetSpeed(kSpeeds[std::size_t(index)]);
}

void ReplayBar::OnOpened() {
    shown_.reset(); // a new recording is shown at once
    if (!replay_.Now())
        return;
    const ReplayPosition* position = &replay_.Now()->position;
    {
        // A new range can move the slider's value, which would otherwise seek in the recording
        // just opened.
        const QSignalBlocker quiet(position_);
        position_->setRange(0, int(std::min<std::int64_t>(position->frames - 1, INT32_MAX)));
        // About 10 s a page, one frame a step.
        const std::int64_t frameMs = std::max<std::int64_t>(
            StreamMs(position->length) / std::max<std::int64_t>(position->frames, 1), 1);
        // A recording of 1000 frames in 40 s has 40 ms a frame, so a page is 250 frames. Frames
        // longer than 10 s still give a page of one.
        position_->setPageStep(int(std::clamp<std::int64_t>(kPageMs / frameMs, 1, INT32_MAX)));
        position_->setSingleStep(1);
    }
    // The profile of the previous recording must not stay over the new one. OnTableRead has to run
    // after this, or its profile would be cleared here.
    strip_->SetProfile(nullptr, 1);
    strip_->SetEvents(events_, position->frames);
    ShowStripWhenItHasContent();
    // Comes after the range is set, because the slider clamps the value Follow gives it to its
    // range.
    Follow();
    show();
}

// The events are kept even when nothing is open; OnOpened hands them to the strip once the number
// of frames is known.
void ReplayBar::SetEvents(std::vector<ReplayEventMark> events) {
    events_ = std::move(events);
    if (replay_.Now())
        strip_->SetEvents(events_, replay_.Now()->position.frames);
    ShowStripWhenItHasContent();
}

void ReplayBar::OnTableRead() {
    const TelemetryTable* table = replay_.Table();
    if (table == nullptr || replay_.Profile() == nullptr || !replay_.Now())
        return;
    // The profile's times are the table's keys: frames, or in an older table
    // milliseconds of the video.
    const ReplayPosition& position = replay_.Now()->position;
    // The span must be in the unit of the keys: 3000 for a table with the frame column and 3000
    // frames, 120000 for an older table of a two-minute recording.
    const std::int64_t span = table->HasFrameColumn() ? position.frames : StreamMs(position.length);
    // The strip gets its own copy, so it does not depend on how long the session keeps its
    // profile.
    strip_->SetProfile(std::make_shared<const DepthProfile>(*replay_.Profile()), span);
    ShowStripWhenItHasContent();
}

void ReplayBar::ShowStripWhenItHasContent() {
    strip_->setVisible(replay_.IsOpen() && strip_->HasContent());
}

// If frame 100 was shown 40 ms ago, frame 103 at the same speed may wait, but frame 90 may not.
// Nothing shown yet means no waiting, which is why OnOpened resets shown_.
bool ReplayBar::MayWait(const ReplayPosition& position) const {
    return shown_ && !shown_->paused && !position.paused && shown_->speed == position.speed &&
           position.frame >= shown_->frame && sinceShown_.isValid() &&
           sinceShown_.elapsed() < kPlayingFollow.count();
}

void ReplayBar::Follow() {
    const std::optional<ReplaySession::Moment> moment = replay_.Now();
    if (!moment)
        return;
    const ReplayPosition& position = moment->position;
    if (MayWait(position))
        return;
    // Reached only when the bar is really updated. A skipped position leaves both members alone,
    // so the 100 ms count from the last update shown and a steady run of frames cannot put the
    // next one off.
    shown_ = position;
    sinceShown_.start();
    // The handle the operator holds stays where the mouse puts it.
    if (!position_->isSliderDown()) {
        // Without the blocker, following the replay would seek it to the frame it already shows.
        const QSignalBlocker quiet(position_);
        position_->setValue(int(std::min<std::int64_t>(position.frame, INT32_MAX)));
    }
    const std::int64_t lengthMs = StreamMs(position.length);
    time_->setText(ReplayClockText(StreamMs(position.time), lengthMs) + QStringLiteral(" / ") +
                   ReplayClockText(lengthMs, lengthMs));
    recordedAt_->setText(moment->recordedAt
                             ? moment->recordedAt->toString(QStringLiteral("yyyy.MM.dd HH:mm:ss"))
                             : QString());
    // A speed that is not in kSpeeds leaves the list as it was.
    const auto speed = std::find(kSpeeds.begin(), kSpeeds.end(), position.speed);
    if (speed != kSpeeds.end())
        speed_->setCurrentIndex(int(speed - kSpeeds.begin()));
    // shownPaused_ starts empty and so differs from either state, which makes the first call set
    // the icon. After that the button is touched only on a change. It shows what a click will do,
    // not the present state: Play while paused.
    if (shownPaused_ != position.paused) {
        shownPaused_ = position.paused;
        playPause_->setIcon(
            style()->standardIcon(position.paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
        const QString action = position.paused ? QStringLiteral("Play") : QStringLiteral("Pause");
        playPause_->setToolTip(action);
        playPause_->setAccessibleName(action);
    }
}

} // namespace zelk
