#pragma once

#include <QSlider>
#include <functional>

namespace zelk {

// A slider that reports the end of each movement the operator makes: the
// release of the mouse button that dragged or paged it, the release of each
// key that stepped it (a held key that repeats counts once), and each wheel
// step that moved it. Positions set by the program report nothing.
class Trackbar : public QSlider {
public:
    Trackbar(Qt::Orientation orientation, QWidget* parent);

    void SetEndTrackHandler(std::function<void()> handler) { endTrack_ = std::move(handler); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void EndTrack();

    std::function<void()> endTrack_;
};

} // namespace zelk
