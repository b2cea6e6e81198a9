// The renderer on a frame queue fed by hand: colours and placement of the
// converted picture, the part it converts, the hand-over to the window, pause
// and stop.
#include "video/VideoRenderer.h"
#include "VideoScene.h"
#include "VideoTestSupport.h"
#include "picture/SceneJpeg.h"
#include "video/PictureConverter.h"

#include <gtest/gtest.h>

#include <QColor>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zelk {
namespace {

using namespace std::chrono_literals;

// One full-range colour sample. In the 4:2:2 pictures below, cb and cr are stored once for two
// neighbouring columns, y for each column.
struct Yuv {
    std::uint8_t y, cb, cr;
};

QColor ToRgb(Yuv c) {
    return test::FullRangeRgb(c.y, c.cb, c.cr);
}

// Opaque alpha is required exactly, while each channel may be off by the tolerance, since colours
// are rounded to 8 bits on the way. kRed, for instance, comes out near 254, 0, 0 and not at a full
// 255.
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
    // Three planes one after the other: Y takes width * height bytes, Cb and Cr half of that each.
    // At 640 x 480, Cb starts at byte 307200, Cr at 460800, and the whole is 614400 bytes.
    std::vector<std::uint8_t> raw(2 * static_cast<std::size_t>(width) * height);
    std::uint8_t* y = raw.data();
    std::uint8_t* cb = y + width * height;
    std::uint8_t* cr = y + 3 * width * height / 2;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            // Equal splits leave no column for b, which is how the tests make pictures of two
            // colours or one.
            const Yuv& colour = x < split1 ? a : x < split2 ? b : c;
            y[row * width + x] = colour.y;
            // Both columns of a pair write the same chroma sample, so the odd one wins. A split at
            // an odd column would give the column before it the next band's chroma; keep the
            // splits even.
            cb[row * width / 2 + x / 2] = colour.cb;
            cr[row * width / 2 + x / 2] = colour.cr;
        }
    }
    return raw;
}

// Feeds the renderer through a real source filter from a queue the test fills by hand. Nothing
// runs until a test calls Place and then renderer->Run().
class VideoRendererTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    void SetUp() override {
        queue.Start({static_cast<std::int32_t>(StreamKind::RawYuv422), kWidth, kHeight}, 1);
        source = std::make_unique<VideoSourceFilter>(queue, FilterSettings{});
        // The callback stands for the window's wake-up. It merely counts, and the test itself
        // decides when a picture is taken.
        renderer = VideoRenderer::Create([this] { ++notifications; });
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(renderer->Connect(source->Pin()));
    }
    void TearDown() override {
        // The renderer goes first: its thread pulls from the source and the queue and calls back
        // into notifications, so it must have ended before any of them goes.
        renderer.reset();
        queue.StopAndDrain();
    }

    // The duration, in units of 100 ns, sets where the next picture starts. With the default of 1,
    // the packet sent as number n, counted from 0, starts at n, and tests wait for pictures by
    // that number.
    void Send(const std::vector<std::uint8_t>& raw, std::int32_t duration = 1) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(raw.size()), duration);
        std::memcpy(packet->Data(), raw.data(), raw.size());
        queue.Append(packet);
    }
    void Place(int position, int clientWidth, int clientHeight) {
        // Position 50 shows the picture at its native size and position 100 enlarges it six times,
        // as the rectangles expected below show.
        renderer->SetVideoPosition(ZoomForPosition(position), clientWidth, clientHeight);
    }
    // Takes pictures until one starts at start (bounded).
    RenderedPicture WaitForPicture(std::int64_t start) {
        RenderedPicture picture;
        test::WaitUntil([&] {
            // Each poll takes the newest picture, and a serial of 0 means that none has been shown
            // yet. A start that a later picture has already replaced is never seen.
            picture = renderer->TakePicture();
            return picture.serial != 0 && picture.start == start;
        });
        // After a timeout this is whatever was taken last, so a caller that depends on the start
        // has to check it again.
        return picture;
    }
    // The colour the window shows at x, y.
    static QRgb At(const RenderedPicture& picture, int x, int y) {
        // The image covers just imageRect, not the whole window, so window coordinates are moved
        // by its corner. A point outside that rectangle has no valid colour.
        return picture.image.pixel(x - picture.imageRect.left, y - picture.imageRect.top);
    }

    FrameQueue queue;
    std::unique_ptr<VideoSourceFilter> source;
    std::atomic<int> notifications{0};
    std::unique_ptr<VideoRenderer> renderer;
};

