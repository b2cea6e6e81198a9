#pragma once

// A small file system of its own on a test's folder, in a mount namespace of
// the test's thread (and the threads it starts), so that nothing outside
// sees it. Needs root or CAP_SYS_ADMIN; without, the test is skipped.

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace zelk::test {

class SmallDisk {
public:
    // Mounts a tmpfs of size ("16m") on folder (read-only with MS_RDONLY in
    // flags); call through ASSERT_NO_FATAL_FAILURE and return when IsSkipped().
    void Mount(const QString& folder, const char* size, unsigned long flags = 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            GTEST_SKIP() << "needs a mount namespace of its own, and unshare(CLONE_NEWNS) "
                            "failed: "
                         << std::strerror(errno) << " (run as root or with CAP_SYS_ADMIN)";
        // Mounts made here must not reach the machine's own namespace.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << std::strerror(errno);
        folder_ = folder.toStdString();
        const std::string options = std::string("size=") + size;
        ASSERT_EQ(::mount("zelk-test", folder_.c_str(), "tmpfs", flags, options.c_str()), 0)
            << std::strerror(errno);
    }
    ~SmallDisk() {
        if (!folder_.empty())
            ::umount2(folder_.c_str(), MNT_DETACH);
    }

private:
    std::string folder_;
};

} // namespace zelk::test
