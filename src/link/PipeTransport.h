#pragma once

#include "link/LinkTransport.h"

#include <string>

namespace zelk {

// The local link to a server on this computer: the local socket that the
// server offers under its fixed name, looked for first in the user's runtime
// folder (a server running as this user) and then in the system-wide folder
// (a server running under a service account of its own). The server may still
// be starting, or too busy to take another connection, so both are tried 31
// times, 100 ms apart. No attempt waits for the server, and Close() cuts a
// pause short, so a stop never waits for the connect.
class PipeTransport final : public StreamTransport {
public:
    static constexpr int kAttempts = 31;
    static constexpr int kAttemptIntervalMs = 100;
    // systemFolder is made by the system for the server's account (for
    // example by systemd's RuntimeDirectory=zelk), so that no other user can
    // create it first.
    PipeTransport(std::string name, std::string systemFolder)
        : name_(std::move(name)), systemFolder_(std::move(systemFolder)) {}
    bool Connect() override;

private:
    const std::string name_;
    const std::string systemFolder_;
};

} // namespace zelk
