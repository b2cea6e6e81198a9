#pragma once

#include <QWidget>

namespace zelk {

// Texts that warn of a failing link or device are dark red and bold, in the
// status bar and in the tool windows alike, so the operator knows them at a
// glance.
inline void SetAlarmLook(QWidget* widget, bool alarm) {
    widget->setStyleSheet(alarm ? QStringLiteral("color: #b00000; font-weight: bold;") : QString());
}

} // namespace zelk
