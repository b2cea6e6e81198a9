#pragma once

#include "platform/Socket.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zelk {

// Four opaque bytes the server hands out after a successful login; presented
// first on the video link and on the sensors port.
using ConnectionId = std::array<std::uint8_t, 4>;

// The command channel's socket. The main frame owns it while connected and
// lends it to the panels that send commands; a shared pointer keeps it alive
// for a command that is still running when the frame lets go of it.
using CommandConnection = std::shared_ptr<Socket>;

} // namespace zelk
