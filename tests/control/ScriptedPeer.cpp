/*
 * Plays the server end of a command connection on loopback for tests. The constructor opens the
 * listener and starts a thread that accepts one connection, stores each request and answers it
 * with a single byte the test can change. The accessors hand out copies taken under the mutex, so
 * a test can call them while the thread is serving.
 */
#include "control/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace zelk::test {

ScriptedPeer::ScriptedPeer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port in address is still 0, so bind picks a free one and getsockname writes it back for
    // Connect() to use.
    if (::bind(listener_.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener_.Fd(), 1) == 0 &&
        ::getsockname(listener_.Fd(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Shutting down the listener ends a waiting accept4, and Hangup() ends a waiting receive;
    // join() would block without them.
    listener_.Shutdown();
    Hangup();
    thread_.join();
}

CommandConnection ScriptedPeer::Connect() {
    return std::make_shared<Socket>(ConnectTcp(MakeIpv4(127, 0, 0, 1), port_));
}

void ScriptedPeer::AnswerWith(std::int8_t result) {
    std::lock_guard lock(mutex_);
    answer_ = result;
}

void ScriptedPeer::Hangup() {
    std::lock_guard lock(mutex_);
    connection_.Shutdown();
}

void ScriptedPeer::Serve() {
    const int fd = ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        // If the destructor's Hangup() ran before this connection was stored, nothing would end
        // its receive loop, so it is closed here instead.
        if (stopping_) {
            Socket(fd).Close();
            return;
        }
        connection_ = Socket(fd);
    }
    Request request;
    while (connection_.ReceiveAll(request.data(), request.size())) {
        std::int8_t answer;
        {
            // Stored before the answer goes out, so whoever has received the answer finds the
            // request in Requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            answer = answer_;
        }
        if (!connection_.SendAll(&answer, 1))
            break;
    }
}

std::vector<ScriptedPeer::Request> ScriptedPeer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<ControlRecord> ScriptedPeer::Records() const {
    std::vector<ControlRecord> records;
    for (const Request& request : Requests()) {
        ControlRecord::Bytes body;
        // The record starts after the request's first byte, which Decode does not get.
        std::copy(request.begin() + 1, request.end(), body.begin());
        records.push_back(ControlRecord::Decode(body));
    }
    return records;
}

std::vector<std::uint16_t> ScriptedPeer::ButtonWords() const {
    std::vector<std::uint16_t> words;
    for (const ControlRecord& record : Records())
        words.push_back(record.buttons);
    return words;
}

} // namespace zelk::test
