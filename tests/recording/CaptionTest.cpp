// The recording caption: its text under any locale, the mask drawn from it,
// and what a recording copy of the picture gets of it.
#include "recording/Caption.h"
#include "picture/StreamLimits.h"
#include "recording/RecordingTestSupport.h"
#include "support/QtPrint.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <set>

namespace zelk {
namespace {

using test::Planes;

const QDateTime kTime(QDate(2024, 5, 17), QTime(14, 3, 59));

SensorRecord Readings(std::int16_t heading, std::int16_t depth) {
    SensorRecord record;
    record.heading = heading;
    record.depth = depth;
    return record;
}

// The user's locale writes decimal commas; the caption does not.
class CommaLocale {
public:
    CommaLocale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    ~CommaLocale() {
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, "C");
    }
};

TEST(CaptionText, IsTimeHeadingAndDepthWithPointsUnderAnyLocale) {
    const struct {
        std::int16_t heading, depth;
        const char16_t* text;
    } cases[] = {
        {271, 125, u"2024.05.17 14:03:59    271°    12.5m"},
        {-5, 0, u"2024.05.17 14:03:59    -5°    0m"},
        {0, -3, u"2024.05.17 14:03:59    0°    -0.3m"},
        {359, 1005, u"2024.05.17 14:03:59    359°    100.5m"},
    };
    const CommaLocale comma;
    for (const auto& c : cases)
        EXPECT_EQ(CaptionText(kTime, Readings(c.heading, c.depth)), QString::fromUtf16(c.text));
}

TEST(RenderCaptionMask, IsWhiteLettersOnBlackFromXTenCutAtTheRightEdge) {
    // The longest caption there is.
    const QString text = CaptionText(kTime, Readings(-32768, -32768));
    const std::vector<std::uint8_t> wide = RenderCaptionMask(text, 1000);
    ASSERT_EQ(wide.size(), 1000u * kCaptionLines);
    EXPECT_EQ(std::set<std::uint8_t>(wide.begin(), wide.end()), (std::set<std::uint8_t>{0, 255}));
    int left = 1000;
    int right = 0;
    for (int line = 0; line < kCaptionLines; ++line)
        for (int x = 0; x < 1000; ++x)
            if (wide[line * 1000 + x] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GE(left, 10);
    EXPECT_LT(left, 14);
    ASSERT_GT(right, 320) << "the text is wider than a small picture";

    // A picture 320 wide shows the same letters up to its right edge.
    const std::vector<std::uint8_t> narrow = RenderCaptionMask(text, 320);
    ASSERT_EQ(narrow.size(), 320u * kCaptionLines);
    for (int line = 0; line < kCaptionLines; ++line)
        EXPECT_TRUE(std::equal(narrow.begin() + line * 320, narrow.begin() + (line + 1) * 320,
                               wide.begin() + line * 1000))
            << "line " << line;

    // The mask has room for 4096 columns and no more.
    EXPECT_EQ(RenderCaptionMask(text, 5000).size(), std::size_t{kMaxPictureWidth} * kCaptionLines);
    EXPECT_TRUE(RenderCaptionMask(text, 0).empty());
}

// A recording copy gets the caption ORed into the bottom 20 luma lines; a
// copy without it is the processed picture, bit for bit.
TEST(ComposeCaption, ReachesOnlyTheBottomLumaLinesOfCopiesWithTheCaption) {
    test::PausedVideo video;
    ASSERT_TRUE(video.Start());
    const std::shared_ptr<VideoSourcePin> pin = video.Pin();
    ASSERT_NE(pin, nullptr);
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    const std::vector<std::uint8_t> mask =
        RenderCaptionMask(CaptionText(kTime, Readings(271, 125)), kWidth);
    Planes plain(kWidth, kHeight);
    Planes captioned(kWidth, kHeight);
    Planes plainAgain(kWidth, kHeight);
    // A picture on its way when the pause came may still change the picture.
    ASSERT_TRUE(test::WaitUntil([&] {
        plain.CopyFrom(*pin, false);
        ComposeCaption(*pin, kTime, Readings(271, 125));
        captioned.CopyFrom(*pin, true);
        plainAgain.CopyFrom(*pin, false);
        return plain == plainAgain;
    }));

    EXPECT_EQ(captioned.cb, plain.cb);
    EXPECT_EQ(captioned.cr, plain.cr);
    const int top = (kHeight - kCaptionLines) * kWidth;
    EXPECT_TRUE(std::equal(plain.y.begin(), plain.y.begin() + top, captioned.y.begin()));
    int changedLeft = kWidth;
    for (int j = 0; j < kCaptionLines * kWidth; ++j) {
        EXPECT_EQ(captioned.y[top + j], plain.y[top + j] | mask[j]) << "at " << j;
        if (captioned.y[top + j] != plain.y[top + j])
            changedLeft = std::min(changedLeft, j % kWidth);
    }
    EXPECT_GE(changedLeft, 10);
    EXPECT_LT(changedLeft, kWidth) << "the caption shows";
}

} // namespace
} // namespace zelk
