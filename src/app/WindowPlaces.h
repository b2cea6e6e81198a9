#pragma once

// Where a window of the program comes back at the next start. A place is the
// top left of the window's frame (its title bar and border included), as the
// window system reports it, and it is put back as a frame's place too: mixing
// the frame's place with the place of the window inside it moved a window by
// its title bar's height at every start under a window manager.

#include <QList>
#include <QPoint>
#include <QRect>

class QWidget;

namespace zelk {

// The place of window's frame to be saved: where it is once the operator has
// moved it, and otherwise the place it was put back at. A window manager that
// ignores the place asked for (weston's piles its tool windows at the top
// left) then never makes the program forget where the operator had them.
QPoint FramePlace(const QWidget& window);

// What a placed window remembers of its place. Moves before the window
// manager has framed a shown window are the window manager's own placing;
// those after it, the operator's (or the program's, bringing it on screen).
class PlaceMemory {
public:
    explicit PlaceMemory(QPoint placed) : remembered_(placed) {}

    void Framed() { framed_ = true; }
    void Moved() { moved_ = moved_ || framed_; }
    // The window is hidden with its frame at frame; it is placed anew when
    // it is shown again.
    void Hidden(QPoint frame);
    // The place to save while the window's frame is at frame.
    QPoint ToSave(QPoint frame) const { return moved_ ? frame : remembered_; }

private:
    QPoint remembered_;
    bool framed_ = false;
    bool moved_ = false;
};

// Puts window's frame at place: on a screen that exists, and once the window
// manager has framed the window, wholly within a screen's area for windows.
// Only before the window has its native window: QWidget::move places a frame
// until then, and the native window made then asks the window manager to
// place its frame (north-west gravity); made earlier, the native window keeps
// the place of the window inside its frame, and so does every move. Making a
// native window makes those of its owner and of every window it owns: place
// them all before any is shown.
void PlaceFrame(QWidget& window, QPoint place);

// The top left that keeps frame wholly within one of the screens' areas (as
// far as it fits; its top left stays in sight when it does not): the screen
// it overlaps most, or the first screen when it overlaps none. frame's own
// top left when it is wholly within one already, or when there is no screen.
QPoint KeptOnScreen(const QRect& frame, const QList<QRect>& screens);

} // namespace zelk
