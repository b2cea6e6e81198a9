/*
 * Times how long the client takes with each video packet, from the read of its last byte to the
 * moment its converted picture is taken from the renderer. A video server in the same process
 * streams over loopback through a link that stamps packets as the receiver reads them, and the
 * receiver's queue feeds a source filter and the renderer. The two lists of times are gathered on
 * different threads, each under its own mutex, and are joined by packet index after everything has
 * stopped. That join holds only if packets enter the queue at a known index, so the renderer must
 * run before the link is told to let them in.
 */
#include "RendererLatency.h"

#include "VideoServer.h"
#include "link/LinkTransport.h"
#include "video/VideoReceiver.h"
#include "video/VideoRenderer.h"
#include "video/VideoSourcePin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFramesPerSecond = 25;
// 10,000,000 / 25 = 400,000 units, or 40 ms a picture; dividing a start time by this gives the
// picture's number.
constexpr std::int64_t kDuration = 10'000'000 / kFramesPerSecond; // 100 ns units
constexpr double kFrameIntervalMs = 1000.0 / kFramesPerSecond;

// The video link, noting when the last byte of each packet has been read.
// Once the renderer runs, it lets packets into the queue from the next packet
// on, as the video session does when it clears the receiver's hold after
// running its renderer; it does so on the receiver thread before that
// packet's first byte, so the packet's index is exact.
class TimingLink final : public LinkTransport {
public:
    TimingLink(Ipv4 address, std::uint16_t port, std::function<void()> letPacketsIn)
        : link_(address, port), letPacketsIn_(std::move(letPacketsIn)) {}

    void LetPacketsIn() { letIn_ = true; }
    // The index of the first packet let in; valid once pictures come.
    std::size_t FirstQueued() const { return firstQueued_.load(); }

    bool Connect() override { return link_.Connect(); }
    bool Send(const void* bytes, std::int32_t count) override { return link_.Send(bytes, count); }
    void Close() override { link_.Close(); }
    void Reopen() override { link_.Reopen(); }
    std::int32_t Receive(void* buffer, std::int32_t count) override {
        // Both counters are zero only between packets, so the hold is never lifted in the middle
        // of one. If a read ends inside a packet, a later call does it.
        if (letIn_ && !let_ && headerLeft_ == 0 && packetHeaderGot_ == 0) {
            let_ = true;
            // The count of finished packets is the index of the next: with packets 0 to 49
            // stamped, this stores 50. It is stored before the hold is lifted, so it is set before
            // a picture can depend on it.
            firstQueued_ = Completions().size();
            letPacketsIn_();
        }
        const std::int32_t got = link_.Receive(buffer, count);
        if (got > 0)
            Note(static_cast<const std::uint8_t*>(buffer), got);
        return got;
    }

    // Returns a copy, because the receiver thread may append, and so move the elements, while the
    // caller reads.
    std::vector<Clock::time_point> Completions() {
        std::lock_guard lock(mutex_);
        return completions_;
    }

private:
    // Follows the stream through its 12-byte opening header, then for each packet an 8-byte header
    // and the payload. A read may end anywhere or span several packets, so progress is kept in the
    // fields between calls.
    void Note(const std::uint8_t* bytes, std::int32_t count) {
        while (count > 0) {
            if (headerLeft_ > 0) {
                const std::int32_t take = std::min(count, headerLeft_);
                headerLeft_ -= take;
                bytes += take;
                count -= take;
            } else if (packetHeaderGot_ < 8) {
                // The first four bytes are the length, lowest byte first: 0x10 0x27 0 0 gives
                // 10,000. The other four are only counted.
                if (packetHeaderGot_ < 4)
                    length_ |= std::uint32_t{*bytes} << (8 * packetHeaderGot_);
                ++packetHeaderGot_;
                ++bytes;
                --count;
                if (packetHeaderGot_ == 8) {
                    // A length above the signed 32-bit range turns negative here and counts as an
                    // empty payload.
                    payloadLeft_ = std::max(static_cast<std::int32_t>(length_), 0);
                    // An empty packet ends with its header; left to the payload branch, it would
                    // be stamped only when later bytes arrived.
                    if (payloadLeft_ == 0)
                        Complete();
                }
            } else {
                const std::int32_t take = std::min(count, payloadLeft_);
                payloadLeft_ -= take;
                bytes += take;
                count -= take;
                if (payloadLeft_ == 0)
                    Complete();
            }
        }
    }
    void Complete() {
        {
            std::lock_guard lock(mutex_);
            completions_.push_back(Clock::now());
        }
        // The length is built up with OR, so bits left from the last packet would corrupt the
        // next.
        packetHeaderGot_ = 0;
        length_ = 0;
    }

    SocketTransport link_;
    const std::function<void()> letPacketsIn_;
    // Set by the measuring thread and read by the receiver thread, hence atomic; let_ needs no
    // such care, as only Receive touches it.
    std::atomic<bool> letIn_{false};
    std::atomic<std::size_t> firstQueued_{0};
    // The receiver thread's own parse of the stream.
    std::int32_t headerLeft_ = 12;
    bool let_ = false;
    int packetHeaderGot_ = 0;
    std::uint32_t length_ = 0;
    std::int32_t payloadLeft_ = 0;

    std::mutex mutex_;
    std::vector<Clock::time_point> completions_; // mutex_
};

struct Handed {
    std::int64_t start; // the picture's start time: its packet's index × kDuration
    Clock::time_point time;
};

