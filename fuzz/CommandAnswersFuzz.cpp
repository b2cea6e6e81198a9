// The command port's bytes, as a server answers a client: the greeting's
// answer, the login's result and connection identifier, then the result of
// every command after it.

#include "link/CommandChannel.h"
#include "link/ControlRecord.h"
#include "platform/CancelToken.h"

#include <algorithm>
#include <cstdlib>
#include <sys/socket.h>

namespace {

using namespace zelk;

// Answers beyond this are not read: every one of them is a single byte, and
// the commands repeat in a cycle of four, so a few dozen answers reach every
// path while a long input would only repeat them (scripts/fuzz passes the
// same bound as the fuzzer's input length).
constexpr std::size_t kMaxAnswerBytes = 128;
// The server's side is shut down before the client reads, so no wait ever
// lasts: this only bounds a fault in the harness itself.
constexpr std::chrono::milliseconds kResultTimeout{1000};

// Reads what the client sent so far, as a server does, so that its sends
// never wait for room.
void DrainRequests(const Socket& server) {
    std::uint8_t requests[1024];
    while (::recv(server.Fd(), requests, sizeof requests, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    size = std::min(size, kMaxAnswerBytes);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    Socket client(ends[0]);
    Socket server(ends[1]);
    if (!server.SendAll(data, size))
        std::abort();
    ::shutdown(server.Fd(), SHUT_WR);

    const CancelToken never;
    if (!ExchangeGreeting(client, "ZELK", never, kResultTimeout))
        return 0;
    if (PerformCommand(client, StringCommand(CommandCode::Password, QStringLiteral("secret")),
                       kResultTimeout) != 0)
        return 0;
    // The identifier is the four bytes after the login's result, as far as
    // the stream holds them; the stream ends, so the read never runs out of
    // time.
    const std::optional<ConnectionId> id = ReceiveConnectionId(client, kResultTimeout);
    if (!id)
        std::abort();
    for (std::size_t i = 0; i < id->size(); ++i)
        if ((*id)[i] != (2 + i < size ? data[2 + i] : 0))
            std::abort();

    const ControlCommand control(ControlRecord{});
    const StringPairCommand change(CommandCode::ChangePassword, QStringLiteral("secret"),
                                   QStringLiteral("new"));
    const DeviceCommand powerOff(CommandCode::PowerOff);
    const DeviceCommand* const commands[] = {&control, &change, &control, &powerOff};
    for (std::size_t at = 2 + id->size(), n = 0; at < size; ++at, ++n) {
        const int result =
            PerformCommand(client, *commands[n % std::size(commands)], kResultTimeout);
        DrainRequests(server);
        if (result != static_cast<std::int8_t>(data[at]))
            std::abort();
    }
    return 0;
}
