/*
 * Works out, in whole pixels, where the parts of an instrument go in a control of a given size.
 * The functions keep no state.
 */
#include "sensors/InstrumentGeometry.h"

#include <cstdlib>

namespace zelk::instrument {

QRect DialBox(QSize control, double aspect) {
    const int w = control.width();
    const int h = control.height();
    int left = 0, top = 0, right = w, bottom = h;
    // The aspect is height over width. A 200 by 100 control with aspect 1 gives a square from 50
    // to 150 across; less the margin of 5 on each side, the box is 90 by 90 at (55, 5).
    if (h < w * aspect) {
        const int across = static_cast<int>(h / aspect);
        left = static_cast<int>(w - h / aspect) / 2;
        right = left + across;
    } else if (h > w * aspect) {
        const int down = static_cast<int>(w * aspect);
        top = static_cast<int>(h - w * aspect) / 2;
        bottom = top + down;
    }
    return QRect(left + 5, top + 5, right - left - 10, bottom - top - 10);
}

QRect LetterBox(const QRect& dial) {
    const int w = dial.width();
    const int h = dial.height();
    return QRect(-(w / 2), -(h / 2), w, h);
}

QPoint TopViewOrigin(QSize control) {
    return {(control.width() - kTopViewSize.width()) / 2,
            (control.height() - kTopViewSize.height()) / 2};
}

QPoint SideViewOrigin(QSize control) {
    return {(control.width() - kSideViewSize.width()) / 2,
            (control.height() - kSideViewSize.height()) / 2 + 10};
}

std::vector<JetArc> JetArcs(int marks, int cx, int lowerBase, int upperBase) {
    std::vector<JetArc> arcs;
    if (marks == 0)
        return arcs;
    const int s = marks > 0 ? 1 : -1;
    // The sign of marks picks the base and the direction: 3 gives y at lowerBase, +2 and +4, with
    // 5, 6 and 7 beside them; -2 gives upperBase and upperBase - 2.
    const int y0 = marks > 0 ? lowerBase : upperBase;
    const int count = std::abs(marks);
    arcs.reserve(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j)
        arcs.push_back({QPoint(cx, y0 + 2 * s * j), 5 + j, marks > 0});
    return arcs;
}

} // namespace zelk::instrument
