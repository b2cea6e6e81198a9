/*
 * Puts windows back on a screen and tracks which place to save for them. PlaceFrame moves the
 * window and gives it a FrameKeeper, which follows its events and feeds a PlaceMemory; FramePlace
 * later finds that keeper among the window's children and asks it.
 */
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

// Widened before multiplying, so a large area cannot overflow int.
std::int64_t Overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : std::int64_t{common.width()} * common.height();
}

// The frame is known only once the window manager has framed the window,
// after it is shown: then the whole frame is brought onto the screen, and
// later moves are the operator's.
class FrameKeeper : public QObject {
public:
    // The window owns its keeper, so the reference to it stays valid while events arrive.
    FrameKeeper(QWidget& window, QPoint placed)
        : QObject(&window), window_(window), memory_(placed) {
        window.installEventFilter(this);
    }

    const PlaceMemory& Memory() const { return memory_; }

protected:
    // Show, Move and Hide come to the widget, Expose to its native window, so both are watched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_)
            WindowEvent(event->type());
        else if (event->type() == QEvent::Expose && framing_)
            KeepOnScreen();
        return QObject::eventFilter(watched, event);
    }

private:
    void WindowEvent(QEvent::Type type) {
        switch (type) {
        case QEvent::Show:
            if (!watching_)
                window_.windowHandle()->installEventFilter(this);
            watching_ = true;
            // Set at every show, so the first Expose after it checks the frame once.
            framing_ = true;
            break;
        case QEvent::Move:
            memory_.Moved();
            break;
        case QEvent::Hide:
            memory_.Hidden(window_.frameGeometry().topLeft());
            break;
        default:
            break;
        }
    }

    void KeepOnScreen() {
        framing_ = false;
        // Before the move below, so that a corrected place counts as moved and is the one saved.
        memory_.Framed();
        const QRect frame = window_.frameGeometry();
        const QPoint kept = KeptOnScreen(frame, ScreenAreas());
        if (kept != frame.topLeft())
            window_.windowHandle()->setFramePosition(kept);
    }

    QWidget& window_;
    PlaceMemory memory_;
    bool watching_ = false;
    bool framing_ = false;
};

} // namespace

void PlaceMemory::Hidden(QPoint frame) {
    // Must come before the flags are cleared, since ToSave reads moved_.
    remembered_ = ToSave(frame);
    framed_ = false;
    moved_ = false;
}

QPoint FramePlace(const QWidget& window) {
    const QPoint frame = window.frameGeometry().topLeft();
    for (const QObject* child : window.children()) {
        // FrameKeeper has no Q_OBJECT, so qobject_cast cannot find it.
        if (const auto* keeper = dynamic_cast<const FrameKeeper*>(child))
            return keeper->Memory().ToSave(frame);
    }
    return frame;
}

void PlaceFrame(QWidget& window, QPoint place) {
    const QPoint placed = KeptOnScreen(QRect(place, window.size()), ScreenAreas());
    window.move(placed);
    new FrameKeeper(window, placed);
}

QPoint KeptOnScreen(const QRect& frame, const QList<QRect>& screens) {
    if (screens.isEmpty())
        return frame.topLeft();
    const auto most =
        std::max_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
            return Overlap(frame, a) < Overlap(frame, b);
        });
    // With equal overlaps max_element gives the earlier screen.
    const QRect area = Overlap(frame, *most) > 0 ? *most : screens.constFirst();
    // Clamped to the right and bottom first, so that a frame larger than the
    // area keeps its top left, with its title bar, in sight.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    // On an area 1080 high from 0, a frame 300 high at 900 goes to 780; one 1200 high gives -120
    // and is held at 0.
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

} // namespace zelk
