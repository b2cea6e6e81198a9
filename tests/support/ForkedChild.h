#pragma once

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>

namespace zelk::test {

// A child the test forked, for example a server that runs as another user:
// it is killed and reaped however the test ends.
struct ForkedChild {
    pid_t pid;

    ~ForkedChild() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace zelk::test
