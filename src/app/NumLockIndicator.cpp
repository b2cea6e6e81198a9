#include "app/NumLockIndicator.h"

#include <QApplication>
#include <QKeyEvent>

namespace zelk {
namespace {

constexpr quint32 kX11NumLockMask = 0x10; // Mod2, where X servers put Num Lock
const QString kText = QStringLiteral("NUM");

} // namespace

NumLockIndicator::NumLockIndicator(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("numIndicator"));
    // Keep the pane's width whether the text shows or not.
    setMinimumWidth(fontMetrics().horizontalAdvance(kText) + 8);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        qApp->installEventFilter(this);
}

bool NumLockIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        setText((key->nativeModifiers() & kX11NumLockMask) ? kText : QString());
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace zelk
