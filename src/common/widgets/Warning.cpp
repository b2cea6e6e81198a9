/*
 * Sends a warning to the installed sink or, when none is set, to a message box that blocks until
 * it is closed.
 */
#include "common/widgets/Warning.h"

#include <QMessageBox>

namespace zelk {
namespace {

WarningSink& Sink() {
    static WarningSink sink;
    return sink;
}

} // namespace

void ShowWarning(QWidget* owner, const QString& caption, const QString& text) {
    if (Sink()) {
        Sink()(owner, caption, text);
        return;
    }
    QMessageBox::warning(owner, caption, text, QMessageBox::Ok);
}

void SetWarningSink(WarningSink sink) {
    // An empty sink brings the message box back.
    Sink() = std::move(sink);
}

} // namespace zelk
