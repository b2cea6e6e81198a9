#pragma once

// The shape of the recording above the position bar's slider: its depth
// profile (depth downward, the deepest point marked) and the dive's events
// as marks; a click on a mark asks for its frame. What it shows is drawn once
// into an image of the strip's size, so a frame of the replay costs it
// nothing; a new size or new data draws it again.

#include "replay/DepthProfile.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zelk {

// An event of the dive, as the bar marks it.
struct ReplayEventMark {
    int number = 0;
    std::int64_t frame = 0;

    friend bool operator==(const ReplayEventMark&, const ReplayEventMark&) = default;
};

class DepthStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr ProfileLook kLook{QColor(70, 140, 200, 120), QColor(20, 80, 150),
                                       QColor(200, 30, 30)};
    static constexpr QColor kEventColor{230, 130, 0};
    // A click this near a mark, in pixels, is on it.
    static constexpr int kMarkReach = 4;

    explicit DepthStrip(QWidget* parent = nullptr);

    // The profile over [0, span) of its times; null for none.
    void SetProfile(std::shared_ptr<const DepthProfile> profile, std::int64_t span);
    // The events over the frames [0, frames).
    void SetEvents(std::vector<ReplayEventMark> events, std::int64_t frames);
    // Pixels left free at each end, so that the strip's times stand above
    // the slider's handle.
    void SetInset(int inset);
    bool HasContent() const;

    // Where the profile lies in the strip, and an event's mark.
    ProfileScale Scale() const;
    double MarkX(std::int64_t frame) const;
    // What the strip shows, as drawn into its image.
    QImage Drawn() const;

signals:
    void EventChosen(std::int64_t frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The event whose mark is nearest x, within reach.
    std::optional<ReplayEventMark> EventAt(double x) const;

    std::shared_ptr<const DepthProfile> profile_;
    std::int64_t span_ = 1;
    std::vector<ReplayEventMark> events_;
    std::int64_t frames_ = 1;
    int inset_ = 0;
    QImage drawn_; // empty when it must be drawn again
};

} // namespace zelk
