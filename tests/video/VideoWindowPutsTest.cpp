// The video window's puts of shared images on a real X server, a private
// Xvfb the test runs on, while another client holds the server.
#include "PlayingVideoWindow.h"
#include "support/OtherXClient.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace zelk {
namespace {

using test::OtherClient;
using test::WaitUntil;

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
