#pragma once

#include "support/SimProcess.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>

namespace zelk::test {

// Runs every test in a network namespace of its own with only loopback up,
// so that broadcasts and fixed ports reach nothing but the test. unshare
// moves the calling thread, and so everything the test starts from it.
class PrivateNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "needs a network namespace of its own, and unshare(CLONE_NEWNET) "
                            "failed: "
                         << std::strerror(errno) << " (run as root or with CAP_SYS_ADMIN)";
        ASSERT_TRUE(Ip({"link", "set", "lo", "up"}));
    }

    // Lets broadcasts to 255.255.255.255 go out on loopback, where the test's
    // own sockets hear them.
    static bool RouteBroadcastToLoopback() {
        return Ip({"route", "add", "broadcast", "255.255.255.255", "dev", "lo", "table", "local"});
    }

    static QString Tool(const QString& name) {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty()
                   ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin"})
                   : found;
    }

    static bool Run(const QString& tool, const QStringList& arguments) {
        return RunProgram(QStringList{Tool(tool)} + arguments) == 0;
    }

    static bool Ip(const QStringList& arguments) { return Run("ip", arguments); }

    // Runs ip inside the network namespace of process pid.
    static bool IpIn(qint64 pid, const QStringList& arguments) {
        return Run("nsenter",
                   QStringList{"--net=/proc/" + QString::number(pid) + "/ns/net", Tool("ip")} +
                       arguments);
    }
};

} // namespace zelk::test
