#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

// Where the compass and depth instruments put their parts, in pixels of the
// control. Integer halves truncate toward zero throughout, so that a picture
// lands on the same pixel whatever draws it.
namespace zelk::instrument {

inline constexpr QSize kTopViewSize{21, 40};  // the vehicle from above, front at the top
inline constexpr QSize kSideViewSize{60, 35}; // the vehicle from the side

// The compass dial: the largest box whose ellipse is a circle on a screen of
// this aspect (pixel height over pixel width, 1 for square pixels), centred
// in the control, 5 pixels in on every side. Left and top are inside, and
// left + width is the first column outside.
QRect DialBox(QSize control, double aspect);

// The dial box moved so that its centre lies at the origin; each card letter
// is drawn at the top of it, turned about the control's centre.
QRect LetterBox(const QRect& dial);

// Top-left corners of the two vehicle pictures: the top view centred, the
// side view centred and 10 pixels lower.
QPoint TopViewOrigin(QSize control);
QPoint SideViewOrigin(QSize control);

// One arc of a jet's fan: the quarter of the circle of this centre and radius
// that faces down (a positive jet value) or up (a negative one).
struct JetArc {
    QPoint centre;
    int radius = 0;
    bool opensDown = true;
    friend bool operator==(const JetArc&, const JetArc&) = default;
};

// The fan for a number of marks at column cx: from the lower base downward
// for positive numbers, from the upper base upward for negative ones, each arc
// one pixel wider and three pixels further out than the one before. The
// number is not limited.
std::vector<JetArc> JetArcs(int marks, int cx, int lowerBase, int upperBase);

} // namespace zelk::instrument
