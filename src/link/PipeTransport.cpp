#include "link/PipeTransport.h"

#include "platform/LocalSocket.h"

namespace zelk {

bool PipeTransport::Connect() {
    const std::string userPath = LocalSocketPath(name_);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0 &&
            !stream_.PauseUnlessClosed(std::chrono::milliseconds(kAttemptIntervalMs)))
            return false;
        Socket socket = ConnectLocal(userPath);
        if (!socket.IsValid())
            socket = ConnectLocalInSystemFolder(systemFolder_, name_);
        if (socket.IsValid())
            return stream_.Adopt(std::move(socket));
    }
    return false;
}

bool PipeTransport::Send(const void* bytes, std::int32_t count) {
    return count >= 0 && stream_.Send(bytes, static_cast<std::size_t>(count));
}

std::int32_t PipeTransport::Receive(void* buffer, std::int32_t count) {
    if (count <= 0)
        return 0;
    const long got = stream_.Receive(buffer, static_cast<std::size_t>(count));
    return got > 0 ? static_cast<std::int32_t>(got) : 0;
}

} // namespace zelk
