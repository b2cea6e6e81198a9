#include "sensors/SensorReceiver.h"

#include "sensors/SensorStream.h"

namespace zelk {

SensorReceiver::SensorReceiver(Ipv4 server, std::uint16_t port, const ConnectionId& id,
                               LatestSensorRecord& latest, Events events)
    : server_(server), port_(port), id_(id), latest_(latest), events_(std::move(events)),
      thread_([this] { ReceiveSensors(); }) {}

SensorReceiver::~SensorReceiver() {
    Stop();
}

void SensorReceiver::Stop() {
    stopped_ = true;
    {
        std::lock_guard lock(socketLock_);
        running_ = false;
        socket_.Shutdown();
    }
    cancel_.Cancel(); // after the flag, so the aborted connect is no news
    if (thread_.joinable())
        thread_.join();
}

void SensorReceiver::Report(const char* message) {
    // A connect that fails because the receiver was stopped is no news.
    if (running_.exchange(false) && events_.failed)
        events_.failed(message);
}

void SensorReceiver::ReceiveSensors() {
    const bool connected = ReadStream();
    {
        // Closed now rather than with the object, so that the server sees the
        // end at once; under the lock, so that Stop never shuts down a
        // descriptor number that has meanwhile been reused.
        std::lock_guard lock(socketLock_);
        running_ = false;
        socket_.Close();
    }
    if (!stopped_ && events_.ended)
        events_.ended(connected);
}

bool SensorReceiver::ReadStream() {
    Socket socket = CreateTcpSocket();
    if (!socket.IsValid()) {
        Report("Can not create a socket");
        return false;
    }
    if (!ConnectTcp(socket, server_, port_, cancel_)) {
        Report("Can not connect to the sensors port");
        return false;
    }
    {
        // Kept where Stop can reach it, unless Stop came first.
        std::lock_guard lock(socketLock_);
        if (!running_)
            return false;
        socket_ = std::move(socket);
    }
    // The server answers a wrong identifier by closing; that ends the reading.
    socket_.SendAll(id_.data(), id_.size());
    ReadRecords();
    // The end of the stream is not reported to the operator.
    return true;
}

void SensorReceiver::ReadRecords() {
    SensorStream stream;
    while (running_) {
        // A record cut short by the end of the stream is dropped.
        const std::span<std::uint8_t> room = stream.Room();
        const long got = socket_.ReceiveSome(room.data(), room.size());
        if (got <= 0)
            break;
        if (!running_)
            break; // stopped while the bytes came in: a newer receiver may own the window
        const std::optional<SensorRecord> newest =
            stream.Take(static_cast<std::size_t>(got), events_.recordReceived);
        if (!newest)
            continue;
        latest_.Store(*newest);
        if (events_.latestStored)
            events_.latestStored();
    }
}

} // namespace zelk
