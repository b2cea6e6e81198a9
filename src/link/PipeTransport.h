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
class PipeTransport final : public LinkTransport {
public:
    static constexpr int kAttempts = 31;
    static constexpr int kAttemptIntervalMs = 100;
    // systemFolder is made by the system for the server's account (for
    // example by systemd's RuntimeDirectory=zelk), so that no other user can
    // create it first.
    PipeTransport(std::string name, std::string systemFolder)
        : name_(std::move(name)), systemFolder_(std::move(systemFolder)) {}
    bool Connect() override;
    bool Send(const void* bytes, std::int32_t count) override;
    // The number of bytes read, or 0 when the read fails or the server closed.
    std::int32_t Receive(void* buffer, std::int32_t count) override;
    void Close() override { stream_.Close(); }
    void Reopen() override { stream_.Reopen(); }

private:
    TransportStream stream_;
    const std::string name_;
    const std::string systemFolder_;
};

} // namespace zelk
