#pragma once

// Local stream sockets: the same-computer link to a server, named like the
// server's well-known pipe name ("zelk-server") and kept in a folder that only
// this user can reach.

#include "platform/Socket.h"

#include <string>

namespace zelk {

// Path of the local socket called name: in $XDG_RUNTIME_DIR when it is set,
// else in /tmp/zelk-<uid>, which is created mode 0700 when missing. Empty when
// that folder is not a directory owned by this user and closed to others.
std::string LocalSocketPath(const std::string& name);

// Connects to the local socket at path. The peer must run as this user or as
// root; a socket that anyone else offers is refused, since whoever can plant a
// socket in a shared folder could otherwise feed us a stream. Returns an
// invalid socket when there is no such server or it is not trusted.
Socket ConnectLocal(const std::string& path);

// True when the process at the other end of the connected local socket fd
// runs as this user or as root.
bool LocalPeerIsTrusted(int fd);

// Listens on the local socket at path (mode 0600). A stale socket file left
// by a server that is gone is replaced; a live one is not. Returns an invalid
// socket on failure.
Socket ListenLocal(const std::string& path);

} // namespace zelk
