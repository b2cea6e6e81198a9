/*
 * Holds one open question at a time, with number_ as its state: Open sets it, and Enter, Escape,
 * lost focus or the timer all end in Finish, which clears it and emits NoteGiven at most once.
 */
#include "dive/widgets/NoteLine.h"

#include <QApplication>
#include <QKeyEvent>

namespace zelk::dive {

NoteLine::NoteLine(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("noteLine"));
    setAccessibleName(QStringLiteral("Note"));
    setPlaceholderText(QStringLiteral("Note (Enter keeps it, Escape leaves none)"));
    setMinimumWidth(280);
    hide();
    patience_.setSingleShot(true);
    patience_.setInterval(kPatienceMs);
    connect(&patience_, &QTimer::timeout, this, [this] { Finish(true); });
    connect(this, &QLineEdit::textEdited, &patience_, qOverload<>(&QTimer::start));
}

void NoteLine::Open(int number) {
    if (number_ != 0)
        Finish(true);
    number_ = number;
    // Read after Finish, which hands the focus back, so that a line reopened while still open does
    // not remember itself.
    before_ = QApplication::focusWidget();
    clear();
    show();
    setFocus(Qt::OtherFocusReason);
    patience_.start();
}

void NoteLine::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Finish(true);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Finish(false);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NoteLine::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (number_ != 0)
        Finish(true);
}

void NoteLine::Finish(bool keep) {
    const int number = number_;
    if (number == 0)
        return;
    // Cleared before hide and setFocus: both can take the focus away and so call Finish again
    // through focusOutEvent, which would emit the note twice.
    number_ = 0;
    patience_.stop();
    const QString note = text().trimmed();
    hide();
    if (before_ != nullptr)
        before_->setFocus(Qt::OtherFocusReason);
    if (keep && !note.isEmpty())
        emit NoteGiven(number, note);
}

} // namespace zelk::dive
