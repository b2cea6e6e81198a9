// Puts of shared images on a real X server, a private Xvfb the test runs on:
// while another client holds the server, nothing we put is carried out, so
// every image put stays held and the newest picture waits; once the server
// is free again, the images come back and the last picture is what the
// window shows.
#include "video/widgets/ScreenImages.h"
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
    QRgb PixelOf(std::uint32_t window, int x, int y) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 1, 1, ~0U),
            nullptr);
        QRgb pixel = 0;
        if (reply != nullptr && xcb_get_image_data_length(reply) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(reply), sizeof pixel);
        std::free(reply); // NOLINT(cppcoreguidelines-no-malloc): xcb allocates it with malloc
        return pixel | 0xFF000000U;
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
    EXPECT_EQ(other.PixelOf(id, 10, 10), QColor(Qt::blue).rgb());
}

} // namespace
} // namespace zelk
