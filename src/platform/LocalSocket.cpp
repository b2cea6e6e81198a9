#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelk {
namespace {

bool FolderIsPrivate(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

Socket NewLocalSocket() {
    return Socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

// Connects without waiting; 0 on success, else the errno. A server whose
// queue of connections not yet taken is full refuses at once (EAGAIN), where
// a blocking connect would wait, with nothing that could end the wait, until
// the server takes one: the caller tries again after a pause it can cut short.
int ConnectTo(const Socket& socket, const sockaddr_un& address) {
    if (!SetBlocking(socket, false))
        return errno;
    if (::connect(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    return SetBlocking(socket, true) ? 0 : errno;
}

// A connection to the local socket at path, whoever offers it.
Socket Dial(const std::string& path) {
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return {};
    Socket socket = NewLocalSocket();
    if (!socket.IsValid() || ConnectTo(socket, address) != 0)
        return {};
    return socket;
}

// The user the process at the other end of a connected local socket runs as:
// the one that listened, as the system recorded it then.
std::optional<uid_t> PeerUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return std::nullopt;
    return peer.uid;
}

} // namespace

std::string LocalSocketPath(const std::string& name) {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime)
        folder = runtime;
    else {
        folder = "/tmp/zelk-" + std::to_string(::getuid());
        ::mkdir(folder.c_str(), 0700); // an existing folder is checked below
    }
    if (!FolderIsPrivate(folder))
        return {};
    return folder + '/' + name;
}

bool LocalPeerIsTrusted(int fd) {
    const std::optional<uid_t> peer = PeerUser(fd);
    return peer && (*peer == ::getuid() || *peer == 0);
}

Socket ConnectLocal(const std::string& path) {
    Socket socket = Dial(path);
    if (!socket.IsValid() || !LocalPeerIsTrusted(socket.Fd()))
        return {};
    return socket;
}

bool SystemFolderTrusts(const struct stat& folder, uid_t peer) {
    return S_ISDIR(folder.st_mode) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (peer == folder.st_uid || peer == 0);
}

Socket ConnectLocalInSystemFolder(const std::string& folder, const std::string& name) {
    Socket socket = Dial(folder + '/' + name);
    if (!socket.IsValid())
        return {};
    // Looked at once connected: the folder that holds the socket now.
    struct stat info {};
    const std::optional<uid_t> peer = PeerUser(socket.Fd());
    if (::lstat(folder.c_str(), &info) != 0 || !peer || !SystemFolderTrusts(info, *peer))
        return {};
    return socket;
}

Socket ListenLocal(const std::string& path, LocalSocketAccess access) {
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return {};
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return {};
        Socket probe = NewLocalSocket();
        if (const int refusal = probe.IsValid() ? ConnectTo(probe, address) : EBADF;
            refusal == 0 || refusal == EAGAIN)
            return {}; // a server is listening there, perhaps too busy to take us
        ::unlink(path.c_str());
    }
    Socket socket = NewLocalSocket();
    if (!socket.IsValid())
        return {};
    // Connecting needs write permission on the socket file.
    const mode_t mode = access == LocalSocketAccess::Everyone ? 0666 : 0600;
    if (::bind(socket.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), mode) != 0 || ::listen(socket.Fd(), 4) != 0)
        return {};
    return socket;
}

} // namespace zelk
