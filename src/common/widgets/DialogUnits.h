#pragma once

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QRect>
#include <QWidget>

#include <cmath>

namespace zelk {

// Places controls by dialog units, so a panel keeps its designed arrangement
// in whatever font it is drawn with: a horizontal unit is a quarter of the
// average width of the letters A..Z and a..z, a vertical unit an eighth of
// the character height, both measured in the dialog's own font.
//
// The average width is kept exact rather than rounded to whole pixels as the
// platform the layouts were drawn for does: our fonts and styles need more
// room for the same text than that platform's did, and the rounding alone
// cost long labels their last letters.
class DialogUnits {
public:
    explicit DialogUnits(const QWidget* dialog) {
        static const QString alphabet =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        baseX_ = QFontMetricsF(dialog->font()).horizontalAdvance(alphabet) / alphabet.size();
        baseY_ = QFontMetrics(dialog->font()).height();
    }

    int X(int units) const { return static_cast<int>(std::lround(units * baseX_ / 4)); }
    int Y(int units) const { return (units * baseY_ + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }
    void Place(QWidget* control, int x, int y, int w, int h) const {
        control->setGeometry(Rect(x, y, w, h));
    }

private:
    double baseX_;
    int baseY_;
};

} // namespace zelk