struct Summary {
    std::size_t count = 0;
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};

// Takes its own copy to sort. With 125 values, p50 is element 62 and p99 element 123, the second
// largest. No values give all zeros.
Summary Summarise(std::vector<double> values) {
    Summary summary;
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    summary.count = values.size();
    summary.mean = std::accumulate(values.begin(), values.end(), 0.0) / values.size();
    summary.p50 = values[values.size() / 2];
    summary.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    summary.max = values.back();
    return summary;
}

} // namespace

void MeasureRendererLatency(std::chrono::seconds duration) {
    sim::VideoServerOptions options;
    options.smallAndFast = {kWidth, kHeight, kFramesPerSecond};
    options.port = 0;
    options.localSocketName.clear();
    sim::VideoServer server(options);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "latency: no video server\n");
        return;
    }

    VideoReceiver receiver;
    TimingLink link(MakeIpv4(127, 0, 0, 1), server.Port(), [&] { receiver.SetHold(false); });
    receiver.Start(link, ConnectionId{1, 2, 3, 4}, /*videoMode=*/0, /*generation=*/1);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!receiver.Queue().IsRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!receiver.Queue().IsRunning()) {
        std::fprintf(stderr, "latency: no stream\n");
        return;
    }

    VideoSourceFilter source(receiver.Queue(), FilterSettings{});
    std::mutex handedMutex;
    std::vector<Handed> handed;
    // Declared before it is assigned so that the callback can capture the pointer itself by
    // reference.
    std::unique_ptr<VideoRenderer> renderer;
    // On the streaming thread, as the window's queued call would take it.
    renderer = VideoRenderer::Create([&] {
        const RenderedPicture picture = renderer->TakePicture();
        // Read after the picture is taken, so that taking it counts, and before the lock, so that
        // waiting for the mutex does not.
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(handedMutex);
        handed.push_back({picture.start, now});
    });
    if (renderer == nullptr || !renderer->Connect(source.Pin())) {
        std::fprintf(stderr, "latency: no renderer\n");
        return;
    }
    renderer->SetVideoPosition(1.0, kWidth, kHeight);
    const Clock::time_point begin = Clock::now();
    renderer->Run();
    link.LetPacketsIn();
    std::printf("\nAdded latency, %dx%d at %d pictures per second, %lld s "
                "(last byte of a packet to its picture handed to the window)\n",
                kWidth, kHeight, kFramesPerSecond, static_cast<long long>(duration.count()));
    std::fflush(stdout);
    std::this_thread::sleep_for(duration);
    // The loop below reads handed without its mutex, so it relies on no callback coming after
    // this.
    renderer->Stop();
    receiver.Stop();
    server.Stop();

    const std::vector<Clock::time_point> completions = link.Completions();
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    // The first two seconds warm up: connection, first build, decoder.
    const double warmUpSeconds = 2;
    // A tenth of the run, but at least 5 s: 60 s gives windows of 6 s, 30 s gives 5 s.
    const double windowSeconds = std::max(5.0, static_cast<double>(duration.count()) / 10);
    std::vector<std::vector<double>> windows;
    std::vector<double> all;
    for (const Handed& h : handed) {
        // If packet 50 was the first let in, a start of 800,000 is picture 2 and so packet 52.
        const auto index = link.FirstQueued() + static_cast<std::size_t>(h.start / kDuration);
        if (index >= completions.size())
            continue;
        const double at = ms(completions[index] - begin) / 1000;
        if (at < warmUpSeconds)
            continue;
        const double latency = ms(h.time - completions[index]);
        // Windows go by the packet's arrival: with 6 s windows, 14.5 s falls in (14.5 - 2) / 6,
        // window 2, which covers 14 to 20 s.
        const auto window = static_cast<std::size_t>((at - warmUpSeconds) / windowSeconds);
        if (windows.size() <= window)
            windows.resize(window + 1);
        windows[window].push_back(latency);
        all.push_back(latency);
    }
    std::printf("%-14s %8s %8s %8s %8s %8s\n", "window (s)", "pictures", "mean ms", "p50 ms",
                "p99 ms", "max ms");
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const Summary s = Summarise(windows[w]);
        std::printf("%5.0f-%-8.0f %8zu %8.2f %8.2f %8.2f %8.2f\n",
                    warmUpSeconds + w * windowSeconds, warmUpSeconds + (w + 1) * windowSeconds,
                    s.count, s.mean, s.p50, s.p99, s.max);
    }
    // Computed from every latency kept, since percentiles of windows cannot be combined.
    const Summary total = Summarise(all);
    std::printf("%-14s %8zu %8.2f %8.2f %8.2f %8.2f\n", "all", total.count, total.mean, total.p50,
                total.p99, total.max);
    const double growth =
        windows.size() > 1 ? Summarise(windows.back()).mean - Summarise(windows.front()).mean : 0;
    // The packets received include those read before the hold was lifted, so they can outnumber
    // the pictures with nothing dropped.
    std::printf("packets received %zu, pictures handed %zu, dropped by the queue %lld\n",
                completions.size(), handed.size(),
                static_cast<long long>(receiver.Queue().Dropped()));
    std::printf("target: below %.0f ms (one frame interval + 10 ms); p99 %.2f ms, max %.2f ms; "
                "mean of the last window minus the first %+.2f ms\n",
                kFrameIntervalMs + 10, total.p99, total.max, growth);
}

} // namespace zelk
