/*
 * Adds an end-of-movement report to QSlider. Mouse, key and wheel events each decide whether a
 * movement has ended and then call EndTrack, which runs the handler if one is set.
 */
#include "control/widgets/Trackbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace zelk {

namespace {

bool IsSteppingKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

Trackbar::Trackbar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void Trackbar::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    const bool movingButton =
        event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton;
    // With left and middle both held, releasing one reports nothing; the last release does.
    if (movingButton && event->buttons() == Qt::NoButton)
        EndTrack();
}

void Trackbar::keyReleaseEvent(QKeyEvent* event) {
    if (!IsSteppingKey(event->key())) {
        QSlider::keyReleaseEvent(event);
        return;
    }
    // Accepted here, so the release does not go on to the parent widget.
    event->accept();
    if (!event->isAutoRepeat())
        EndTrack();
}

void Trackbar::wheelEvent(QWheelEvent* event) {
    const int before = value();
    QSlider::wheelEvent(event);
    // A wheel step against the end of the range changes nothing and is not reported.
    if (value() != before)
        EndTrack();
}

void Trackbar::EndTrack() {
    if (endTrack_)
        endTrack_();
}

} // namespace zelk
