#pragma once

#include "common/widgets/Contrast.h"

#include <QWidget>

namespace zelk {

// Texts that warn of a failing link or device are red and bold, in the
// status bar and in the tool windows alike, so the operator knows them at a
// glance: dark red on a light window, a light red where a dark theme would
// swallow the dark one, and the window's own text colour, bold, on a grey
// that no red stands out on.
inline void SetAlarmLook(QWidget* widget, bool alarm) {
    if (!alarm) {
        widget->setStyleSheet(QString());
        return;
    }
    const QColor window = widget->palette().color(QPalette::Window);
    QColor ink = widget->palette().color(QPalette::WindowText);
    for (const QColor red : {QColor(0xb0, 0, 0), QColor(0xff, 0x80, 0x80)}) {
        if (ContrastRatio(red, window) >= kTextContrast) {
            ink = red;
            break;
        }
    }
    widget->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(ink.name()));
}

} // namespace zelk
