// Where the picture goes: zoom positions, wheel steps, the rectangles of a
// zoomed picture and the part of it a renderer converts.
#include "video/VideoLayout.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(VideoLayout, ZoomedPictureRectangles) {
    struct Case {
        int position;
        int clientWidth, clientHeight;
        VideoRect source, destination;
    };
    const Case cases[] = {
        // 640 × 480 in 800 × 600: native size centred.
        {50, 800, 600, {0, 0, 640, 480}, {80, 60, 720, 540}},
        // Six times: the centred part that fills the window.
        {100, 800, 600, {253, 190, 386, 290}, {0, 0, 800, 600}},
        // A sixth: about 106 × 80 in the centre.
        {0, 800, 600, {0, 0, 640, 480}, {346, 260, 452, 340}},
        // Wider than the picture but lower: centred across, clipped above and below.
        {50, 1000, 300, {0, 0, 640, 480}, {180, -90, 820, 390}},
        // Exactly the picture's size: the whole picture fills the window.
        {50, 640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        const VideoLayout layout = ComputeVideoLayout(640, 480, ZoomForPosition(c.position),
                                                      c.clientWidth, c.clientHeight);
        EXPECT_EQ(layout.source, c.source) << c.position << " " << c.clientWidth;
        EXPECT_EQ(layout.destination, c.destination) << c.position << " " << c.clientWidth;
    }
}

TEST(VideoLayout, ZoomPositionsToFactors) {
    const std::pair<int, double> cases[] = {
        {0, 1.0 / 6}, {25, 1 - 25.0 / 60}, {49, 1 - 1.0 / 60}, {50, 1.0}, {51, 1.1}, {100, 6.0},
    };
    for (const auto& [position, factor] : cases)
        EXPECT_DOUBLE_EQ(ZoomForPosition(position), factor) << position;
}

TEST(VideoLayout, WheelMovesTwoPositionsPerNotchWithinTheRange) {
    struct Case {
        int position, delta, expected;
    };
    const Case cases[] = {
        {99, 120, 100}, {100, 120, 100}, {100, -120, 98}, {50, 240, 54}, {1, -240, 0},
        {50, 59, 50},   {50, -59, 50},   {50, 60, 51},    {50, -60, 49},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WheelZoomPosition(c.position, c.delta), c.expected)
            << c.position << " " << c.delta;
}

TEST(VideoLayout, ConversionCoversOnlyWhatTheWindowShows) {
    struct Case {
        const char* name;
        int position;
        int clientWidth, clientHeight;
        VideoRect crop, image, visible;
    };
    const Case cases[] = {
        // Native size: the whole picture, one to one, at the destination.
        {"native", 50, 800, 600, {0, 0, 640, 480}, {80, 60, 720, 540}, {80, 60, 720, 540}},
        // Six times: only the 133 × 100 centre, fitted into the window with
        // a one-pixel letterbox; the crop starts on a pixel pair.
        {"six times", 100, 800, 600, {252, 190, 386, 290}, {-5, 0, 799, 600}, {1, 0, 799, 600}},
        // Clipped above and below: only the 300 lines the window shows.
        {"wide and low", 50, 1000, 300, {0, 90, 640, 390}, {180, 0, 820, 300}, {180, 0, 820, 300}},
    };
    for (const Case& c : cases) {
        const VideoLayout layout = ComputeVideoLayout(640, 480, ZoomForPosition(c.position),
                                                      c.clientWidth, c.clientHeight);
        const ConversionPlan plan = PlanConversion(640, 480, layout, c.clientWidth, c.clientHeight);
        EXPECT_EQ(plan.crop, c.crop) << c.name;
        EXPECT_EQ(plan.image, c.image) << c.name;
        EXPECT_EQ(plan.visible, c.visible) << c.name;
    }
}

TEST(VideoLayout, NothingToConvertWithoutAVisibleArea) {
    const VideoLayout layout = ComputeVideoLayout(640, 480, 1.0, 800, 600);
    EXPECT_TRUE(PlanConversion(640, 480, layout, 0, 0).IsEmpty());
    EXPECT_TRUE(
        PlanConversion(640, 480, {{0, 0, 640, 480}, {900, 0, 1540, 480}}, 800, 600).IsEmpty());
    EXPECT_TRUE(PlanConversion(0, 0, ComputeVideoLayout(0, 0, 1.0, 800, 600), 800, 600).IsEmpty());
}

} // namespace
} // namespace zelk
