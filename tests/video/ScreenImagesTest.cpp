// Puts of shared images on a real X server, a private Xvfb the test runs on:
// while another client holds the server, nothing we put is carried out, so
// every image put stays held and the newest picture waits; once the server
// is free again, the images come back and the last picture is what the
// window shows. Then the same with the video window and its renderer.
#include "video/widgets/ScreenImages.h"
#include "PlayingVideoWindow.h"
#include "support/WaitUntil.h"
#include "video/ScreenPuts.h"

#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace zelk {
namespace {

using test::WaitUntil;

// A native window that Qt never paints: what it shows is what was put on it.
class BareWindow : public QWidget {
public:
    BareWindow() {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }
};

// Another client of the same server, which can take the server for itself.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(connection_); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool IsConnected() const { return xcb_connection_has_error(connection_) == 0; }
    // Returns once the server serves this client alone.
    void TakeServer() {
        xcb_grab_server(connection_);
        RoundTrip();
    }
    void ReleaseServer() {
        xcb_ungrab_server(connection_);
        RoundTrip();
    }
    // What the window shows of width × height at its top left, as the
    // server has it; a null image when it cannot be read.
    QImage Shown(std::uint32_t window, int width, int height) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), ~0U),
                                nullptr);
        QImage image;
        if (reply != nullptr && xcb_get_image_data_length(reply) == width * height * 4) {
            image = QImage(width, height, QImage::Format_RGB32);
            std::memcpy(image.bits(), xcb_get_image_data(reply), image.sizeInBytes());
        }
        std::free(reply); // NOLINT(cppcoreguidelines-no-malloc): xcb allocates it with malloc
        return image;
    }

private:
    void RoundTrip() {
        std::free( // NOLINT(cppcoreguidelines-no-malloc): xcb allocates it with malloc
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    xcb_connection_t* const connection_;
};

TEST(ScreenImagesTest, ImagesStayHeldWhileTheServerLagsAndTheLastPictureArrivesAfter) {
    const std::shared_ptr<ScreenImages> images = ScreenImages::Open();
    ASSERT_NE(images, nullptr) << "no X server that shares memory";
    BareWindow window;
    window.resize(64, 32);
    window.show();
    ASSERT_TRUE(WaitUntil(
        [&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }));
    const auto id = static_cast<std::uint32_t>(window.winId());
    ScreenPuts puts(2, {[&](const ScreenPut& put) {
                            return images->Put(put.image, id, put.source, put.target);
                        },
                        [&](ScreenPuts::Ticket ticket) { return images->Answered(ticket); },
                        [&](ScreenPuts::Ticket ticket) { images->Forget(ticket); }});
    const auto put = [&](const QImage& image) { return puts.Put({image, image.rect(), {0, 0}}); };
    const auto picture = [&](Qt::GlobalColor colour) {
        QImage image = images->Allocate(64, 32);
        image.fill(colour);
        return image;
    };
    const QImage red = picture(Qt::red);
    const QImage green = picture(Qt::green);
    const QImage blue = picture(Qt::blue);
    OtherClient other;
    ASSERT_TRUE(other.IsConnected());

    other.TakeServer();
    EXPECT_EQ(put(red), ScreenPuts::Outcome::Sent);
    EXPECT_EQ(put(green), ScreenPuts::Outcome::Sent);
    EXPECT_EQ(put(blue), ScreenPuts::Outcome::Waiting);
    // The server has read nothing of ours: the images it will read are held.
    EXPECT_EQ(puts.Retry(), ScreenPuts::Outcome::Waiting);
    EXPECT_FALSE(red.isDetached());
    EXPECT_FALSE(green.isDetached());

    other.ReleaseServer();
    EXPECT_TRUE(WaitUntil([&] {
        puts.Retry();
        return !puts.Busy();
    }));
    EXPECT_TRUE(red.isDetached());
    EXPECT_TRUE(green.isDetached());
    EXPECT_EQ(other.Shown(id, 64, 32), blue);
}

// The whole chain on the server: the window's puts, the renderer's images.
// While the server is held, pictures keep coming, but the renderer never
// converts into an image the window put and the server has not read yet
// (which would tear the picture on the screen); the picture shown when the
// stream pauses reaches the screen once the server is free.
TEST(ScreenImagesTest, TheVideoWindowGetsNoImageBackBeforeTheServerPutIt) {
    test::PlayingVideoWindow video;
    ASSERT_TRUE(video.Play(320, 240));
    VideoSession& session = video.session;
    CVideoWindow& window = video.window;
    const auto nextPicture = [&] {
        const std::uint64_t serial = window.ShownPicture().serial;
        return WaitUntil([&] { return window.ShownPicture().serial > serial; });
    };
    ASSERT_TRUE(nextPicture()); // in the same place: put, not painted
    ASSERT_TRUE(nextPicture());
    OtherClient other;
    ASSERT_TRUE(other.IsConnected());
    const auto id = static_cast<std::uint32_t>(window.winId());

    other.TakeServer();
    // The first picture from here on is put: at most one put was in flight.
    ASSERT_TRUE(nextPicture());
    const uchar* const put = window.ShownPicture().image.constBits();
    for (int picture = 0; picture < 8; ++picture) {
        ASSERT_TRUE(nextPicture());
        EXPECT_NE(window.ShownPicture().image.constBits(), put) << "picture " << picture;
    }
    session.TogglePause();
    ASSERT_TRUE(session.IsPaused());

    // No picture comes now to put the last one: the window's timer does.
    other.ReleaseServer();
    EXPECT_TRUE(
        WaitUntil([&] { return other.Shown(id, 320, 240) == window.ShownPicture().image; }));
    session.StopVideo(true);
}

} // namespace
} // namespace zelk
