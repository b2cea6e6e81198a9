#pragma once

#include "link/LinkTransport.h"

#include <string>

namespace zelk {

// The local link to a server on this computer: the local socket that the
// server offers under its fixed name. The server may still be starting, so
// the socket is tried 31 times, 100 ms apart.
class PipeTransport final : public LinkTransport {
public:
    static constexpr int kAttempts = 31;
    static constexpr int kAttemptIntervalMs = 100;

    explicit PipeTransport(std::string name) : name_(std::move(name)) {}
    bool Connect() override;
    bool Send(const void* bytes, std::int32_t count) override;
    // The number of bytes read, or 0 when the read fails or the server closed.
    std::int32_t Receive(void* buffer, std::int32_t count) override;
    void Close() override { stream_.Close(); }
    void Reopen() override { stream_.Reopen(); }

private:
    TransportStream stream_;
    const std::string name_;
};

} // namespace zelk
