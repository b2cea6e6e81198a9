#pragma once

#include <QLabel>

namespace zelk {

// A text label that acts as a link: dark blue at all times, underlined only
// while the pointer is over it, with the hand cursor. A click is reported
// to the owner through Clicked(); what it opens is the owner's business.
// Everything it changes is its own (its colour and font), so a dialog may
// hold any number of links beside plain labels, and nothing outlives it.
class HyperlinkLabel : public QLabel {
    Q_OBJECT
public:
    HyperlinkLabel(const QString& text, QWidget* parent);

    static constexpr QRgb kColor = qRgb(0, 0, 192);

signals:
    void Clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetUnderlined(bool underlined);

    bool pressed_ = false; // the left button went down on the link
};

} // namespace zelk
