#pragma once

// A second client of the test's X server, for the tests of shared images on
// the screen: it can take the server for itself, so that nothing another
// client put is carried out meanwhile, and read back what a window shows.

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace zelk::test {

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

} // namespace zelk::test
