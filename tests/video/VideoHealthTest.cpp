/*
 * Fills a VideoHealth from each row of a table and checks the wording and the alarm flag that
 * DescribeVideoHealth returns for it, under a locale with a decimal comma.
 */
#include "video/VideoHealth.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// Under a locale that writes "1.000" and "24,6": the pane's numbers must not follow it.
class VideoHealthTextTest : public test::CommaLocaleTest {};

TEST_F(VideoHealthTextTest, RateAndAgeUntilThePicturesStopForMoreThanASecond) {
    struct Case {
        bool watching;
        bool paused;
        double perSecond;
        std::chrono::milliseconds quiet;
        const char* text;
        bool alarm;
    };
    // The rows pin the rounding and the limit: 24.6 pictures a second read as 25, but 12500 ms
    // read as 12 s, cut and not rounded. At 1000 ms the age is still shown; at 1001 ms the alarm
    // starts.
    const Case cases[] = {
        {false, false, 0, 5000ms, "", false}, // video off: nothing, however long
        {true, false, 25, 40ms, "Video 25 f/s \u00B7 40 ms", false},
        {true, false, 24.6, 1000ms, "Video 25 f/s \u00B7 1000 ms", false},
        {true, false, 25, 1001ms, "No video for 1 s", true},
        {true, false, 0, 12500ms, "No video for 12 s", true},
        {true, true, 0, 30000ms, "Video paused", false}, // the operator's own doing
    };
    for (const Case& c : cases) {
        VideoHealth health;
        health.pictures.watching = c.watching;
        health.pictures.perSecond = c.perSecond;
        health.pictures.quiet = c.quiet;
        health.paused = c.paused;
        const VideoHealthText shown = DescribeVideoHealth(health);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << c.quiet.count();
        EXPECT_EQ(shown.alarm, c.alarm) << c.text;
    }
}

} // namespace
} // namespace zelk
