#pragma once

#include <fstream>
#include <string>

namespace zelk::test {

// A line of this process's status from /proc, in KiB; -1 when unreadable.
inline long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string name = std::string(field) + ':';
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size()));
    }
    return -1;
}

// This process's resident memory in KiB; -1 when unreadable.
inline long ResidentKb() {
    return StatusKb("VmRSS");
}

// The most resident memory this process has had, in KiB; -1 when unreadable.
inline long PeakResidentKb() {
    return StatusKb("VmHWM");
}

} // namespace zelk::test
