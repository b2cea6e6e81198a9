/*
 * Turns the filter settings and a picture's statistics into lookup tables for luma, Cb and Cr, and
 * moves the settings to and from the store through one list of entries. In the luma table
 * brightness comes before contrast, and in the chroma tables the colour offset comes before
 * saturation. Values stay unclamped between the two steps, so only the final result is cut to a
 * byte.
 */
#include "picture/ImageFilters.h"

#include "common/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace zelk {
namespace {

constexpr double kAutoContrast = 0.3676470588235294;    // 1 / 2.72
constexpr double kManualContrast = 0.03333333333333333; // 1 / 30

// Truncates toward zero, then clamps to a byte.
std::uint8_t TruncateToByte(double value) {
    if (!(value > 0.0)) // also NaN
        return 0;
    // Tested before the cast, since converting a double that does not fit the byte is undefined.
    if (value >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(value);
}

std::uint8_t ClampToByte(std::int64_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

bool IsIdentity(const std::array<std::uint8_t, 256>& table) {
    for (int i = 0; i < 256; ++i)
        if (table[static_cast<std::size_t>(i)] != i)
            return false;
    return true;
}

} // namespace

FilterSettings LoadFilterSettings() {
    FilterSettings settings;
    // The member's initial value goes in as the default, so the defaults stand in FilterSettings
    // alone.
    for (const FilterEntry& e : kFilterEntries)
        settings.*e.field = GetProfileInt(QString::fromLatin1(kFilterSection),
                                          QString::fromLatin1(e.entry), settings.*e.field);
    return settings;
}

void SaveFilterSettings(const FilterSettings& settings) {
    std::array<ProfileInt, kFilterEntries.size()> entries;
    for (std::size_t i = 0; i < kFilterEntries.size(); ++i)
        entries[i] = {QString::fromLatin1(kFilterSection),
                      QString::fromLatin1(kFilterEntries[i].entry),
                      settings.*kFilterEntries[i].field};
    WriteProfileInts(entries);
}

bool StatisticsNeeded(const FilterSettings& s) {
    return (s.colourOn && s.colourAuto) || (s.contrastOn && s.contrastAuto) ||
           (s.saturationOn && s.saturationAuto) || (s.brightnessOn && s.brightnessAuto);
}

FilterTables BuildFilterTables(const FilterSettings& s, PictureStatistics statistics) {
    // 64-bit throughout: the settings may hold any 32-bit value.
    std::int64_t a = statistics.below;
    std::int64_t b = statistics.above;
    std::int64_t e = statistics.meanY;

    // Brightness: the automatic offset moves the mean luma towards 127.
    std::int64_t h = 0;
    if (s.brightnessOn) {
        // The automatic offset puts the mean at 127 plus twice its distance from the middle of a
        // and b: for 20, 120 and a mean of 80, h is 2 * 10 - 80 + 127 = 67 and e becomes 147.
        h = s.brightnessAuto ? 2 * (e - (a + b) / 2) - e + 127 : std::int64_t{s.brightnessValue};
        // All three move together, so the contrast step below sees the same distances around a
        // shifted pivot.
        a += h;
        b += h;
        e += h;
    }

    // Contrast gains either side of the pivot e, at least 1, at most 10.
    const double ed = static_cast<double>(e);
    // The 1.1 keeps the divisor above zero when b equals e. With e 100 and b 130 the gain is 155 /
    // 31.1 / 2.72, about 1.83.
    double gainAbove = s.contrastAuto
                           ? (255.0 - ed) / (static_cast<double>(b - e) + 1.1) * kAutoContrast
                           : 1.0 + s.contrastAbove * kManualContrast;
    double gainBelow = s.contrastAuto ? ed / (static_cast<double>(e - a) + 1.1) * kAutoContrast
                                      : 1.0 + s.contrastBelow * kManualContrast;
    // Contrast is never reduced: a manual value of -30 gives 0, raised to 1, and 270 already
    // reaches 10.
    gainAbove = std::clamp(gainAbove, 1.0, 10.0);
    gainBelow = std::clamp(gainBelow, 1.0, 10.0);

    // The automatic offsets bring the mean chroma to the neutral 128: a mean Cb of 120 gives +8.
    const std::int64_t u = s.colourAuto ? 128 - std::int64_t{statistics.meanCb} : s.colourCb;
    const std::int64_t v = s.colourAuto ? 128 - std::int64_t{statistics.meanCr} : s.colourCr;

    // A grey picture (no chroma excursion) gives an infinite gain, limited to 5.
    double saturation = s.saturationAuto ? 64.0 / std::max(statistics.cbPeak, statistics.crPeak)
                                         : s.saturationValue * 0.05;
    // A manual value of 20 leaves the chroma as it is, 0 makes the picture grey, and from 100 on
    // the gain stays at 5.
    saturation = std::min(saturation, 5.0);

    FilterTables tables;
    for (std::int64_t i = 0; i < 256; ++i) {
        const auto entry = static_cast<std::size_t>(i);
        std::int64_t y = s.brightnessOn ? i + h : i;
        std::uint8_t outY;
        if (s.contrastOn) {
            // Both branches meet at the pivot, which maps to itself. With e 100 and a gain of 2
            // above it, 110 becomes 120.
            outY = y >= e ? TruncateToByte(ed + gainAbove * static_cast<double>(y - e))
                          : TruncateToByte(ed - gainBelow * static_cast<double>(e - y));
        } else {
            outY = ClampToByte(y);
        }
        std::int64_t cb = s.colourOn ? i + u : i;
        std::int64_t cr = s.colourOn ? i + v : i;
        if (s.saturationOn) {
            // The gain works around 128, so neutral chroma stays neutral: at gain 2, 138 becomes
            // 148.
            tables.cb[entry] = TruncateToByte(saturation * static_cast<double>(cb - 128) + 128.0);
            tables.cr[entry] = TruncateToByte(saturation * static_cast<double>(cr - 128) + 128.0);
        } else {
            tables.cb[entry] = ClampToByte(cb);
            tables.cr[entry] = ClampToByte(cr);
        }
        tables.y[entry] = outY;
    }
    // Judged by the finished tables, so a correction that is on but changes nothing, such as a
    // manual brightness of 0, still counts as identity.
    tables.yIdentity = IsIdentity(tables.y);
    tables.cbIdentity = IsIdentity(tables.cb);
    tables.crIdentity = IsIdentity(tables.cr);
    return tables;
}

} // namespace zelk
