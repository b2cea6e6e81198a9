// The live picture on a scaled screen: this program runs on a private Xvfb
// at QT_SCALE_FACTOR 1.5 and at 2 (see CMakeLists.txt). There the picture
// must be converted at the screen's own pixels, scaled once, and put on the
// window from shared memory as at 100 %, not converted at the window's units
// and enlarged again by the backing store.
#include "VideoTestSupport.h"
#include "picture/MjpegDecoder.h"
#include "picture/SceneJpeg.h"
#include "support/OtherXClient.h"
#include "support/WaitUntil.h"
#include "video/PictureConverter.h"
#include "video/RecordedVideo.h"
#include "video/VideoSession.h"
#include "video/widgets/CVideoWindow.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelk {
namespace {

using test::WaitUntil;

constexpr std::int32_t kFrame = 400'000; // 40 ms: 25 frames a second

// The same JPEG in every frame: whichever frame shows, the screen must show
// this picture.
class StillVideo final : public RecordedVideo {
public:
    StillVideo(std::vector<std::uint8_t> jpeg, std::int32_t width, std::int32_t height)
        : jpeg_(std::move(jpeg)), width_(width), height_(height) {}
    StreamFormat Format() const override { return {int(StreamKind::Mjpeg), width_, height_}; }
    std::int64_t FrameCount() const override { return kFrames; }
    std::int64_t FrameTime(std::int64_t frame) const override { return frame * kFrame; }
    std::int64_t FrameAt(std::int64_t time) const override {
        return std::clamp<std::int64_t>(time / kFrame, 0, kFrames - 1);
    }
    FramePacketPtr ReadFrame(std::int64_t /*frame*/) override {
        FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(jpeg_.size()), kFrame);
        std::memcpy(packet->Data(), jpeg_.data(), jpeg_.size());
        return packet;
    }

private:
    static constexpr std::int64_t kFrames = 100'000;
    const std::vector<std::uint8_t> jpeg_;
    const std::int32_t width_;
    const std::int32_t height_;
};

// Counts the window's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The largest difference of one colour channel between the images, which
// have one size.
int LargestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

TEST(ScaledVideoWindowTest, TheScreenShowsTheDecodedPictureScaledOnce) {
    sim::VideoScene scene(320, 240);
    scene.Render(12);
    const std::vector<std::uint8_t> jpeg = test::EncodeScene(scene, 2);
    ASSERT_FALSE(jpeg.empty());

    VideoSession session;
    CVideoWindow window(session);
    const qreal scale = window.devicePixelRatioF();
    ASSERT_GT(scale, 1.0) << "run with QT_SCALE_FACTOR";
    window.move(0, 0);
    window.resize(280, 200);      // device pixels within Xvfb's 640 x 480 at 200 %
    window.ApplyZoomPosition(35); // three quarters: 240 x 180 of the window's units
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(session.StartReplay(std::make_unique<StillVideo>(jpeg, 320, 240), {}));
    ASSERT_TRUE(WaitUntil([&] { return window.ShownPicture().serial >= 3; }));

    // The picture takes the place of 240 x 180 units, in device pixels.
    const VideoRect shown = window.ShownPicture().visible;
    EXPECT_EQ(shown.Width(), qRound(240 * scale));
    EXPECT_EQ(shown.Height(), qRound(180 * scale));
    EXPECT_EQ(window.ShownPicture().image.size(), QSize(shown.Width(), shown.Height()));

    // Each new picture goes onto the screen from shared memory: no repaint.
    PaintCounter counter;
    window.installEventFilter(&counter);
    for (int picture = 0; picture < 5; ++picture) {
        const std::uint64_t serial = window.ShownPicture().serial;
        ASSERT_TRUE(WaitUntil([&] { return window.ShownPicture().serial > serial; }));
    }
    window.removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);

    // The decoded picture, scaled once by the converter the renderer uses.
    MjpegDecoder decoder;
    PlanarPicture decoded;
    FramePacketPtr packet = StillVideo(jpeg, 320, 240).ReadFrame(0);
    ASSERT_TRUE(decoder.Decode(*packet, 320, 240, decoded));
    QImage expected(shown.Width(), shown.Height(), QImage::Format_RGB32);
    PictureConverter converter;
    ASSERT_TRUE(converter.Convert(decoded, {0, 0, 320, 240}, expected));

    test::OtherClient other;
    ASSERT_TRUE(other.IsConnected());
    const auto id = static_cast<std::uint32_t>(window.winId());
    const QSize pixels = window.size() * scale;
    QImage screen;
    EXPECT_TRUE(WaitUntil([&] {
        screen = other.Shown(id, pixels.width(), pixels.height())
                     .copy(shown.left, shown.top, shown.Width(), shown.Height());
        return !screen.isNull() && LargestDifference(screen, expected) <= 2;
    })) << "largest difference "
        << (screen.isNull() ? -1 : LargestDifference(screen, expected));

    // Painted (an expose, or where the server shares no memory), the picture
    // is the same, pixel for pixel.
    session.SetPaused(true);
    const QImage painted = window.grab().toImage();
    ASSERT_EQ(painted.size(), pixels);
    EXPECT_EQ(painted.copy(shown.left, shown.top, shown.Width(), shown.Height())
                  .convertToFormat(QImage::Format_RGB32),
              window.ShownPicture().image.convertToFormat(QImage::Format_RGB32));
    session.StopVideo(true);
}

} // namespace
} // namespace zelk
