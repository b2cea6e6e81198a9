// Puts of shared images on a real X server, a private Xvfb the test runs on:
// while another client holds the server, nothing we put is carried out, so
// every image put stays held and the newest picture waits; once the server
// is free again, the images come back and the last picture is what the
// window shows.
#include "platform/ScreenImages.h"
#include "platform/ScreenPuts.h"
#include "support/OtherXClient.h"
#include "support/WaitUntil.h"

#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace zelk {
namespace {

using test::OtherClient;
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

} // namespace
} // namespace zelk
