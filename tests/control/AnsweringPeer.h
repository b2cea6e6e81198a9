#pragma once

#include "link/Connection.h"
#include "link/ControlRecord.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk::test {

// The server end of a command connection on an ephemeral loopback port, for
// a client that waits for each answer: it takes Control commands (code byte
// and 7 body bytes) and PowerOff commands (code byte only) on a thread of its
// own, keeps every Control request byte for byte and answers each command
// with the result it is told to give. Since the client waits for the answer,
// a request is on record by the time the client's command returns.
class AnsweringPeer {
public:
    using Request = std::array<std::uint8_t, 1 + ControlRecord::kSize>;

    AnsweringPeer();
    ~AnsweringPeer();

    // Opens the client end, as the connection sequence would hand it over.
    CommandConnection Connect();

    void AnswerWith(std::int8_t result);
    // While held, a request is put on record but its answer waits: the
    // client's command stays on the wire.
    void HoldAnswers();
    void ReleaseAnswers();
    // Ends the connection from this side: the next command fails on the link.
    void Hangup();

    std::vector<Request> Requests() const;
    std::vector<ControlRecord> Records() const;
    std::vector<std::uint16_t> ButtonWords() const;

private:
    void Serve();

    Socket listener_;
    std::thread thread_;

    // Reads one command; false when the connection ended or the code is unknown.
    bool ReceiveCommand(Request& request);

    mutable std::mutex mutex_; // guards the fields below, and the setting of connection_
    std::condition_variable released_;
    Socket connection_;
    std::vector<Request> requests_;
    std::int8_t answer_ = 0;
    bool holding_ = false;
    bool stopping_ = false;
};

} // namespace zelk::test
