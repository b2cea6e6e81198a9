// The shape of a dive on the position bar: the depth profile drawn from a
// known table (depth downward, the deepest point marked where it is), its
// memory bounded however long the dive, and a click on an event's mark
// replaying from the event's frame.
#include "replay/widgets/DepthStrip.h"

#include "recording/DiveRecording.h"
#include "replay/DepthProfile.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"
#include "sensors/SensorSession.h"
#include "support/WaitUntil.h"
#include "video/VideoSession.h"

#include <QBuffer>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace zelk {
namespace {

using test::DiveRecording;
using test::WaitUntil;

// A table of 100 frames: down at 0.2 m a frame to 12 m at frame 60, then up
// again at the same rate.
TelemetryTable DescentTable() {
    QByteArray csv = "seconds,local_time,light,heading_deg,depth_m,jet_a,jet_b,jet_left,"
                     "jet_right,frame\n";
    for (int frame = 0; frame < 100; ++frame) {
        const int depthDm = frame <= 60 ? frame * 2 : 120 - (frame - 60) * 2;
        csv += QStringLiteral("%1,2026-05-17 14:03:59.000,100,0,%2,0,0,0,0,%3\n")
                   .arg(frame * 0.04, 0, 'f', 3)
                   .arg(depthDm / 10.0, 0, 'f', 1)
                   .arg(frame)
                   .toLatin1();
    }
    QBuffer buffer(&csv);
    buffer.open(QIODevice::ReadOnly);
    return TelemetryTable::Read(buffer);
}

bool IsMark(QRgb pixel) {
    const QColor mark = DepthStrip::kLook.deepest;
    return std::abs(qRed(pixel) - mark.red()) < 30 && std::abs(qGreen(pixel) - mark.green()) < 30 &&
           std::abs(qBlue(pixel) - mark.blue()) < 30;
}

// The lowest row of column x drawn in the line's colour, or -1.
int DepthLineRow(const QImage& image, int x) {
    for (int y = image.height() - 1; y >= 0; --y) {
        const QRgb pixel = image.pixel(x, y);
        if (qBlue(pixel) > 100 && qRed(pixel) < 60 && qAlpha(pixel) > 200)
            return y;
    }
    return -1;
}

TEST(DepthStripTest, DrawsTheProfileDepthDownwardWithTheDeepestPointMarked) {
    const TelemetryTable table = DescentTable();
    ASSERT_EQ(table.Rows().size(), 100U);
    DepthStrip strip;
    strip.resize(400, 40);
    strip.SetProfile(std::make_shared<const DepthProfile>(DepthProfile::OfTable(table)), 100);
    const QImage image = strip.Drawn().convertToFormat(QImage::Format_ARGB32);
    const ProfileScale scale = strip.Scale();

    // Deeper is lower: the line at frame 60 lies below that of frame 30,
    // which lies below that of frame 10, and frames alike in depth alike.
    const auto row = [&](int frame) { return DepthLineRow(image, int(scale.X(frame) + 1)); };
    EXPECT_GT(row(60), row(30));
    EXPECT_GT(row(30), row(10));
    EXPECT_NEAR(row(30), row(90), 1);
    EXPECT_NEAR(row(60), scale.Y(120), 2);
    // The water lies between the surface and the line.
    const QRgb water = image.pixel(int(scale.X(60)), int(scale.rect.top() + 2));
    EXPECT_GT(qBlue(water), qRed(water));

    // The mark is just below the deepest point, and nowhere else.
    const QPointF deepest(scale.X(60), scale.Y(120));
    EXPECT_TRUE(IsMark(image.pixel(int(deepest.x()), int(deepest.y() + 4))));
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (IsMark(image.pixel(x, y))) {
                ASSERT_LT(std::hypot(x - deepest.x(), y - deepest.y()), 14) << x << "," << y;
            }
        }
    }
}

