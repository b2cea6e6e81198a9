// What a server that floods the sensors port costs the client: a peer in a
// process of its own writes records as fast as the socket takes them, in
// large writes, to a shown sensors window; the run prints the CPU time the
// client's process used per second of wall time (1.0 = one core busy), its
// peak memory, the records the peer got out and the heading the window shows
// at the end.
//
//   zelk-sensor-flood-bench [--seconds N]      (N defaults to 10)

#include "sensors/SensorSession.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CSensorsDialog.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zelk {
namespace {

constexpr int kRecordsPerWrite = 1024;

// The peer: takes one client, reads its identifier, then writes records with
// a turning heading until the client goes. Writes the count of records sent
// to the pipe and exits; it runs in a child process, so that its own work is
// not counted as the client's.
[[noreturn]] void Flood(const Socket& listener, int countPipe) {
    Socket client = AcceptTcp(listener);
    ConnectionId id{};
    long long sent = 0;
    if (client.ReceiveAll(id.data(), id.size())) {
        std::vector<std::uint8_t> block(kRecordsPerWrite * SensorRecord::kSize);
        for (bool open = true; open;) {
            for (int i = 0; i < kRecordsPerWrite; ++i) {
                SensorRecord record;
                record.heading = static_cast<std::int16_t>((sent + i) % 360);
                const SensorRecord::Bytes bytes = record.Encode();
                std::memcpy(block.data() + i * SensorRecord::kSize, bytes.data(), bytes.size());
            }
            open = client.SendAll(block.data(), block.size());
            if (open)
                sent += kRecordsPerWrite;
        }
    }
    [[maybe_unused]] const ssize_t written = ::write(countPipe, &sent, sizeof sent);
    ::_exit(0);
}

rusage Usage() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage;
}

double CpuSeconds(const rusage& usage) {
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace
} // namespace zelk

int main(int argc, char** argv) {
    using namespace zelk;
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // The peer is forked before any thread of this process starts.
    const Socket listener = ListenTcp(kLoopbackIpv4, 0);
    int countPipe[2];
    if (!listener.IsValid() || ::pipe(countPipe) != 0)
        return 1;
    const pid_t peer = ::fork();
    if (peer == 0)
        Flood(listener, countPipe[1]);
    ::close(countPipe[1]);

    QApplication app(argc, argv);
    SensorSession session;
    CSensorsDialog window(nullptr, session);
    Endpoints endpoints;
    endpoints.sensorsPort = LocalPort(listener);
    session.SetEndpoints(endpoints);
    window.show();

    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds(Usage());
    session.Start(kLoopbackIpv4, {1, 2, 3, 4});
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    session.Stop();
    const rusage end = Usage();
    const double cpu = CpuSeconds(end) - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    long long sent = 0;
    if (::read(countPipe[0], &sent, sizeof sent) != sizeof sent)
        sent = -1;
    ::waitpid(peer, nullptr, 0);
    std::printf("sensor flood: %.2f s, client %.2f cores, peak memory %ld MB, %.0f records/s sent, "
                "heading shown %g\n",
                wall, cpu / wall, end.ru_maxrss / 1024, sent / wall,
                window.CompassGauge()->Heading());
    return 0;
}
