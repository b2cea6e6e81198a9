#include "account/widgets/HyperlinkLabel.h"

#include <QMouseEvent>

namespace zelk {

HyperlinkLabel::HyperlinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, QColor(kColor));
    setPalette(colors);
    setCursor(Qt::PointingHandCursor);
}

void HyperlinkLabel::SetUnderlined(bool underlined) {
    QFont changed = font();
    changed.setUnderline(underlined);
    setFont(changed);
}

void HyperlinkLabel::enterEvent(QEnterEvent* event) {
    SetUnderlined(true);
    QLabel::enterEvent(event);
}

void HyperlinkLabel::leaveEvent(QEvent* event) {
    SetUnderlined(false);
    QLabel::leaveEvent(event);
}

// A window closed or hidden under the pointer gets no leave: shown again,
// the link must not still look hovered.
void HyperlinkLabel::hideEvent(QHideEvent* event) {
    SetUnderlined(false);
    pressed_ = false;
    QLabel::hideEvent(event);
}

void HyperlinkLabel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

// A click is a press and a release on the link, as with a button: sliding
// off before letting go opens nothing.
void HyperlinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked = pressed_ && event->button() == Qt::LeftButton &&
                         rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (clicked)
        emit Clicked();
}

} // namespace zelk