// A camera's JPEGs of other sizes than its header says, changing mid-stream:
// each is shown at its own size, laid out by the window's rules; a packet
// that gives no picture shows none, and its time goes on.
TEST(VideoRendererSizes, EachPictureIsLaidOutAtItsOwnSizeAndARefusedOneShowsNothing) {
    FrameQueue queue;
    // The header announces 320 x 240, a size that none of the pictures below has, so a layout made
    // from the header would fail in every case.
    queue.Start({static_cast<std::int32_t>(StreamKind::Mjpeg), 320, 240}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    std::atomic<int> shown{0};
    std::unique_ptr<VideoRenderer> renderer = VideoRenderer::Create({}, {}, [&] { ++shown; });
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->Connect(source.Pin()));
    renderer->SetVideoPosition(1.0, 800, 600);
    renderer->Run();
    const auto send = [&](const std::vector<std::uint8_t>& payload) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(payload.size()), 1);
        std::memcpy(packet->Data(), payload.data(), payload.size());
        queue.Append(packet);
    };
    // The starts run 0 for the first picture, 1 for the refused packet, 2 for the 160 x 120
    // picture and 3 for the last.
    const struct {
        int width;
        int height;
        bool refusedBefore;
    } cases[] = {{640, 480, false}, {160, 120, true}, {1024, 768, false}};
    std::int64_t start = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        if (c.refusedBefore) {
            // A JPEG begins with the bytes FF D8, so this filler cannot be decoded. Its duration
            // still counts, which is why start moves on.
            send(std::vector<std::uint8_t>(4000, 0x5A));
            start += 1;
        }
        sim::VideoScene scene(c.width, c.height);
        scene.Render(1);
        send(test::EncodeScene(scene));
        RenderedPicture picture;
        ASSERT_TRUE(test::WaitUntil([&] {
            picture = renderer->TakePicture();
            return picture.serial != 0 && picture.start == start;
        }));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        const VideoLayout layout = ComputeVideoLayout(c.width, c.height, 1.0, 800, 600);
        EXPECT_EQ(picture.layout.source, layout.source);
        EXPECT_EQ(picture.layout.destination, layout.destination);
        // At zoom 1.0 the 1024 x 768 picture is larger than the 800 x 600 window, so its image
        // need not span the whole picture. The plan for the picture's own size gives the
        // rectangle.
        EXPECT_EQ(picture.imageRect, PlanConversion(c.width, c.height, layout, 800, 600).image);
        ASSERT_FALSE(picture.image.isNull());
        start += 1;
    }
    renderer.reset(); // its thread joined: every picture it showed was counted
    // Four packets were sent, and the refused one must not be counted.
    EXPECT_EQ(shown, 3);
    queue.StopAndDrain();
}

TEST_F(VideoRendererTest, ShowsThePictureAtItsDestinationInFullRangeColours) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 200, 400, kRed, kGreen, kBlue));
    const RenderedPicture picture = WaitForPicture(0);
    ASSERT_FALSE(picture.image.isNull());
    EXPECT_EQ(renderer->NativeSize().width, kWidth);
    // Centred at native size: (800 - 640) / 2 = 80 columns and (600 - 480) / 2 = 60 rows stay free
    // on each side.
    EXPECT_EQ(picture.imageRect, (VideoRect{80, 60, 720, 540}));
    EXPECT_EQ(picture.visible, picture.imageRect);
    EXPECT_EQ(picture.image.size(), QSize(kWidth, kHeight));
    // The points are picture columns 100, 300 and 500, well inside the three bands, moved right by
    // the 80 free columns.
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
    // The spare 12 pixels allow one source row, six window pixels high, beyond each edge.
    EXPECT_LE(picture.image.height(), 600 + 2 * 6);
    // 133 whole columns of six pixels make 798, which leaves one pixel free on each side of 800;
    // 100 rows fill the 600 exactly.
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
    // Taken without waiting: the new layout must be ready as soon as it is set, even in pause. The
    // serial grows because the image is new, while the start stays 0 because the picture is the
    // same.
    const RenderedPicture zoomed = renderer->TakePicture();
    EXPECT_GT(zoomed.serial, native.serial);
    EXPECT_EQ(zoomed.start, 0);
    // The colours meet at window column 1 + (320 - 253) * 6 = 403. Column 300 shows picture column
    // 302, and column 500 shows 336.
    EXPECT_TRUE(Near(At(zoomed, 300, 300), ToRgb(kRed)));
    EXPECT_TRUE(Near(At(zoomed, 500, 300), ToRgb(kBlue)));
}

