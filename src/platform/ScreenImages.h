#pragma once

// Images in memory that the X server shares with us (MIT-SHM): the renderer
// converts each picture into one, and the video window puts it on the screen
// from there, without copying it into the window's backing store first.
//
// The server reads an image after Put returns, whenever it comes to it: each
// put is followed by a request whose answer shows it done (see ScreenPuts).
//
// Threads: Allocate may be called on any thread; Put, Answered and Forget on
// the GUI thread. An image may outlive the window that showed it: its memory
// goes with its last copy, which holds what it needs of this object.

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

struct xcb_connection_t;

namespace zelk {

class ScreenImages : public std::enable_shared_from_this<ScreenImages> {
public:
    // Null unless the program shows its windows on an X server that shares
    // memory with it and takes 32-bit pixels of 24-bit colour, as RGB32 images
    // hold them.
    static std::shared_ptr<ScreenImages> Open();

    // An RGB32 image in shared memory, or a null image.
    QImage Allocate(std::int32_t width, std::int32_t height);

    // Puts source (a part of image) on the native window at target and asks
    // the server for an answer after it: the number of that request, or
    // nullopt when the image is not one of ours.
    std::optional<std::uint32_t> Put(const QImage& image, std::uint32_t window, const QRect& source,
                                     const QPoint& target);
    // Whether the server answered request (and so finished the put before
    // it); never waits.
    bool Answered(std::uint32_t request);
    // The answer to request is no longer wanted.
    void Forget(std::uint32_t request);

    ~ScreenImages();
    ScreenImages(const ScreenImages&) = delete;
    ScreenImages& operator=(const ScreenImages&) = delete;

private:
    struct Segment;
    explicit ScreenImages(xcb_connection_t* connection);
    static void Release(void* segment);
    std::uint32_t GraphicsContextFor(std::uint32_t window);

    xcb_connection_t* const connection_;
    std::mutex mutex_;
    std::unordered_map<const uchar*, std::uint32_t>
        segments_;              // mutex_: the X id of each image's memory
    std::uint32_t context_ = 0; // GUI thread: a graphics context for windows of the screen's depth
};

} // namespace zelk
