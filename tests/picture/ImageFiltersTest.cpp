/*
 * Checks the picture filters from stored settings to output bytes. BuildFilterTables turns
 * FilterSettings and PictureStatistics into one lookup table of 256 entries per plane,
 * GatherStatistics measures a picture for the automatic modes, and ApplyFilterTables maps the
 * planes through the tables. The tables are checked against values worked out by hand, the
 * statistics against a slow reference written here, and the mapping byte by byte. The random
 * generators have fixed seeds, so a failure repeats with the same data. The last test writes to
 * the settings store and therefore reads the defaults before it saves.
 */
#include "picture/ImageFilters.h"
#include "common/SettingsStore.h"
#include "picture/PictureOps.h"
#include "picture/PictureStatistics.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

namespace zelk {
namespace {

// True when each of the 256 entries equals its own index, so that mapping a plane through the
// table leaves it unchanged.
bool Identity(const std::array<std::uint8_t, 256>& table) {
    for (int i = 0; i < 256; ++i)
        if (table[static_cast<std::size_t>(i)] != i)
            return false;
    return true;
}

// One row of the table test: set changes a default FilterSettings, statistics stands in for a
// measured picture, and check inspects the tables built from both.
struct TableCase {
    const char* name;
    std::function<void(FilterSettings&)> set;
    PictureStatistics statistics;
    std::function<void(const FilterTables&)> check;
};

TEST(ImageFilters, TablesFollowTheSettings) {
    const auto noStats = PictureStatistics::Neutral();
    const TableCase cases[] = {
        {"all off", [](FilterSettings&) {}, noStats,
         [](const FilterTables& t) {
             // The contents and the identity flags are checked apart, because a flag could be
             // wrong while its table is right.
             EXPECT_TRUE(Identity(t.y) && Identity(t.cb) && Identity(t.cr));
             EXPECT_TRUE(t.yIdentity && t.cbIdentity && t.crIdentity);
         }},
        {"brightness +50",
         [](FilterSettings& s) {
             s.brightnessOn = 1;
             s.brightnessAuto = 0;
             s.brightnessValue = 50;
         },
         noStats,
         [](const FilterTables& t) {
             // The value is added to the sample and the sum stops at 255: 205 gives 255, and so
             // does each input above it.
             for (int i = 0; i < 256; ++i)
                 EXPECT_EQ(t.y[i], std::min(i + 50, 255)) << i;
             EXPECT_TRUE(Identity(t.cb) && Identity(t.cr));
         }},
        {"brightness -150",
         [](FilterSettings& s) {
             s.brightnessOn = 1;
             s.brightnessAuto = 0;
             s.brightnessValue = -150;
         },
         noStats,
         [](const FilterTables& t) {
             // The sum stops at 0 on the way down: 150 - 150 is just 0, and 255 - 150 leaves 105.
             for (int i = 0; i <= 150; ++i)
                 EXPECT_EQ(t.y[i], 0) << i;
             EXPECT_EQ(t.y[255], 105);
         }},
        {"contrast gains 2",
         [](FilterSettings& s) {
             s.contrastOn = 1;
             s.contrastAuto = 0;
             s.contrastAbove = 30;
             s.contrastBelow = 30;
         },
         noStats,
         [](const FilterTables& t) {
             // Contrast stretches the distance from 127, which stays put. With gain 2, 200 becomes
             // 127 + 2 * 73 = 273, cut to 255, and 100 becomes 127 - 2 * 27 = 73.
             EXPECT_EQ(t.y[127], 127);
             EXPECT_EQ(t.y[200], 255);
             EXPECT_EQ(t.y[100], 73);
         }},
        {"saturation 20",
         [](FilterSettings& s) {
             s.saturationOn = 1;
             s.saturationAuto = 0;
             // 20 is the neutral saturation, a gain of 1, so the chroma tables stay identities
             // although the filter is on.
             s.saturationValue = 20;
         },
         noStats, [](const FilterTables& t) { EXPECT_TRUE(Identity(t.cb) && Identity(t.cr)); }},
        {"saturation 0",
         [](FilterSettings& s) {
             s.saturationOn = 1;
             s.saturationAuto = 0;
             s.saturationValue = 0;
         },
         noStats,
         [](const FilterTables& t) {
             // A gain of 0 moves each chroma sample onto 128, the grey point.
             for (int i = 0; i < 256; ++i)
                 EXPECT_TRUE(t.cb[i] == 128 && t.cr[i] == 128) << i;
         }},
        {"saturation 100",
         [](FilterSettings& s) {
             s.saturationOn = 1;
             s.saturationAuto = 0;
             s.saturationValue = 100;
         },
         noStats,
         [](const FilterTables& t) {
             // 100 is five times the neutral 20, so distances from 128 grow fivefold: 140 gives
             // 128 + 5 * 12 = 188, while 200 would give 488 and is cut to 255.
             EXPECT_EQ(t.cb[140], 188);
             EXPECT_EQ(t.cb[200], 255);
         }},
        {"colour +10 -10",
         [](FilterSettings& s) {
             s.colourOn = 1;
             s.colourAuto = 0;
             s.colourCb = 10;
             s.colourCr = -10;
         },
         noStats,
         [](const FilterTables& t) {
             // Colour shifts the two chroma planes independently, each with its own limit: Cb
             // stops at 255, Cr at 0.
             for (int i = 0; i < 256; ++i) {
                 EXPECT_EQ(t.cb[i], std::min(i + 10, 255)) << i;
                 EXPECT_EQ(t.cr[i], std::max(i - 10, 0)) << i;
             }
         }},
        {"colour auto on mean Cb 120, Cr 136", [](FilterSettings& s) { s.colourOn = 1; },
         PictureStatistics{0, 255, 127, 127, 127, 120, 136},
         [](const FilterTables& t) {
             // The shift brings each mean to 128: 128 - 120 = 8 for Cb and 128 - 136 = -8 for Cr.
             for (int i = 0; i < 256; ++i) {
                 EXPECT_EQ(t.cb[i], std::min(i + 8, 255)) << i;
                 EXPECT_EQ(t.cr[i], std::max(i - 8, 0)) << i;
             }
         }},
        {"saturation auto on grey", [](FilterSettings& s) { s.saturationOn = 1; },
         PictureStatistics{0, 255, 0, 0, 127, 128, 128},
         [](const FilterTables& t) {
             // Both chroma peaks are 0 here, so stretching them to full range has no finite gain.
             // The limit gives 128 + 5 * 12 = 188 for 140, and 128 itself does not move.
             EXPECT_EQ(t.cb[128], 128);
             EXPECT_EQ(t.cr[128], 128);
             EXPECT_EQ(t.cb[140], 188); // gain limited to 5
         }},
        {"contrast auto, neutral", [](FilterSettings& s) { s.contrastOn = 1; }, noStats,
         [](const FilterTables& t) { EXPECT_TRUE(Identity(t.y)); }},
        {"brightness auto, neutral", [](FilterSettings& s) { s.brightnessOn = 1; }, noStats,
         [](const FilterTables& t) { EXPECT_TRUE(Identity(t.y)); }},
        {"extreme manual values stay in range",
         [](FilterSettings& s) {
             s = FilterSettings{1,         0, INT32_MAX, INT32_MIN, 1, 0, INT32_MIN,
                                INT32_MAX, 1, 0,         INT32_MIN, 1, 0, INT32_MAX};
         },
         noStats,
         [](const FilterTables& t) {
             // With operands at the ends of the 32-bit range the results must saturate; a sum or
             // product that wrapped around would leave other values in the tables.
             for (int i = 0; i < 256; ++i)
                 EXPECT_TRUE(t.y[i] == 255 && t.cb[i] == 255 && t.cr[i] == 0) << i;
         }},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so that no setting carries over from the case before.
        FilterSettings settings;
        c.set(settings);
        c.check(BuildFilterTables(settings, c.statistics));
    }
}

// The statistics pass, written as plainly as it reads: every luma sample by
// its offset in the tightly packed plane (the last line standing in for the
// line beyond it), the running mean by division.
PictureStatistics PlainStatistics(const std::vector<std::uint8_t>& y, int pitch,
                                  const std::vector<std::uint8_t>& cb,
                                  const std::vector<std::uint8_t>& cr, int width, int height) {
    // Offsets count in lines of the picture's width, without padding. n is the number of chroma
    // samples per line and of luma pairs read per line, rounded down for odd widths.
    const std::int64_t p = width;
    const std::int64_t n = p / 2;
    // The counts start at 1, which keeps the divisions at the end defined when no sample falls on
    // one side. It also lowers the averages a little: three samples of 100 give 300 / 4 = 75.
    std::int64_t countBelow = 1, countAbove = 1, sumBelow = 0, sumAbove = 0, luma = 0;
    std::int64_t sumCb = 0, sumCr = 0, peakCb = 0, peakCr = 0;
    // Turns a tight offset into a row and column of the padded plane. Offsets run past the line
    // they start on, and on the last line the row is held at height - 1 so that nothing beyond the
    // plane is read.
    const auto at = [&](std::int64_t offset) {
        const std::int64_t row = std::min<std::int64_t>(offset / p, height - 1);
        return y[row * pitch + offset % p];
    };
    for (std::int64_t row = 0; row < height; ++row) {
        for (std::int64_t i = 0; i < n; ++i) {
            // Pairs lie 4 samples apart, so the n pairs of a row spread over two lines. With a
            // width of 8, row 0 reads offsets 0, 1, 4, 5, 8, 9, 12 and 13, the last four from row
            // 1.
            const std::int64_t o = row * p + 4 * i;
            const std::int64_t samples[] = {at(o), at(o + 1)};
            luma += samples[0] + samples[1];
            // The divisor is the pair's offset plus 2, not the number of samples added so far. For
            // flat samples of 100 and a width of 8 the mean starts at 200 / 2 = 100 and ends row 0
            // at 800 / 14 = 57. The pair itself is already in the sum.
            const std::int64_t mean = luma / (2 + row * p + 4 * i);
            for (std::int64_t s : samples) {
                // Strictly below: a sample equal to the mean counts as above.
                if (s < mean) {
                    ++countBelow;
                    sumBelow += s;
                } else {
                    ++countAbove;
                    sumAbove += s;
                }
            }
            const int u = cb[row * n + i];
            const int v = cr[row * n + i];
            sumCb += u;
            sumCr += v;
            // The peak is the largest distance from 128 in either direction, so a sample of 0
            // gives 128 and one of 255 gives 127.
            peakCb = std::max<std::int64_t>(peakCb, std::abs(u - 128));
            peakCr = std::max<std::int64_t>(peakCr, std::abs(v - 128));
        }
    }
    // Each line adds n chroma samples, half the width, hence the factor 2: 32 samples of 120 in a
    // 16 x 4 picture give 2 * 3840 / 16 / 4 = 120. An odd width still divides by the full width,
    // so its means come out lower.
    return {static_cast<std::int32_t>(sumBelow / countBelow),
            static_cast<std::int32_t>(sumAbove / countAbove),
            static_cast<std::int32_t>(peakCb),
            static_cast<std::int32_t>(peakCr),
            static_cast<std::int32_t>(luma / p / height),
            static_cast<std::int32_t>(2 * sumCb / p / height),
            static_cast<std::int32_t>(2 * sumCr / p / height)};
}

// How a test picture's samples are made.
enum class Samples {
    Random, // uniform from the case's floor to 255
    Flat,   // every sample the floor: the running mean sits on one value
    Smooth, // a gentle slope with a little noise, as a camera's picture
    Halves, // dark above, bright below: the running mean sweeps across many values
};

// Runs GatherStatistics and PlainStatistics over the same planes and demands equal integers, with
// no tolerance, so the order of roundings counts too.
TEST(ImageFilters, StatisticsSampleTheTwoLinePatternInsideThePicture) {
    std::mt19937 random(7);
    // Small and odd widths, a pair across the line end (P = 4k + 1), padded
    // lines, widths that end between whole vector steps, and the largest
    // picture with bright samples for the largest sums; pictures whose
    // running mean holds over long stretches and ones where it keeps moving.
    const struct {
        // floor is used by Random and Flat; Smooth and Halves ignore it.
        int width, height, padding, floor;
        Samples samples;
    } cases[] = {
        {2, 1, 0, 0, Samples::Random},      {3, 3, 0, 0, Samples::Random},
        {5, 4, 3, 0, Samples::Random},      {8, 2, 0, 0, Samples::Random},
        {17, 9, 15, 0, Samples::Random},    {640, 6, 64, 0, Samples::Random},
        {7, 1, 0, 0, Samples::Random},      {101, 5, 0, 0, Samples::Random},
        {1001, 3, 7, 0, Samples::Random},   {4096, 1024, 0, 200, Samples::Random},
        {1920, 120, 0, 128, Samples::Flat}, {1366, 77, 2, 200, Samples::Flat},
        {1921, 64, 0, 0, Samples::Flat},    {642, 300, 0, 254, Samples::Flat},
        {1920, 270, 0, 0, Samples::Smooth}, {1283, 41, 5, 0, Samples::Smooth},
        {1920, 200, 0, 0, Samples::Halves}, {995, 64, 1, 0, Samples::Halves},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " samples " << static_cast<int>(c.samples));
        const int pitch = c.width + c.padding;
        const int n = c.width / 2;
        // Exactly the planes, so that a read past them shows under the sanitizer.
        std::vector<std::uint8_t> y(static_cast<std::size_t>(pitch) * (c.height - 1) + c.width);
        std::vector<std::uint8_t> cb(static_cast<std::size_t>(n) * c.height);
        std::vector<std::uint8_t> cr(cb.size());
        const auto sample = [&](std::size_t index, int line) -> std::uint8_t {
            switch (c.samples) {
            case Samples::Random:
                // With a floor of 200 the remainder is 0 to 55, so samples run from 200 to 255.
                return static_cast<std::uint8_t>(c.floor + random() % (256 - c.floor));
            case Samples::Flat:
                return static_cast<std::uint8_t>(c.floor);
            case Samples::Smooth:
                // The slope climbs from 60 to 159 and starts again after 997 samples, with noise
                // of 0 to 6 on top, so the sum stays within a byte.
                return static_cast<std::uint8_t>(60 + index % 997 / 10 + random() % 7);
            case Samples::Halves:
                return static_cast<std::uint8_t>(2 * line < c.height ? 20 + random() % 5
                                                                     : 230 + random() % 5);
            }
            return 0;
        };
        // Padding bytes are filled like samples, so code that took the pitch for the width would
        // read plausible values and show up only in the results.
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = sample(i, static_cast<int>(i / static_cast<std::size_t>(pitch)));
        // Chroma lines are n long but as many as the luma lines, so Halves splits both planes at
        // the same height.
        for (auto* plane : {&cb, &cr})
            for (std::size_t i = 0; i < plane->size(); ++i)
                (*plane)[i] = sample(i, static_cast<int>(i / static_cast<std::size_t>(n)));
        const PictureStatistics got =
            GatherStatistics({y.data(), cb.data(), cr.data(), pitch, n, c.width, c.height});
        const PictureStatistics want = PlainStatistics(y, pitch, cb, cr, c.width, c.height);
        EXPECT_EQ(got.below, want.below);
        EXPECT_EQ(got.above, want.above);
        EXPECT_EQ(got.cbPeak, want.cbPeak);
        EXPECT_EQ(got.crPeak, want.crPeak);
        EXPECT_EQ(got.meanY, want.meanY);
        EXPECT_EQ(got.meanCb, want.meanCb);
        EXPECT_EQ(got.meanCr, want.meanCr);
    }
}

// Follows one flat picture from measuring to output: the means found are the input of the
// automatic colour filter.
TEST(ImageFilters, AutomaticColourAndSaturationMeasureThePicture) {
    const int width = 16, height = 4;
    std::vector<std::uint8_t> y(width * height, 90), cb(width / 2 * height, 120),
        cr(width / 2 * height, 136);
    const PlanarPicture picture{y.data(), cb.data(), cr.data(), width, width / 2, width, height};
    const PictureStatistics statistics = GatherStatistics(picture);
    EXPECT_EQ(statistics.meanCb, 120);
    EXPECT_EQ(statistics.meanCr, 136);
    EXPECT_EQ(statistics.meanY, 90);

    FilterSettings settings;
    settings.colourOn = 1;
    const FilterTables tables = BuildFilterTables(settings, statistics);
    std::vector<std::uint8_t> outY(y.size()), outCb(cb.size()), outCr(cr.size());
    ApplyFilterTables(tables, picture, outY.data(), outCb.data(), outCr.data());
    // Only colour is on, so luma passes through unchanged.
    EXPECT_EQ(outY, y);
    // 120 + 8 and 136 - 8 both land on 128.
    EXPECT_EQ(outCb[0], 128);
    EXPECT_EQ(outCr[0], 128);
}

TEST(ImageFilters, TablesReachEveryByteOfThePictureAndNoneBeyond) {
    std::mt19937 random(11);
    FilterTables tables;
    // Random entries make a skipped or doubly mapped byte likely to differ from the expected one.
    for (auto* table : {&tables.y, &tables.cb, &tables.cr})
        for (auto& entry : *table)
            entry = static_cast<std::uint8_t>(random());
    // Widths just around 64 and 128 as well as tiny and odd ones, so that both long runs and
    // leftovers at the line end are mapped.
    for (const int width : {2, 3, 63, 64, 65, 130, 257}) {
        SCOPED_TRACE(width);
        const int height = 3, pitch = width + 5, n = width / 2;
        std::vector<std::uint8_t> y(static_cast<std::size_t>(pitch) * height), cb(n * height),
            cr(n * height);
        for (auto* plane : {&y, &cb, &cr})
            for (auto& byte : *plane)
                byte = static_cast<std::uint8_t>(random());
        // Exactly the output planes, so that a write past them shows under the sanitizer.
        std::vector<std::uint8_t> outY(static_cast<std::size_t>(width) * height), outCb(cb.size()),
            outCr(cr.size());
        ApplyFilterTables(tables, {y.data(), cb.data(), cr.data(), pitch, n, width, height},
                          outY.data(), outCb.data(), outCr.data());
        for (int line = 0; line < height; ++line) {
            // Input lines are pitch apart, output lines width apart: the result is packed tightly,
            // without the 5 padding bytes.
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(outY[line * width + x], tables.y[y[line * pitch + x]]);
            // n rounds down, so a width of 3 has one chroma sample per line and 257 has 128.
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(outCb[line * n + i], tables.cb[cb[line * n + i]]);
                ASSERT_EQ(outCr[line * n + i], tables.cr[cr[line * n + i]]);
            }
        }
    }
}

