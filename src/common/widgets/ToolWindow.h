#pragma once

#include <QDialog>

namespace zelk {

// A floating tool window of the main frame: created once, hidden or shown,
// never destroyed before the frame. The close box and Escape hide it; Enter
// does nothing, so a stray key press never fires a panel's button.
class ToolWindow : public QDialog {
    Q_OBJECT
public:
    // dialogId, the dialog's resource number, names the window "dialog<id>".
    ToolWindow(const QString& title, int dialogId, QWidget* owner);

signals:
    void VisibilityChanged(bool visible);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

} // namespace zelk
