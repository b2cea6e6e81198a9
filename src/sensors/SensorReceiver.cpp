#include "sensors/SensorReceiver.h"

namespace zelk {

SensorReceiver::SensorReceiver(Ipv4 server, std::uint16_t port, const ConnectionId& id,
                               LatestSensorRecord& latest, Events events)
    : server_(server), port_(port), id_(id), latest_(latest), events_(std::move(events)),
      thread_([this] { ReceiveSensors(); }) {}

SensorReceiver::~SensorReceiver() {
    Stop();
}

void SensorReceiver::Stop() {
    {
        std::lock_guard lock(socketLock_);
        running_ = false;
        socket_.Shutdown();
    }
    if (thread_.joinable())
        thread_.join();
}

bool SensorReceiver::Adopt(Socket socket) {
    std::lock_guard lock(socketLock_);
    if (!running_)
        return false;
    socket_ = std::move(socket);
    return true;
}

void SensorReceiver::Report(const char* message) {
    // A connect that fails because the receiver was stopped is no news.
    if (running_.exchange(false) && events_.failed)
        events_.failed(message);
}

void SensorReceiver::ReceiveSensors() {
    ReadStream();
    // Closed now rather than with the object, so that the server sees the end
    // at once; under the lock, so that Stop never shuts down a descriptor
    // number that has meanwhile been reused.
    std::lock_guard lock(socketLock_);
    running_ = false;
    socket_.Close();
}

void SensorReceiver::ReadStream() {
    if (!Adopt(CreateTcpSocket()))
        return;
    if (!socket_.IsValid()) {
        Report("Can not create a socket");
        return;
    }
    if (!ConnectTcp(socket_, server_, port_)) {
        Report("Can not connect to the sensors port");
        return;
    }
    // The server answers a wrong identifier by closing; that ends the loop.
    socket_.SendAll(id_.data(), id_.size());

    SensorRecord::Bytes bytes{};
    while (running_) {
        // A record cut short by the end of the stream is dropped.
        if (!socket_.ReceiveAll(bytes.data(), bytes.size()))
            break;
        if (!running_)
            break; // stopped while the record came in: a newer receiver may own the window
        const SensorRecord record = SensorRecord::Decode(bytes);
        latest_.Store(record);
        if (events_.recordStored)
            events_.recordStored(record);
    }
    // The end of the stream is not reported to the operator.
}

} // namespace zelk
