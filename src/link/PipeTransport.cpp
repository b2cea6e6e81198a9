/*
 * Polls for a local server and hands the first valid connection to Adopt, which still refuses it
 * if Close came meanwhile.
 */
#include "link/PipeTransport.h"

#include "platform/LocalSocket.h"

namespace zelk {

bool PipeTransport::Connect() {
    const std::string userPath = LocalSocketPath(name_);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Pausing before every attempt but the first gives 30 pauses for 31 attempts, about 3
        // seconds.
        if (attempt > 0 && !PauseUnlessClosed(std::chrono::milliseconds(kAttemptIntervalMs)))
            return false;
        Socket socket = ConnectLocal(userPath);
        if (!socket.IsValid())
            socket = ConnectLocalInSystemFolder(systemFolder_, name_);
        if (socket.IsValid())
            return Adopt(std::move(socket));
    }
    return false;
}

} // namespace zelk
