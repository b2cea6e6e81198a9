#pragma once

#include "control/ControlRecord.h"
#include "link/Connection.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk::test {

// The server end of a command connection on an ephemeral loopback port. It
// takes Control commands (code byte and 7 body bytes), keeps every request
// byte for byte and answers each with the result it is told to give.
class ScriptedPeer {
public:
    using Request = std::array<std::uint8_t, 1 + ControlRecord::kSize>;

    ScriptedPeer();
    ~ScriptedPeer();

    // Opens the client end, as the connection sequence would hand it over.
    CommandConnection Connect();

    void AnswerWith(std::int8_t result);
    // Ends the connection from this side: the next command fails on the link.
    void Hangup();

    std::vector<Request> Requests() const;
    std::vector<ControlRecord> Records() const;
    std::vector<std::uint16_t> ButtonWords() const;

private:
    void Serve();

    Socket listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_; // guards the fields below, and the setting of connection_
    Socket connection_;
    std::vector<Request> requests_;
    std::int8_t answer_ = 0;
    bool stopping_ = false;
};

} // namespace zelk::test
