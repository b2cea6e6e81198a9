#pragma once

#include "support/WaitUntil.h"

// Shared by the video and camera panel tests: a zelk-sim serving video on a
// local socket of its own, bounded waits that keep the event loop running,
// and the colours a full-range picture should show.

#include "link/Endpoints.h"
#include "support/SimProcess.h"
#include "video/VideoLayout.h"

#include <QColor>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <unistd.h>

namespace zelk {

inline std::ostream& operator<<(std::ostream& out, const VideoRect& r) {
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

} // namespace zelk

namespace zelk::test {

// The RGB colour of a full-range BT.601 (JPEG) YUV colour.
inline QColor FullRangeRgb(int y, int cb, int cr) {
    const auto clamp = [](double v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return QColor(clamp(y + 1.402 * (cr - 128)),
                  clamp(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                  clamp(y + 1.772 * (cb - 128)));
}

class LiveSim {
public:
    // Starts zelk-sim with its video on a private local socket (the link
    // for the server address 127.0.0.1) and on a free TCP port.
    bool Start(const QStringList& videoOptions = {}) {
        static std::atomic<int> serial{0};
        const QString name = QStringLiteral("zelk-video-test-%1-%2").arg(::getpid()).arg(serial++);
        if (!process.Start(QStringList{"--device", "helm", "--command-port", "0",
                                       "--discovery-port", "0", "--local-socket-name", name} +
                           videoOptions))
            return false;
        endpoints.videoPort = process.Port(QStringLiteral("video"));
        endpoints.localSocketName = name.toStdString();
        return endpoints.videoPort != 0;
    }

    SimProcess process;
    Endpoints endpoints;
};

} // namespace zelk::test
