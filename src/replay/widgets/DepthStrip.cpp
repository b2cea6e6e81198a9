/*
 * Draws a strip holding a recording's depth profile and event marks, and answers clicks and
 * tooltips on those marks. Each setter drops the cached image and asks for a repaint, and the next
 * paintEvent has Drawn build it again. The profile and the marks share the rectangle from Scale
 * but not its range: the profile runs over span_, the marks over frames_. Painting, clicks and
 * tooltips place marks through MarkX, so a hit agrees with what is seen.
 */
#include "replay/widgets/DepthStrip.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace zelk {

DepthStrip::DepthStrip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("depthStrip"));
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DepthStrip::SetProfile(std::shared_ptr<const DepthProfile> profile, std::int64_t span) {
    profile_ = std::move(profile);
    // At least 1, so that the scale never covers an empty range.
    span_ = std::max<std::int64_t>(span, 1);
    drawn_ = QImage();
    update();
}

void DepthStrip::SetEvents(std::vector<ReplayEventMark> events, std::int64_t frames) {
    events_ = std::move(events);
    frames_ = std::max<std::int64_t>(frames, 1);
    drawn_ = QImage();
    update();
}

void DepthStrip::SetInset(int inset) {
    inset_ = std::max(inset, 0);
    drawn_ = QImage();
    update();
}

bool DepthStrip::HasContent() const {
    return (profile_ != nullptr && !profile_->IsEmpty()) || !events_.empty();
}

ProfileScale DepthStrip::Scale() const {
    ProfileScale scale;
    scale.rect = QRectF(inset_, 1, std::max(width() - 2 * inset_, 1), std::max(height() - 2, 1));
    scale.to = span_;
    // Depths are in decimetres. A deepest point of 124 puts the bottom at 155; one of 8 or less,
    // or no profile at all, gets the floor of 10, which is one metre.
    const int deepest =
        profile_ != nullptr && profile_->Deepest() ? profile_->Deepest()->depthDm : 0;
    // The deepest point's mark below it stays inside the strip.
    scale.bottomDm = std::max(int(std::ceil(deepest * 1.25)), 10);
    return scale;
}

double DepthStrip::MarkX(std::int64_t frame) const {
    // The slider's handle stands at the last frame at its far end.
    ProfileScale scale = Scale();
    // Of 101 frames, frame 100 is the far end. A single frame would make the range 0, hence the
    // floor of 1.
    scale.to = std::max<std::int64_t>(frames_ - 1, 1);
    return scale.X(frame);
}

QImage DepthStrip::Drawn() const {
    if (!drawn_.isNull())
        return drawn_;
    const qreal ratio = devicePixelRatioF();
    // The image has the screen's own pixels, while the ratio set on it lets the painter work in
    // widget coordinates: at a ratio of 2, a strip of 300 by 28 gets an image of 600 by 56.
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRectF(Scale().rect), palette().color(QPalette::Base));
    if (profile_ != nullptr)
        PaintDepthProfile(painter, *profile_, Scale(), kLook);
    // Painted after the profile, so that the marks lie on top of it.
    painter.setPen(QPen(kEventColor, 2));
    for (const ReplayEventMark& mark : events_) {
        const double x = MarkX(mark.frame);
        painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    return image;
}

void DepthStrip::paintEvent(QPaintEvent* /*event*/) {
    if (drawn_.isNull() || drawn_.size() != size() * devicePixelRatioF())
        drawn_ = Drawn();
    QPainter(this).drawImage(QPointF(0, 0), drawn_);
}

std::optional<ReplayEventMark> DepthStrip::EventAt(double x) const {
    std::optional<ReplayEventMark> nearest;
    // The half pixel widens the reach: a mark 4.4 pixels away is hit, one at 4.5 is not. Of two
    // marks equally near, the earlier in the list wins, as only a smaller distance replaces it.
    double nearestDistance = kMarkReach + 0.5;
    for (const ReplayEventMark& mark : events_) {
        const double distance = std::abs(MarkX(mark.frame) - x);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = mark;
        }
    }
    return nearest;
}

void DepthStrip::mousePressEvent(QMouseEvent* event) {
    const std::optional<ReplayEventMark> mark = EventAt(event->position().x());
    if (event->button() == Qt::LeftButton && mark)
        emit EventChosen(mark->frame);
    QWidget::mousePressEvent(event);
}

bool DepthStrip::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<ReplayEventMark> mark = EventAt(help->pos().x()))
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("Event %1: click to go to it").arg(mark->number),
                               this);
        else if (profile_ != nullptr && profile_->Deepest())
            QToolTip::showText(
                help->globalPos(),
                QStringLiteral("Depth over the recording; the deepest point, %1 m, is marked")
                    .arg(QString::number(profile_->Deepest()->depthDm / 10.0, 'f', 1)),
                this);
        else
            QToolTip::hideText();
        // Handled here in every case, so QWidget never shows a tooltip of its own over these.
        return true;
    }
    return QWidget::event(event);
}

} // namespace zelk
