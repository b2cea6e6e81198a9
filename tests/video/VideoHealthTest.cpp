/*
 * Checks the one line of text, and its alarm flag, that DescribeVideoHealth makes from a
 * VideoHealth filled in by hand. The first test covers the picture rate, the age of the last
 * picture and the pause; the second covers refused pictures. Both run under the comma locale and
 * compare whole strings, so a changed separator or rounding fails them.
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
    // The limit is exclusive: 1000 ms without a picture still shows the rate, 1001 ms is the
    // alarm. The rate is rounded, 24.6 to 25, while the seconds of silence are cut off, 12.5 to
    // 12.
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

// Refused pictures are an alarm that says why, whether or not some
// pictures still come; the operator's pause is no alarm.
TEST_F(VideoHealthTextTest, RefusedPicturesSayWhyInTheAlarmLook) {
    struct Case {
        RefusedPictures refused;
        bool paused;
        std::chrono::milliseconds quiet;
        const char* text;
        bool alarm;
    };
    // A refusal goes before both other texts: at 3000 ms it replaces "No video for 3 s", and at 40
    // ms it replaces the rate. Only the pause goes before the refusal. The picture's own size is
    // named for TooLarge alone; for Undecodable it is 0 × 0 and left out.
    const Case cases[] = {
        {{DecodeRefusal::TooLarge, 5000, 4000, 320, 240},
         false,
         3000ms,
         "Pictures refused: 5000 \u00D7 4000 in a 320 \u00D7 240 stream",
         true},
        {{DecodeRefusal::Undecodable, 0, 0, 320, 240},
         false,
         40ms,
         "Pictures refused: they cannot be decoded",
         true},
        {{DecodeRefusal::TooLarge, 10000, 1000, 1280, 720},
         false,
         40ms,
         "Pictures refused: 10000 \u00D7 1000 in a 1280 \u00D7 720 stream",
         true},
        {{DecodeRefusal::Undecodable, 0, 0, 320, 240}, true, 3000ms, "Video paused", false},
    };
    for (const Case& c : cases) {
        VideoHealth health;
        health.pictures.watching = true;
        health.pictures.perSecond = 12;
        health.pictures.quiet = c.quiet;
        health.paused = c.paused;
        health.refused = c.refused;
        const VideoHealthText shown = DescribeVideoHealth(health);
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text));
        EXPECT_EQ(shown.alarm, c.alarm) << c.text;
    }
}

} // namespace
} // namespace zelk
