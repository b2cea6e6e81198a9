#pragma once

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

namespace zelk {

// Places controls by dialog units, so a panel keeps its designed arrangement
// whatever the font: a horizontal unit is a quarter of the average width of
// the letters, a vertical unit an eighth of the character height. The width
// is measured over the alphabet, as the layouts were designed with, rather
// than taken from the font's own average, which is narrower than its text.
class DialogUnits {
public:
    explicit DialogUnits(const QWidget* dialog) {
        const QFontMetrics metrics(dialog->font());
        static const QString alphabet =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX_ = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
        baseY_ = metrics.height();
    }

    int X(int units) const { return (units * baseX_ + 2) / 4; }
    int Y(int units) const { return (units * baseY_ + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
    void Place(QWidget* control, int x, int y, int w, int h) const {
        control->setGeometry(Rect(x, y, w, h));
    }

private:
    int baseX_;
    int baseY_;
};

} // namespace zelk