TEST_F(VideoRendererTest, WindowIsToldOnceUntilItTakesThePicture) {
    Place(50, 800, 600);
    renderer->Run();
    const int pictures = 20;
    for (int i = 0; i < pictures; ++i)
        Send(Columns(kWidth, kHeight, 320, 320, kRed, kRed, kRed));
    // Nothing is taken until all twenty are delivered, since taking a picture would allow another
    // notification and spoil the count.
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
    // The count rises although the picture is held back. Without this wait the next check could
    // pass just because the second packet had not arrived yet.
    ASSERT_TRUE(test::WaitUntil([&] { return source->Pin().PicturesDelivered() >= 2; }));
    EXPECT_EQ(renderer->TakePicture().start, 0);
    // No packet is sent after this, so the blue picture can only be the one held during the pause.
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
    // This packet is the backlog that releases the green one. Nothing queues behind blue itself,
    // so it waits for its own time and green stays there to be taken.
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
    // A stop by the caller is not the end of the stream; that is reported when the queue is
    // drained, as in the next test.
    EXPECT_FALSE(renderer->StreamEnded());
    EXPECT_TRUE(Near(At(renderer->TakePicture(), 400, 300), ToRgb(kGreen)));
}

TEST_F(VideoRendererTest, EndOfTheStreamKeepsTheLastPicture) {
    Place(50, 800, 600);
    renderer->Run();
    Send(Columns(kWidth, kHeight, 320, 320, kBlue, kBlue, kBlue));
    ASSERT_EQ(WaitForPicture(0).start, 0);
    // Draining the queue while the renderer runs is what ends the stream. TearDown drains it a
    // second time.
    queue.StopAndDrain();
    EXPECT_TRUE(test::WaitUntil([&] { return renderer->StreamEnded(); }));
    EXPECT_TRUE(Near(At(renderer->TakePicture(), 400, 300), ToRgb(kBlue)));
}

// The window shows one picture while the display server may still read two
// before it: the renderer converts into none of them, keeps enough images not
// to make new ones for every picture, and never waits for one to come back.
TEST_F(VideoRendererTest, ImagesTheScreenStillReadsAreNeitherReusedNorWaitedFor) {
    std::atomic<int> allocations{0};
    renderer.reset(); // it stopped the source for good
    source = std::make_unique<VideoSourceFilter>(queue, FilterSettings{});
    // The second callback makes the images the renderer converts into, so counting its calls shows
    // how often an image is new and not reused.
    renderer = VideoRenderer::Create({}, [&](std::int32_t width, std::int32_t height) {
        ++allocations;
        return QImage(width, height, QImage::Format_RGB32);
    });
    ASSERT_TRUE(renderer->Connect(source->Pin()));
    Place(50, 800, 600);
    renderer->Run();
    constexpr std::size_t kHeldByTheWindow = 3;
    std::deque<QImage> held;
    const int pictures = 20;
    for (int i = 0; i < pictures; ++i) {
        Send(Columns(kWidth, kHeight, 320, 320, kRed, kRed, kRed));
        const RenderedPicture picture = WaitForPicture(i);
        ASSERT_EQ(picture.start, i);
        for (const QImage& image : held)
            EXPECT_NE(picture.image.constBits(), image.constBits()) << "picture " << i;
        // The copy shares its pixels with the renderer's image, as QImage copies do. Holding it is
        // what marks the image as still being read, and comparing constBits does not detach it.
        held.push_back(picture.image);
        if (held.size() > kHeldByTheWindow)
            held.pop_front();
    }
    // A new image for each picture would give 20. At most five means that images let go by the
    // window are used again.
    EXPECT_LE(allocations.load(), 5);
}

