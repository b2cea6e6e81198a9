// The renderer on a frame queue fed by hand: colours and placement of the
// converted picture, the part it converts, the hand-over to the window, pause
// and stop.
#include "video/VideoRenderer.h"
#include "VideoTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;

struct Yuv {
    std::uint8_t y, cb, cr;
};

QColor ToRgb(Yuv c) {
    return test::FullRangeRgb(c.y, c.cb, c.cr);
}

bool Near(QRgb pixel, QColor expected, int tolerance = 3) {
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - expected.red()) <= tolerance &&
           std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

constexpr Yuv kRed{76, 85, 255};
constexpr Yuv kGreen{150, 44, 21};
constexpr Yuv kBlue{29, 255, 107};

// A raw 4:2:2 picture whose columns below split1 are a, up to split2 b, then c.
std::vector<std::uint8_t> Columns(int width, int height, int split1, int split2, Yuv a, Yuv b,
                                  Yuv c) {
    std::vector<std::uint8_t> raw(2 * static_cast<std::size_t>(width) * height);
    std::uint8_t* y = raw.data();
    std::uint8_t* cb = y + width * height;
    std::uint8_t* cr = y + 3 * width * height / 2;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const Yuv& colour = x < split1 ? a : x < split2 ? b : c;
            y[row * width + x] = colour.y;
            cb[row * width / 2 + x / 2] = colour.cb;
            cr[row * width / 2 + x / 2] = colour.cr;
        }
    }
    return raw;
}

class VideoRendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override {
        queue.Start({static_cast<std::int32_t>(StreamKind::RawYuv422), kWidth, kHeight}, 1);
        source = std::make_unique<VideoSourceFilter>(queue, FilterSettings{});
        renderer = VideoRenderer::Create([this] { ++notifications; });
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(renderer->Connect(source->Pin()));
    }
    void TearDown() override {
        renderer.reset();
        queue.StopAndDrain();
    }

    void Send(const std::vector<std::uint8_t>& raw, std::int32_t duration = 1) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(raw.size()), duration);
        std::memcpy(packet->Data(), raw.data(), raw.size());
        queue.Append(packet);
    }
    void Place(int position, int clientWidth, int clientHeight) {
        renderer->SetVideoPosition(ComputeVideoLayout(kWidth, kHeight, ZoomForPosition(position),
                                                      clientWidth, clientHeight),
                                   clientWidth, clientHeight);
    }
    // Takes pictures until one starts at start (bounded).
    RenderedPicture WaitForPicture(std::int64_t start) {
        RenderedPicture picture;
        test::WaitUntil([&] {
            picture = renderer->TakePicture();
            return picture.serial != 0 && picture.start == start;
        });
        return picture;
    }
    // The colour the window shows at x, y.
    static QRgb At(const RenderedPicture& picture, int x, int y) {
        return picture.image.pixel(x - picture.imageRect.left, y - picture.imageRect.top);
    }

    FrameQueue queue;
    std::unique_ptr<VideoSourceFilter> source;
    std::atomic<int> notifications{0};
    std::unique_ptr<VideoRenderer> renderer;
};

TEST_F(VideoRendererTest, ShowsThePictureAtItsDestinationInFullRangeColours) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 200, 400, kRed, kGreen, kBlue));
    const RenderedPicture picture = WaitForPicture(0);
    ASSERT_FALSE(picture.image.isNull());
    EXPECT_EQ(renderer->NativeSize().width, kWidth);
    EXPECT_EQ(picture.imageRect, (VideoRect{80, 60, 720, 540}));
    EXPECT_EQ(picture.visible, picture.imageRect);
    EXPECT_EQ(picture.image.size(), QSize(kWidth, kHeight));
    EXPECT_TRUE(Near(At(picture, 80 + 100, 300), ToRgb(kRed)));
    EXPECT_TRUE(Near(At(picture, 80 + 300, 300), ToRgb(kGreen)));
    EXPECT_TRUE(Near(At(picture, 80 + 500, 300), ToRgb(kBlue)));
}

TEST_F(VideoRendererTest, ZoomedInConvertsOnlyTheVisibleCentre) {
    Place(100, 800, 600); // source columns 253..386 fill the window
    renderer->Run();
    Send(Columns(kWidth, kHeight, 300, 340, kRed, kGreen, kBlue));
    const RenderedPicture picture = WaitForPicture(0);
    ASSERT_FALSE(picture.image.isNull());
    // Never the six-fold picture: only the window's worth of it.
    EXPECT_LE(picture.image.width(), 800 + 2 * 6);
    EXPECT_LE(picture.image.height(), 600 + 2 * 6);
    EXPECT_EQ(picture.visible, (VideoRect{1, 0, 799, 600}));
    // Window column w shows picture column 253 + (w - 1) / 6.
    EXPECT_TRUE(Near(At(picture, 100, 300), ToRgb(kRed)));   // column 269
    EXPECT_TRUE(Near(At(picture, 400, 300), ToRgb(kGreen))); // column 319
    EXPECT_TRUE(Near(At(picture, 700, 300), ToRgb(kBlue)));  // column 369
}