TEST(DepthStripTest, AProfileOfAnyLengthStaysBoundedAndKeepsItsDeepestPoint) {
    // Ten hours of readings at 50 a second, a dip to 30.5 m at hour 7.
    constexpr std::int64_t kMs = 10LL * 3600 * 1000;
    DepthProfile profile;
    for (std::int64_t ms = 0; ms < kMs; ms += 20)
        profile.Add(ms, ms == 7LL * 3600 * 1000 ? 305 : 100 + int(ms % 7));
    EXPECT_EQ(profile.Deepest()->depthDm, 305);
    EXPECT_EQ(profile.Deepest()->time, 7LL * 3600 * 1000);
    const std::vector<std::optional<int>> columns = profile.Columns(10, 0, kMs);
    ASSERT_EQ(columns.size(), 10U);
    // The dip is in its column, and in the one before only as far as a span
    // (some seconds) reaches back.
    EXPECT_EQ(columns[7], 305);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c != 6 && c != 7) {
            EXPECT_EQ(columns[c], 106) << c;
        }
    }
    // In columns of 10 s, the dip is as wide as one span: 16.4 s (2^14 ms)
    // for 10 h in at most 4096 spans.
    const std::vector<std::optional<int>> fine = profile.Columns(3600, 0, kMs);
    const auto dips = std::count(fine.begin(), fine.end(), std::optional<int>(305));
    EXPECT_GE(dips, 1);
    EXPECT_LE(dips, 3);
    // A span past the readings shows none.
    EXPECT_EQ(profile.Columns(2, kMs, 3 * kMs)[1], std::nullopt);
}

TEST(DepthStripTest, AReadingStaysCurrentUntilTheNext) {
    // Readings every few frames, as the vehicle sends them more slowly than
    // the camera: no column between two of them is left empty.
    DepthProfile profile;
    profile.Add(3, 10);
    profile.Add(6, 20);
    profile.Add(9, 30);
    const std::vector<std::optional<int>> columns = profile.Columns(12, 0, 12);
    const std::vector<std::optional<int>> expected{std::nullopt, std::nullopt, std::nullopt, 10, 10,
                                                   10,           20,           20,           20, 30,
                                                   std::nullopt, std::nullopt};
    EXPECT_EQ(columns, expected);
    // Nor when a frame is wider than a column.
    const std::vector<std::optional<int>> wide = profile.Columns(30, 0, 12);
    for (std::size_t c = 0; c < wide.size(); ++c)
        EXPECT_EQ(wide[c].has_value(), c >= 7 && c < 25) << c;
}

TEST(DepthStripTest, AClickOnAnEventsMarkReplaysFromItsFrame) {
    DiveRecording dive;
    ASSERT_TRUE(dive.Record(40));
    VideoSession video;
    SensorSession sensors;
    ReplaySession replay(video, sensors);
    ReplayBar bar(replay);
    bar.resize(500, bar.sizeHint().height());
    replay.Open(dive.Path());
    ASSERT_TRUE(WaitUntil([&] { return replay.IsOpen() && replay.Profile() != nullptr; }));
    video.SetVideoPosition(1.0, DiveRecording::kWidth, DiveRecording::kHeight);
    replay.SetPaused(true);
    bar.SetEvents({{1, 12}, {2, 30}});
    ASSERT_TRUE(WaitUntil([&] { return bar.Strip()->isVisible(); }));

    DepthStrip* strip = bar.Strip();
    QTest::mouseClick(strip, Qt::LeftButton, {},
                      QPoint(int(std::lround(strip->MarkX(30))) + 2, strip->height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return replay.Now()->position.frame == 30; }));
    EXPECT_TRUE(WaitUntil([&] { return bar.Position()->value() == 30; }));
    // A click a pixel beside a mark is on it still.
    QTest::mouseClick(strip, Qt::LeftButton, {},
                      QPoint(int(std::lround(strip->MarkX(12))) - 1, strip->height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return replay.Now()->position.frame == 12; }));
}

} // namespace
} // namespace zelk