// The window's conversion of a planar picture against swscale's conversion of
// the same picture packed as YUY2 (Y0 Cb Y1 Cr), a path of its own.
TEST(PictureConverter, PlanarPictureShowsAsItsPackedFormDoes) {
    constexpr int kW = 640;
    constexpr int kH = 480;
    std::vector<std::uint8_t> y(kW * kH), cb(kW / 2 * kH), cr(kW / 2 * kH);
    for (int row = 0; row < kH; ++row) {
        for (int x = 0; x < kW; ++x) {
            // The waves stay within 28 to 228 for Y and 38 to 218 for chroma, so no value wraps.
            // Cb changes along the row and Cr down the column, so exchanged planes would show.
            y[row * kW + x] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + row) / 40.0));
            if (x % 2 == 0) {
                cb[row * kW / 2 + x / 2] = static_cast<std::uint8_t>(128 + 90 * std::sin(x / 70.0));
                cr[row * kW / 2 + x / 2] =
                    static_cast<std::uint8_t>(128 + 90 * std::cos(row / 50.0));
            }
        }
    }
    std::vector<std::uint8_t> packed(2 * kW * kH);
    // Two columns become four bytes. Pair 320, the first of row 1, takes y[640], cb[320], y[641]
    // and cr[320] to bytes 1280 to 1283.
    for (std::size_t pair = 0; pair < cb.size(); ++pair) {
        packed[4 * pair] = y[2 * pair];
        packed[4 * pair + 1] = cb[pair];
        packed[4 * pair + 2] = y[2 * pair + 1];
        packed[4 * pair + 3] = cr[pair];
    }
    const PlanarPicture planar{y.data(), cb.data(), cr.data(), kW, kW / 2, kW, kH};

    // Each crop starts at an even column, since a packed pair cannot be split. The second is 326 x
    // 270, or 163 pairs wide; the third enlarges 134 x 100 about six times.
    const struct {
        const char* name;
        VideoRect crop;
        QSize image;
    } cases[] = {
        {"the whole picture at native size", {0, 0, kW, kH}, {kW, kH}},
        {"a crop of an odd width of pairs, at native size", {102, 31, 428, 301}, {326, 270}},
        {"a crop zoomed in", {254, 180, 388, 280}, {800, 600}},
        {"the whole picture shrunk", {0, 0, kW, kH}, {213, 160}},
    };
    // One converter serves all cases, so it must also cope with a crop and image size that change
    // between calls.
    PictureConverter converter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(c.image, QImage::Format_RGB32);
        // Pixels the converter leaves out stay magenta and show up as large differences.
        image.fill(Qt::magenta);
        ASSERT_TRUE(converter.Convert(planar, c.crop, image));

        QImage expected(c.image, QImage::Format_RGB32);
        SwsContext* sws = sws_getContext(c.crop.Width(), c.crop.Height(), AV_PIX_FMT_YUYV422,
                                         c.image.width(), c.image.height(), AV_PIX_FMT_RGB32,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // The two ones select full range for source and target; otherwise swscale would stretch
        // the YUV values as limited range. Brightness stays 0, and 1 << 16 is a factor of 1.0 for
        // contrast and saturation.
        sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        // Swscale knows nothing of the crop, so the pointer starts at its first pair: for left 102
        // and top 31 that is 31 * 1280 + 204 = 39884. An odd left would start in mid-pair and
        // exchange Cb and Cr.
        const std::uint8_t* source[4] = {packed.data() + c.crop.top * 2 * kW + c.crop.left * 2};
        const int sourcePitch[4] = {2 * kW};
        std::uint8_t* target[4] = {expected.bits()};
        const int targetPitch[4] = {static_cast<int>(expected.bytesPerLine())};
        sws_scale(sws, source, sourcePitch, 0, c.crop.Height(), target, targetPitch);
        sws_freeContext(sws);

        // Every pixel, the right and bottom edges included.
        int largest = 0;
        for (int row = 0; row < c.image.height(); ++row) {
            for (int x = 0; x < c.image.width(); ++x) {
                const QRgb got = image.pixel(x, row);
                const QRgb want = expected.pixel(x, row);
                largest = std::max({largest, std::abs(qRed(got) - qRed(want)),
                                    std::abs(qGreen(got) - qGreen(want)),
                                    std::abs(qBlue(got) - qBlue(want))});
            }
        }
        // The two paths round and interpolate differently, so a small difference is allowed, but
        // for the worst pixel and not on average.
        EXPECT_LE(largest, 6);
    }
}

TEST(StreamClock, StandsStillWhilePaused) {
    using Clock = StreamClock::Clock;
    // All times are made up from this point, so the test neither sleeps nor depends on the real
    // clock.
    const Clock::time_point t0{};
    StreamClock clock;
    clock.Run(t0 + 1s);
    EXPECT_EQ(clock.TimeOf(0), t0 + 1s);
    EXPECT_EQ(clock.TimeOf(5'000'000), t0 + 1500ms); // 0.5 s in 100 ns units
    clock.Pause(t0 + 2s);
    EXPECT_FALSE(clock.IsRunning());
    clock.Run(t0 + 10s); // eight seconds paused
    // Stream time 1 s was due at t0 + 2 s, the moment of the pause, and the eight paused seconds
    // move it to t0 + 10 s.
    EXPECT_EQ(clock.TimeOf(10'000'000), t0 + 10s);
}

} // namespace
} // namespace zelk
