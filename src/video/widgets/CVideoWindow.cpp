#include "video/widgets/CVideoWindow.h"

#include <QPainter>

namespace zelk {

CVideoWindow::CVideoWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CVideoWindow"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CVideoWindow::OpenVideoLink(const ConnectionId& /*id*/, Ipv4 /*server*/) {}

void CVideoWindow::StopVideo(bool /*releaseLink*/) {}

bool CVideoWindow::HasRenderer() const { return false; }

void CVideoWindow::RepaintPicture() { update(); }

void CVideoWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

} // namespace zelk
