#include "control/AnsweringPeer.h"

namespace zelk::test {

AnsweringPeer::AnsweringPeer() : listener_(ListenTcp(kLoopbackIpv4, 0)) {
    thread_ = std::thread([this] { Serve(); });
}

AnsweringPeer::~AnsweringPeer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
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

void AnsweringPeer::Hangup() {
    std::lock_guard lock(mutex_);
    connection_.Shutdown();
}

void AnsweringPeer::Serve() {
    Socket accepted = AcceptTcp(listener_);
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !accepted.IsValid())
            return;
        connection_ = std::move(accepted);
    }
    Request request;
    while (connection_.ReceiveAll(request.data(), request.size())) {
        std::int8_t answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            answer = answer_;
        }
        if (!connection_.SendAll(&answer, 1))
            break;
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
