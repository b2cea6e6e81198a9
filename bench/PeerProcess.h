#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zelk::bench {

// CPU seconds (user and system, all threads) of a command, best of three;
// negative when it failed. The machine is shared, so CPU time says more than
// the wall clock.
inline double RunSeconds(const std::vector<std::string>& command) {
    double best = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::fflush(nullptr); // the child must not print our buffered output again
        const pid_t child = ::fork();
        if (child == 0) {
            std::vector<char*> argv;
            argv.reserve(command.size() + 1);
            for (const std::string& word : command)
                argv.push_back(const_cast<char*>(word.c_str()));
            argv.push_back(nullptr);
            // A peer whose output could not be sent away would time its printing too.
            if (std::freopen("/dev/null", "w", stdout) != nullptr &&
                std::freopen("/dev/null", "w", stderr) != nullptr)
                ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
        const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
        best = std::min(best, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    return best;
}

} // namespace zelk::bench
