#pragma once

#include <QColor>

namespace zelk {

// How well two colours stand apart, as the accessibility guidelines of the
// web reckon it: the lighter colour's relative luminance plus 0.05 over the
// darker's plus 0.05, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// What a text needs against its background to be read at a glance, and what
// a line or a mark needs to be seen.
constexpr double kTextContrast = 4.5;
constexpr double kLineContrast = 3.0;

} // namespace zelk
