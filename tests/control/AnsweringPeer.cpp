/*
 * Serves one loopback client on a thread of its own: it reads a command, records it if it is a
 * Control command, waits while answers are held, then sends one result byte. The test thread sets
 * the result and the hold and copies the records out, all under the mutex the serving thread uses.
 */
#include "control/AnsweringPeer.h"

#include "link/DeviceCommand.h"

namespace zelk::test {

AnsweringPeer::AnsweringPeer() : listener_(ListenTcp(kLoopbackIpv4, 0)) {
    // Started in the body, when the mutex and the other members declared after thread_ have been
    // constructed.
    thread_ = std::thread([this] { Serve(); });
}

AnsweringPeer::~AnsweringPeer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        holding_ = false;
    }
    released_.notify_all();
    listener_.Shutdown();
    Hangup();
    thread_.join();
}

CommandConnection AnsweringPeer::Connect() {
    return std::make_shared<Socket>(ConnectTcp(kLoopbackIpv4, LocalPort(listener_)));
}

void AnsweringPeer::AnswerWith(std::int8_t result) {
    std::lock_guard lock(mutex_);
    answer_ = result;
}

void AnsweringPeer::HoldAnswers() {
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void AnsweringPeer::ReleaseAnswers() {
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

void AnsweringPeer::Hangup() {
    std::lock_guard lock(mutex_);
    connection_.Shutdown();
}

void AnsweringPeer::Serve() {
    Socket accepted = AcceptTcp(listener_);
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that also installs the connection, so the destructor either finds
        // a connection to shut down or is noticed here.
        if (stopping_ || !accepted.IsValid())
            return;
        connection_ = std::move(accepted);
    }
    Request request;
    while (ReceiveCommand(request)) {
        std::int8_t answer;
        {
            std::unique_lock lock(mutex_);
            if (request[0] == static_cast<std::uint8_t>(CommandCode::Control))
                requests_.push_back(request);
            released_.wait(lock, [this] { return !holding_; });
            // Read after the wait, so a result set during a hold applies to the request being
            // held.
            answer = answer_;
        }
        if (!connection_.SendAll(&answer, 1))
            break;
    }
}

bool AnsweringPeer::ReceiveCommand(Request& request) {
    if (!connection_.ReceiveAll(request.data(), 1))
        return false;
    switch (static_cast<CommandCode>(request[0])) {
    case CommandCode::Control:
        return connection_.ReceiveAll(request.data() + 1, request.size() - 1);
    case CommandCode::PowerOff:
        return true;
    default:
        // The length of an unknown command is not known, so the next one could not be found in the
        // stream.
        return false;
    }
}

std::vector<AnsweringPeer::Request> AnsweringPeer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<ControlRecord> AnsweringPeer::Records() const {
    std::vector<ControlRecord> records;
    for (const Request& request : Requests()) {
        ControlRecord::Bytes body;
        std::copy(request.begin() + 1, request.end(), body.begin());
        records.push_back(ControlRecord::Decode(body));
    }
    return records;
}

std::vector<std::uint16_t> AnsweringPeer::ButtonWords() const {
    std::vector<std::uint16_t> words;
    for (const ControlRecord& record : Records())
        words.push_back(record.buttons);
    return words;
}

} // namespace zelk::test
