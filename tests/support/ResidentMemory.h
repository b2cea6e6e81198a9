#pragma once

#include <fstream>
#include <string>

namespace zelk::test {

// This process's resident memory in KiB, from /proc; -1 when unreadable.
inline long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace zelk::test
