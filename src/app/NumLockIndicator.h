#pragma once

#include <QLabel>

namespace zelk {

// The status bar's "NUM" pane: shows the text while Num Lock is on. Qt has
// no query for the lock state, so the pane reads it from the X11 modifier
// state that comes with every key event; until the first key event, and on
// platforms that do not report it, the pane stays empty rather than guess.
class NumLockIndicator : public QLabel {
    Q_OBJECT
public:
    explicit NumLockIndicator(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zelk
