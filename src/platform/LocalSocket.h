#pragma once

// Local stream sockets: the same-computer link to a server, named like the
// server's well-known pipe name ("zelk-server"). A server running as this
// user keeps it in a folder that only this user can reach; a server running
// under a service account of its own keeps it in a system-wide folder that
// only the system can create for that account.

#include "platform/Socket.h"

#include <string>
#include <sys/stat.h>

namespace zelk {

// Path of the local socket called name: in $XDG_RUNTIME_DIR when it is set,
// else in /tmp/zelk-<uid>, which is created mode 0700 when missing. Empty when
// that folder is not a directory owned by this user and closed to others.
std::string LocalSocketPath(const std::string& name);

// Connects to the local socket at path. The peer must run as this user or as
// root; a socket that anyone else offers is refused, since whoever can plant a
// socket in a shared folder could otherwise feed us a stream. Returns an
// invalid socket when there is no such server, it is too busy to take another
// connection now, or it is not trusted; it never waits for the server.
Socket ConnectLocal(const std::string& path);

// True when the process at the other end of the connected local socket fd
// runs as this user or as root.
bool LocalPeerIsTrusted(int fd);

// Connects to the local socket called name in a system-wide folder (such as
// /run/zelk) and keeps the connection only when SystemFolderTrusts the folder
// and the peer. Returns an invalid socket otherwise.
Socket ConnectLocalInSystemFolder(const std::string& folder, const std::string& name);

// Whether a server running as peer may be believed in a system-wide folder
// with these attributes (from lstat): the folder must be a directory, not a
// link, that nobody but its owner may write to, so that nobody else can put a
// socket there; and the server must run as the folder's owner or as root.
bool SystemFolderTrusts(const struct stat& folder, uid_t peer);

// Who may connect to a listening local socket; the folder it is in decides
// as well.
enum class LocalSocketAccess {
    OwnerOnly, // mode 0600: a private folder of this user
    Everyone,  // mode 0666: a system-wide folder that clients of every user reach
};

// Listens on the local socket at path. A stale socket file left by a server
// that is gone is replaced; a live one is not. Returns an invalid socket on
// failure.
Socket ListenLocal(const std::string& path,
                   LocalSocketAccess access = LocalSocketAccess::OwnerOnly);

} // namespace zelk
