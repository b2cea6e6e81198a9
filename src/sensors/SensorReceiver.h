#pragma once

#include "link/Connection.h"
#include "platform/CancelToken.h"
#include "platform/Socket.h"
#include "sensors/SensorRecord.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zelk {

// Reads the sensors port of one connection on a thread of its own: connects,
// presents the connection identifier, then cuts the stream into 14-byte
// records. It reads whatever has arrived in one block, so a server that sends
// fast costs one receive per block rather than per record, and stores only the
// newest record of a block as the latest one. One object per connection;
// destroying it (or Stop) ends the thread at once and joins it, so nothing it
// was given is touched afterwards.
class SensorReceiver {
public:
    // Called on the receiver thread; each must return promptly and must not
    // touch widgets (hand the work over to the GUI thread instead).
    struct Events {
        // Every complete record, in the order of the stream, before the
        // latest record is replaced by the newest of its block.
        std::function<void(const SensorRecord&)> recordReceived;
        // The latest record has just been replaced: once per block.
        std::function<void()> latestStored;
        // The connection could not be made; the text is for the operator.
        std::function<void(const char* message)> failed;
        // The thread ends by itself rather than by Stop, as its last step:
        // connected tells whether the stream had been read (the connection
        // made and the identifier presented) before it ended.
        std::function<void(bool connected)> ended;
    };

    SensorReceiver(Ipv4 server, std::uint16_t port, const ConnectionId& id,
                   LatestSensorRecord& latest, Events events);
    ~SensorReceiver();

    SensorReceiver(const SensorReceiver&) = delete;
    SensorReceiver& operator=(const SensorReceiver&) = delete;

    // Clears the run flag, cancels a pending connect and shuts the socket
    // down so that a receive returns, and joins the thread. Nothing is published afterwards.
    void Stop();

    // False once the stream has ended or Stop was called.
    bool IsRunning() const { return running_.load(); }

private:
    void ReceiveSensors();
    // False when no connection was made.
    bool ReadStream();
    void ReadRecords();
    void Report(const char* message);

    const Ipv4 server_;
    const std::uint16_t port_;
    const ConnectionId id_;
    LatestSensorRecord& latest_;
    const Events events_;

    std::atomic<bool> running_{true};
    std::atomic<bool> stopped_{false}; // Stop came: the end is no news
    CancelToken cancel_;
    std::mutex socketLock_; // guards the hand-over of socket_ between threads
    Socket socket_;
    std::thread thread_; // last: starts once everything above exists
};

} // namespace zelk
