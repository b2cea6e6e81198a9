#pragma once

// The puts of shared images on the screen that the display server has not
// yet carried out. The server works through its requests on its own time,
// possibly pictures behind us: an image it may still read must not go back
// to the renderer, which would convert the next picture into it while the
// server copies it, and the screen would show half of one picture and half
// of the next. So every put is followed by a request with an answer, and its
// image is held until that answer arrived. Nothing here waits for the
// server: when it is too far behind, the newest picture waits for room, and
// a picture waiting is replaced by a newer one.
//
// One thread (the window's) uses an object.

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace zelk {

// source, a part of image, goes to target on the window.
struct ScreenPut {
    QImage image;
    QRect source;
    QPoint target;
};

class ScreenPuts {
public:
    // Names the request sent after a put, whose answer shows the put done.
    using Ticket = std::uint32_t;

    struct Server {
        // Sends the put; nullopt when it cannot be put.
        std::function<std::optional<Ticket>(const ScreenPut&)> send;
        // Whether the answer to ticket arrived; never blocks.
        std::function<bool(Ticket)> answered;
        // The answer to ticket will not be asked for.
        std::function<void(Ticket)> forget;
    };

    enum class Outcome {
        Sent,
        Waiting, // for room: Retry puts it once the server caught up
        Failed,  // the caller shows the picture another way
    };

    // At most limit puts (at least one) are in flight at once.
    ScreenPuts(std::size_t limit, Server server);
    ~ScreenPuts();
    ScreenPuts(const ScreenPuts&) = delete;
    ScreenPuts& operator=(const ScreenPuts&) = delete;

    // The newest picture: sent at once when there is room, else it waits in
    // place of the one waiting before.
    Outcome Put(ScreenPut put);
    // Lets go of the images the server is done with and sends the picture
    // waiting if there is room now (Sent when nothing waits).
    Outcome Retry();
    // The picture waiting is shown another way.
    void DropWaiting() { waiting_.reset(); }
    bool HasWaiting() const { return waiting_.has_value(); }
    // A picture waits, or images are held.
    bool Busy() const { return waiting_.has_value() || !inFlight_.empty(); }
    std::size_t InFlight() const { return inFlight_.size(); }

private:
    struct Sent {
        QImage image;
        Ticket ticket;
    };
    void RetireAnswered();
    Outcome SendWaiting();

    const std::size_t limit_;
    const Server server_;
    std::deque<Sent> inFlight_; // oldest first
    std::optional<ScreenPut> waiting_;
};

} // namespace zelk
