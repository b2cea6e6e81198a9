/*
 * Undoes the sRGB curve on each channel, weighs the channels into one luminance per colour, and
 * compares the two.
 */
#include "common/widgets/Contrast.h"

#include <algorithm>
#include <cmath>

namespace zelk {
namespace {

// One sRGB channel, 0..1, made linear.
double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    // The weights add up to 1, so white gives 1 and black 0.
    return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) +
           0.0722 * Linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // Taking the larger over the smaller makes the argument order irrelevant; black still divides
    // by 0.05, never zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace zelk
