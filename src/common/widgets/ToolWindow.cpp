/*
 * A non-modal dialog that reports being shown or hidden through one signal and swallows the Enter
 * keys.
 */
#include "common/widgets/ToolWindow.h"
#include "common/widgets/ObjectNames.h"

#include <QKeyEvent>

namespace zelk {

ToolWindow::ToolWindow(const QString& title, int dialogId, QWidget* owner)
    : QDialog(owner, Qt::Tool) {
    setWindowTitle(title);
    setModal(false);
    setObjectName(DialogName(dialogId));
}

void ToolWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // QDialog would click its default button on these keys, so they are accepted here and never
    // reach it.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event); // Escape rejects, which hides
    }
}

void ToolWindow::showEvent(QShowEvent* event) {
    // The base class goes first, so listeners hear of the change after QDialog has handled it;
    // hideEvent keeps the same order.
    QDialog::showEvent(event);
    emit VisibilityChanged(true);
}

void ToolWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    emit VisibilityChanged(false);
}

} // namespace zelk
