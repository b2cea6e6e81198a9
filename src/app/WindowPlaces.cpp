#include "app/WindowPlaces.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zelk {
namespace {

QList<QRect> ScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

std::int64_t Overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : std::int64_t{common.width()} * common.height();
}

// The frame is known only once the window manager has framed the window,
// after it is first shown: then the whole frame is brought onto the screen,
// once; later moves are the operator's.
class FrameKeeper : public QObject {
public:
    explicit FrameKeeper(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show && !watching_) {
            window_.windowHandle()->installEventFilter(this);
            watching_ = true;
        } else if (watched != &window_ && event->type() == QEvent::Expose) {
            const QRect frame = window_.frameGeometry();
            const QPoint kept = KeptOnScreen(frame, ScreenAreas());
            if (kept != frame.topLeft())
                window_.windowHandle()->setFramePosition(kept);
            watched->removeEventFilter(this);
            window_.removeEventFilter(this);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
    bool watching_ = false;
};

} // namespace

QPoint FramePlace(const QWidget& window) {
    return window.frameGeometry().topLeft();
}

void PlaceFrame(QWidget& window, QPoint place) {
    window.move(KeptOnScreen(QRect(place, window.size()), ScreenAreas()));
    new FrameKeeper(window);
}

QPoint KeptOnScreen(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return frame.topLeft();
    const auto most =
        std::max_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
            return Overlap(frame, a) < Overlap(frame, b);
        });
    const QRect area = Overlap(frame, *most) > 0 ? *most : screens.constFirst();
    // Clamped to the right and bottom first, so that a frame larger than the
    // area keeps its top left, with its title bar, in sight.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

} // namespace zelk
