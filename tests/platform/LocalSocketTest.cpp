// The local socket's trust in its peer: a server of another user is
// refused, and the system folder vouches only for its owner and root.
#include "platform/LocalSocket.h"
#include "support/ForkedChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zelk {
namespace {

TEST(LocalSocket, RefusesAServerOfAnotherUser) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    // The process id in the name keeps runs at the same time from binding the same path.
    const std::string path = LocalSocketPath("zelk-test-stranger-" + std::to_string(::getpid()));
    // Bound here, but listening as "nobody": the peer's credentials are those
    // of the process that listened.
    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(socket.Fd(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    // The parent connects only after the child's byte, sent once listen has been tried. Without
    // this order a connection could fail just because nobody listened yet, and the test would pass
    // for the wrong reason.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const test::ForkedChild child{::fork()};
    if (child.pid == 0) {
        // The group ids go first, because giving up user id 0 also gives up the right to change
        // groups.
        char go = 0;
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0 &&
            ::listen(socket.Fd(), 2) == 0)
            go = 1;
        [[maybe_unused]] ssize_t written = ::write(ready[1], &go, 1);
        ::pause();
        ::_exit(0);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ASSERT_EQ(go, 1);
    EXPECT_FALSE(ConnectLocal(path).IsValid());
    ::close(ready[0]);
    ::close(ready[1]);
    ::unlink(path.c_str());
}

TEST(LocalSocket, SystemFolderTrustRule) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        uid_t peer;
        bool trusted;
    };
    // The mode carries the file type as well as the permission bits. A row is trusted when it is a
    // real folder, only its owner may write to it, and the peer is that owner or user 0. The
    // sticky bit does not help: 01777 fails even with root on both sides.
    const Case cases[] = {
        {"the folder's owner", S_IFDIR | 0755, 999, 999, true},
        {"root in the owner's folder", S_IFDIR | 0755, 999, 0, true},
        {"root in root's folder", S_IFDIR | 0700, 0, 0, true},
        {"another user in the owner's folder", S_IFDIR | 0755, 999, 1000, false},
        {"a user in root's folder", S_IFDIR | 0755, 0, 999, false},
        {"a folder its group may write to", S_IFDIR | 0775, 999, 999, false},
        {"a folder everyone may write to", S_IFDIR | 01777, 0, 0, false},
        {"a link in place of the folder", S_IFLNK | 0755, 999, 999, false},
        {"a file in place of the folder", S_IFREG | 0644, 999, 999, false},
    };
    for (const Case& c : cases) {
        // Only the mode and the owner are filled in, so no such folder or user has to exist.
        struct stat folder {};
        folder.st_mode = c.mode;
        folder.st_uid = c.owner;
        EXPECT_EQ(SystemFolderTrusts(folder, c.peer), c.trusted) << c.what;
    }
}

} // namespace
} // namespace zelk
