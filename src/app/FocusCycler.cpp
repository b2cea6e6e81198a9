#include "app/FocusCycler.h"

#include <QKeyEvent>

namespace zelk {
namespace {

bool TakesFocus(const QWidget* control, const QWidget* window) {
    return control->isEnabled() && control->isVisibleTo(window) &&
           (control->focusPolicy() & Qt::TabFocus) != 0;
}

// Where the keys should go in a window: the control that had the focus there
// last, else its first control in Tab order, else the window itself (the
// video window has no controls).
QWidget* FocusTarget(QWidget* window) {
    QWidget* last = window->focusWidget();
    if (last != nullptr && last != window && window->isAncestorOf(last) && TakesFocus(last, window))
        return last;
    for (QWidget* control = window->nextInFocusChain(); control != window;
         control = control->nextInFocusChain()) {
        if (window->isAncestorOf(control) && TakesFocus(control, window))
            return control;
    }
    return window;
}

} // namespace

FocusCycler::FocusCycler(Windows windows, QObject* parent)
    : QObject(parent), windows_(std::move(windows)) {}

void FocusCycler::CycleFocus() {
    const int count = static_cast<int>(windows_.size());
    // At most one full turn: the video window is always visible, but a window
    // that is gone must not make this loop for ever.
    for (int step = 0; step < count; ++step) {
        index_ = (index_ + 1) % count;
        QWidget* window = windows_[static_cast<std::size_t>(index_)];
        if (window && window->isVisible()) {
            window->activateWindow();
            FocusTarget(window)->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

bool FocusCycler::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    // An unhandled key event reaches the filter again for each parent it
    // propagates to; setting the Ctrl flag twice is harmless and a consumed
    // Tab does not propagate.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool pressed = type == QEvent::KeyPress;
    if (key->key() == Qt::Key_Control) {
        ctrlDown_ = pressed;
        return false;
    }
    // With Shift held as well, Qt reports Tab as Backtab: it walks the same way.
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && ctrlDown_ && pressed) {
        CycleFocus();
        return true;
    }
    return false;
}

} // namespace zelk
