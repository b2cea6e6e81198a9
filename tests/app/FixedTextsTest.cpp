// Texts whose number format is fixed read the same under a locale that
// writes a decimal comma as under the C locale.
#include "common/NumberText.h"
#include "recording/RecordingProgress.h"
#include "sensors/InstrumentReadings.h"
#include "support/CommaLocale.h"
#include "support/QtPrint.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CStreamStatisticsDialog.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using test::CommaLocaleTest;

// The expected texts are what printf's %g gives in the C locale, where the precision counts
// significant digits and not decimals, and trailing zeros are dropped. A comma taken from the
// test's locale would fail the rows with a fraction.
TEST_F(CommaLocaleTest, FormatGWritesWhatPrintfWritesInTheCLocale) {
    struct Case {
        double value;
        int precision;
        const char* text;
    };
    // The exponent form starts once the decimal exponent reaches the precision. 150 at precision 2
    // has exponent 2 and turns into 1.5e+02, while 1234.6 at precision 4 has exponent 3 and rounds
    // to 1235. Small values switch below 1e-04, as 0.000012 does.
    const Case cases[] = {
        {25, 2, "25"},      {7.5, 2, "7.5"},
        {0.12, 2, "0.12"},  {150, 2, "1.5e+02"},
        {0, 2, "0"},        {0.000012, 2, "1.2e-05"},
        {0.125, 2, "0.12"}, {-0.0625, 2, "-0.062"}, // exact halves round to even
        {12.5, 4, "12.5"},  {1234.6, 4, "1235"},
        {-1.5, 4, "-1.5"},  {359, 3, "359"},
        {-90, 3, "-90"},    {1025, 3, "1.02e+03"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatG(c.value, c.precision), QString::fromLatin1(c.text))
            << c.value << " " << c.precision;
}

TEST_F(CommaLocaleTest, ProgramTextsKeepTheirDecimalPoint) {
    EXPECT_EQ(CameraRatesTitle(7.5, 1.2), QStringLiteral("Camera Control : 7.5 f/s : 1.2 Mb/s"));
    EXPECT_EQ(DepthText(12.5), QStringLiteral("12.5m"));
    EXPECT_EQ(DepthText(-1.5), QStringLiteral("-1.5m"));
    EXPECT_EQ(HeadingText(-90), QStringLiteral("-90\u00B0"));
    EXPECT_EQ(HeadingText(1025), QStringLiteral("1.02e+03\u00B0")); // an exact half, to even
}

TEST_F(CommaLocaleTest, RecordingStatusGivesTheFileItsLengthAndSize) {
    using std::chrono::milliseconds;
    // Each row pairs a recording's name, length and size with the whole status line, so spacing,
    // padding and unit are checked together.
    struct Case {
        RecordingProgress progress;
        const char* text;
    };
    // Lengths are cut to whole seconds, not rounded: 751'999 ms is 751 s, hence 00:12:31. Hours
    // run on past a day, so 90'061 s reads 25:01:01. Sizes count in powers of 1024: 536'870'912
    // bytes are 512.0 MB, and 4'294'967'295, one byte short of 4 GB, rounds up to 4.0.
    const Case cases[] = {
        {{QStringLiteral("dive.avi"), milliseconds(751'999), 1'288'490'189},
         "\u25CF dive.avi 00:12:31 1.2 GB"},
        {{QStringLiteral("x.avi"), milliseconds(0), 0}, "\u25CF x.avi 00:00:00 0.0 MB"},
        {{QStringLiteral("a b (2).avi"), milliseconds(90'061'000), 536'870'912},
         "\u25CF a b (2).avi 25:01:01 512.0 MB"},
        {{QStringLiteral("big.avi"), milliseconds(3'600'000), 4'294'967'295},
         "\u25CF big.avi 01:00:00 4.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingStatusText(c.progress), QString::fromUtf8(c.text));
}

TEST_F(CommaLocaleTest, StreamStatisticsKeepTheirDecimalPoint) {
    StreamFigures figures;
    figures.seconds = 1.002;
    figures.picturesReceived = 24.96;
    figures.picturesShown = 1234.5;
    // Already a rate per second: 1'234'567 bytes times 8 is 9.88 Mbit/s. Dividing by the 1.002
    // seconds above would give 9.86 and fail the row.
    figures.bytesReceived = 1'234'567;
    // Kilobytes are thousands here. 48.25 is an exact half and goes to the even digit, 48.2, as
    // the latency 1500.25 goes to 1500.2.
    figures.largestPacket = 48'250;
    figures.decodeMeanMs = 3.14;
    figures.decodeMaxMs = 12;
    figures.latencyKnown = true;
    figures.latencyP50Ms = 11.96;
    figures.latencyP99Ms = 1500.25;
    figures.queueDepth = 2;
    figures.queueDrops = 0.5;
    figures.queueDropsDive = 1200;
    figures.linkLosses = 3;
    figures.reconnections = 2;
    const auto rows = DescribeStreamFigures(figures);
    // Names and values alternate, so row r has its name at 2r and its value at 2r + 1. A row added
    // or moved in DescribeStreamFigures needs its pair at the same place here.
    const char* const expected[] = {
        "Pictures received",
        "25.0/s",
        "Pictures shown",
        "1234.5/s",
        "Pictures refused",
        "0.0/s",
        "Data rate",
        "9.88 Mbit/s",
        "Largest packet",
        "48.2 kB",
        "Decode time",
        "3.1 ms, at most 12.0 ms",
        "Added latency",
        "p50 12.0 ms, p99 1500.2 ms (last 10 s)",
        "Queue",
        "2 waiting, dropped 0.5/s, 1200 this dive",
        "Link lost",
        "3 this dive",
        "Reconnections",
        "2 this dive",
    };
    for (std::size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].name, QString::fromLatin1(expected[2 * row]));
        EXPECT_EQ(rows[row].value, QString::fromLatin1(expected[2 * row + 1]));
    }
    // Nothing measured yet: no rates, no latency.
    const auto unmeasured = DescribeStreamFigures(StreamFigures{});
    EXPECT_EQ(unmeasured[0].value, QStringLiteral("\u2014"));
    EXPECT_EQ(unmeasured[6].value, QStringLiteral("\u2014"));
    // A count for the dive starts at a true zero, so it reads 0 where an unmeasured rate or
    // latency shows a dash.
    EXPECT_EQ(unmeasured[8].value, QStringLiteral("0 this dive"));
}

} // namespace
} // namespace zelk
