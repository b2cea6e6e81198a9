#pragma once

#include "link/Connection.h"
#include "link/DeviceCommand.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

namespace zelk {

class CancelToken;

// The result of a command whose exchange failed on the link. The server may
// send the same value; callers treat both as failure.
inline constexpr int kLinkFailure = 4;

// How long a command waits for its result byte. Commands wait their turn one
// after another, so a server that never answers must not hold the ones
// behind it, or the disconnection, for longer.
inline constexpr std::chrono::milliseconds kCommandResultTimeout{10000};

// Performs one whole exchange on the command connection: code byte, body,
// then one signed result byte. Returns 0 when the server accepted the
// command, the server's non-zero answer (-128..127) when it refused, and
// kLinkFailure when a string is too long (nothing is sent), the link failed,
// or no answer came within resultTimeout. After a time-out the connection is
// shut down, since a late answer would be taken for the next command's.
// Safe to call from several threads: exchanges never interleave.
int PerformCommand(Socket& connection, const DeviceCommand& command,
                   std::chrono::milliseconds resultTimeout = kCommandResultTimeout);

// Opens the exchange on a new command connection: sends the four greeting
// bytes and waits, up to resultTimeout and unless cancel is set, for the
// server's one-byte answer. True only for the answer 0.
bool ExchangeGreeting(Socket& connection, std::string_view greeting, const CancelToken& cancel,
                      std::chrono::milliseconds resultTimeout = kCommandResultTimeout);

// Reads the 4-byte connection identifier that follows an accepted Password
// command. Positions a stream that ends early did not deliver stay 0.
// Nothing when the four bytes did not come within resultTimeout; the
// connection is then shut down, as after a command's time-out.
std::optional<ConnectionId>
ReceiveConnectionId(Socket& connection,
                    std::chrono::milliseconds resultTimeout = kCommandResultTimeout);

// The process-wide lock held for the whole of one exchange. It is created on
// first use, safely even when two threads get there together.
std::mutex& CommandLock();

} // namespace zelk