TEST_F(VideoRendererTest, NewLayoutConvertsTheShownPictureAgain) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 320, 320, kRed, kRed, kBlue));
    const RenderedPicture native = WaitForPicture(0);
    renderer->Pause();
    // No new packet: the same picture, laid out anew.
    Place(100, 800, 600);
    const RenderedPicture zoomed = renderer->TakePicture();
    EXPECT_GT(zoomed.serial, native.serial);
    EXPECT_EQ(zoomed.start, 0);
    EXPECT_TRUE(Near(At(zoomed, 300, 300), ToRgb(kRed)));
    EXPECT_TRUE(Near(At(zoomed, 500, 300), ToRgb(kBlue)));
}

TEST_F(VideoRendererTest, WindowIsToldOnceUntilItTakesThePicture) {
    Place(50, 800, 600);
    renderer->Run();
    const int pictures = 20;
    for (int i = 0; i < pictures; ++i)
        Send(Columns(kWidth, kHeight, 320, 320, kRed, kRed, kRed));
    ASSERT_TRUE(test::WaitUntil([&] { return source->Pin().PicturesDelivered() >= pictures; }));
    // Twenty pictures shown, one notification: no backlog for the window.
    EXPECT_EQ(notifications.load(), 1);
    EXPECT_EQ(WaitForPicture(pictures - 1).start, pictures - 1);
}

TEST_F(VideoRendererTest, PauseHoldsTheNextPictureUntilRun) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 320, 320, kRed, kRed, kRed));
    ASSERT_EQ(WaitForPicture(0).start, 0);
    renderer->Pause();
    Send(Columns(kWidth, kHeight, 320, 320, kBlue, kBlue, kBlue));
    ASSERT_TRUE(test::WaitUntil([&] { return source->Pin().PicturesDelivered() >= 2; }));
    EXPECT_EQ(renderer->TakePicture().start, 0);
    renderer->Run();
    const RenderedPicture next = WaitForPicture(1);
    EXPECT_EQ(next.start, 1);
    EXPECT_TRUE(Near(At(next, 400, 300), ToRgb(kBlue)));
}

TEST_F(VideoRendererTest, AnEarlyPictureWaitsOnlyWhileNothingQueuesBehindIt) {
    Place(50, 800, 600);
    renderer->Run();
    const std::int32_t longDuration = 1'000'000'000; // 100 s: the next picture is far off
    Send(Columns(kWidth, kHeight, 320, 320, kRed, kRed, kRed), longDuration);
    ASSERT_EQ(WaitForPicture(0).start, 0);
    Send(Columns(kWidth, kHeight, 320, 320, kGreen, kGreen, kGreen));
    Send(Columns(kWidth, kHeight, 320, 320, kBlue, kBlue, kBlue));
    // A backlog behind it: shown now, not in 100 s.
    EXPECT_EQ(WaitForPicture(longDuration).start, longDuration);
}

TEST_F(VideoRendererTest, StopEndsAFillThatWaitsAndKeepsTheLastPicture) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 320, 320, kGreen, kGreen, kGreen));
    ASSERT_EQ(WaitForPicture(0).start, 0);
    // The streaming thread now waits for a packet that never comes.
    renderer->Stop();
    EXPECT_FALSE(renderer->StreamEnded());
    EXPECT_TRUE(Near(At(renderer->TakePicture(), 400, 300), ToRgb(kGreen)));
}

TEST_F(VideoRendererTest, EndOfTheStreamKeepsTheLastPicture) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 320, 320, kBlue, kBlue, kBlue));
    ASSERT_EQ(WaitForPicture(0).start, 0);
    queue.StopAndDrain();
    EXPECT_TRUE(test::WaitUntil([&] { return renderer->StreamEnded(); }));
    EXPECT_TRUE(Near(At(renderer->TakePicture(), 400, 300), ToRgb(kBlue)));
}

TEST(StreamClock, StandsStillWhilePaused) {
    using Clock = StreamClock::Clock;
    const Clock::time_point t0{};
    StreamClock clock;
    clock.Run(t0 + 1s);
    EXPECT_EQ(clock.TimeOf(0), t0 + 1s);
    EXPECT_EQ(clock.TimeOf(5'000'000), t0 + 1500ms); // 0.5 s in 100 ns units
    clock.Pause(t0 + 2s);
    EXPECT_FALSE(clock.IsRunning());
    clock.Run(t0 + 10s); // eight seconds paused
    EXPECT_EQ(clock.TimeOf(10'000'000), t0 + 10s);
}

} // namespace
} // namespace zelk