// Reads an entry directly, past LoadFilterSettings, so that an error made alike in saving and
// loading cannot hide. The fallback of -1 differs from the values expected below.
int Stored(const char* entry) {
    return GetProfileInt(QStringLiteral("filter"), QString::fromLatin1(entry), -1);
}

// Pins the names under which settings are stored, since renaming one would lose what users have
// saved.
TEST(ImageFilters, SettingsUseTheStoredKeyOfEachMeaning) {
    // Each test process starts with an empty store of its own.
    const FilterSettings defaults = LoadFilterSettings();
    const std::map<std::string, int> expectedDefaults{
        {"light", 0},
        {"light auto", 1},
        {"light value", 0},
        {"light value2", 0},
        {"color", 0},
        {"color auto", 1},
        {"color value", 0},
        {"color value2", 0},
        {"saturation", 0},
        {"saturation auto", 1},
        {"saturation value", 20},
        {"sharpness", 0},
        {"sharpness auto", 1},
        {"sharpness value", 0},
    };
    // Equal sizes catch an entry added on one side only; at() throws for a name that is not
    // listed.
    ASSERT_EQ(expectedDefaults.size(), kFilterEntries.size());
    for (const FilterEntry& e : kFilterEntries)
        EXPECT_EQ(defaults.*e.field, expectedDefaults.at(e.entry)) << e.entry;

    FilterSettings settings;
    settings.contrastOn = 1;
    settings.contrastAbove = 33;
    settings.brightnessOn = 1;
    settings.brightnessAuto = 0;
    settings.brightnessValue = -42;
    // Set while colour itself stays off: a value must be stored even when its filter is not in
    // use.
    settings.colourCr = -7;
    SaveFilterSettings(settings);
    // Contrast lives under "light…", brightness under "sharpness…".
    EXPECT_EQ(Stored("light"), 1);
    EXPECT_EQ(Stored("light value"), 33);
    EXPECT_EQ(Stored("sharpness"), 1);
    EXPECT_EQ(Stored("sharpness auto"), 0);
    EXPECT_EQ(Stored("sharpness value"), -42);
    EXPECT_EQ(Stored("color value2"), -7);
    // The whole structure is compared, so fields left at their defaults must survive the round
    // trip too.
    EXPECT_EQ(LoadFilterSettings(), settings);
}

} // namespace
} // namespace zelk
