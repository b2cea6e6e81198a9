// The live video's display path on Motion JPEG 4:2:2 clips, from a received
// packet to the picture the window paints (decoded, filtered, handed to the
// renderer and converted to RGB32 at native size), with every filter off and
// with every filter automatic; each stage on its own; and, on the same clips
// in the same run, two peers that also end at a picture for the screen:
// FFmpeg decoding with one thread to BGRA, and a GStreamer pipeline that
// decodes and converts to BGRx.
//
// Then the latency the client adds, live: zelk-sim's video server paces a
// 1280 × 720 Motion JPEG scene at 25 pictures per second over loopback TCP;
// for every packet, the time from its last byte read to its picture
// converted and handed to the window.
//
//   zelk-video-bench --clips DIR [--latency-seconds N] [benchmark flags]
//
// DIR holds clip-WxH.avi (many frames) and one-WxH.avi (one frame) for each
// size; bench/run makes them with the ffmpeg command line. N defaults to 60;
// 0 skips the latency run.

#include "PeerProcess.h"
#include "RendererLatency.h"
#include "VideoFileSource.h"
#include "VideoServer.h"
#include "link/LinkTransport.h"
#include "picture/MjpegDecoder.h"
#include "picture/PictureOps.h"
#include "video/PictureConverter.h"
#include "video/VideoReceiver.h"
#include "video/VideoRenderer.h"
#include "video/VideoSourcePin.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelk {
namespace {

struct Clip {
    std::string name; // "1920x1080"
    std::string path;
    std::string onePath;
    int width = 0;
    int height = 0;
    std::vector<FramePacketPtr> packets;
};

std::vector<Clip> clips;

bool LoadClip(Clip& clip) {
    sim::VideoFileSource file;
    std::string error;
    if (!file.Open(clip.path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    clip.width = file.Width();
    clip.height = file.Height();
    std::vector<std::uint8_t> jpeg;
    std::int32_t duration = 0;
    // The file loops; one pass is enough.
    for (int frame = 0; file.Next(jpeg, duration) && frame < 1000; ++frame) {
        if (!clip.packets.empty() &&
            clip.packets.front()->Length() == static_cast<int>(jpeg.size()) &&
            std::memcmp(clip.packets.front()->Data(), jpeg.data(), jpeg.size()) == 0)
            break;
        auto packet = FramePacket::Create(static_cast<std::int32_t>(jpeg.size()), duration);
        std::memcpy(packet->Data(), jpeg.data(), jpeg.size());
        clip.packets.push_back(std::move(packet));
    }
    return !clip.packets.empty();
}

FilterSettings AllAutomatic() {
    FilterSettings settings;
    settings.contrastOn = settings.colourOn = settings.saturationOn = settings.brightnessOn = 1;
    return settings;
}

// The whole display path: packet queued, taken, decoded, filtered, handed to
// the renderer as a planar sample and converted for a window of its size.
class DisplayPath {
public:
    DisplayPath(const Clip& clip, bool filters)
        : image_(clip.width, clip.height, QImage::Format_RGB32), whole_{0, 0, clip.width,
                                                                        clip.height} {
        queue_.Start({static_cast<std::int32_t>(StreamKind::Mjpeg), clip.width, clip.height}, 1);
        source_.emplace(queue_, filters ? AllAutomatic() : FilterSettings{});
    }
    // False when the picture did not reach the window's image.
    bool Show(const FramePacketPtr& packet) {
        queue_.Append(packet);
        VideoSample sample;
        const bool shown = source_->Pin().FillBuffer(sample) == FillResult::Filled &&
                           converter_.Convert(sample.picture->View(), whole_, image_);
        benchmark::DoNotOptimize(image_.constBits());
        return shown;
    }

private:
    FrameQueue queue_;
    std::optional<VideoSourceFilter> source_; // made once the queue has its format
    PictureConverter converter_;
    QImage image_;
    VideoRect whole_;
};

void Path(benchmark::State& state, const Clip* clip, bool filters) {
    DisplayPath path(*clip, filters);
    std::size_t next = 0;
    for (auto _ : state) {
        if (!path.Show(clip->packets[next++ % clip->packets.size()]))
            state.SkipWithError("fill failed");
    }
    state.SetItemsProcessed(state.iterations());
}

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Filters off and every filter automatic taking turns picture by picture on
// one thread, so that the swings of a busy machine fall on both alike; the
// counter is the CPU time of the automatic path over that of the path with
// filters off.
void PathTurns(benchmark::State& state, const Clip* clip) {
    DisplayPath off(*clip, false);
    DisplayPath automatic(*clip, true);
    double offSeconds = 0;
    double automaticSeconds = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const FramePacketPtr& packet = clip->packets[next++ % clip->packets.size()];
        const double start = ThreadCpuSeconds();
        const bool offShown = off.Show(packet);
        const double between = ThreadCpuSeconds();
        const bool automaticShown = automatic.Show(packet);
        offSeconds += between - start;
        automaticSeconds += ThreadCpuSeconds() - between;
        if (!offShown || !automaticShown)
            state.SkipWithError("fill failed");
    }
    state.counters["auto_over_off"] = offSeconds > 0 ? automaticSeconds / offSeconds : -1;
}

// Packets over loopback TCP from zelk-sim into the receiver's queue.
void Receive(benchmark::State& state, const Clip* clip) {
    sim::VideoServerOptions options;
    options.file = clip->path;
    options.paced = false;
    options.port = 0;
    options.localSocketName.clear();
    sim::VideoServer server(options);
    QString error;
    if (!server.Start(error)) {
        state.SkipWithError("no server");
        return;
    }
    SocketTransport link(MakeIpv4(127, 0, 0, 1), server.Port());
    VideoReceiver receiver({}, FrameQueue::Limits{2, INT64_MAX}); // no backlog to borrow from
    receiver.Start(link, ConnectionId{1, 2, 3, 4}, /*videoMode=*/0, /*generation=*/1);
    while (!receiver.Queue().IsRunning() && receiver.IsThreadRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    receiver.SetHold(false);
    const std::atomic<bool> never{false};
    for (auto _ : state) {
        if (receiver.Queue().Take(never, 1) == nullptr)
            state.SkipWithError("stream ended");
    }
    state.SetItemsProcessed(state.iterations());
    receiver.Stop();
}

// One decoded picture of the clip, kept for the stages after decoding.
struct Decoded {
    MjpegDecoder decoder;
    PlanarPicture picture;
    explicit Decoded(const Clip& clip) {
        decoder.Decode(*clip.packets[0], clip.width, clip.height, picture);
    }
};

void Decode(benchmark::State& state, const Clip* clip) {
    MjpegDecoder decoder;
    PlanarPicture picture;
    std::size_t next = 0;
    for (auto _ : state) {
        if (!decoder.Decode(*clip->packets[next++ % clip->packets.size()], clip->width,
                            clip->height, picture))
            state.SkipWithError("decode failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void Statistics(benchmark::State& state, const Clip* clip) {
    const Decoded decoded(*clip);
    for (auto _ : state)
        benchmark::DoNotOptimize(GatherStatistics(decoded.picture));
}

struct Planes {
    std::vector<std::uint8_t> y, cb, cr;
    explicit Planes(const Clip& clip)
        : y(static_cast<std::size_t>(clip.width) * clip.height), cb(y.size() / 2),
          cr(y.size() / 2) {}
};

void Tables(benchmark::State& state, const Clip* clip, bool filters) {
    const Decoded decoded(*clip);
    Planes out(*clip);
    const PictureStatistics statistics = GatherStatistics(decoded.picture);
    const FilterSettings settings = filters ? AllAutomatic() : FilterSettings{};
    for (auto _ : state) {
        const FilterTables tables = BuildFilterTables(settings, statistics);
        ApplyFilterTables(tables, decoded.picture, out.y.data(), out.cb.data(), out.cr.data());
        benchmark::DoNotOptimize(out.y.data());
    }
}

// The renderer's conversion of a shown picture for a window of its size:
// every layout change converts the shown picture again, on this thread.
void Render(benchmark::State& state, const Clip* clip) {
    FrameQueue queue;
    queue.Start({static_cast<std::int32_t>(StreamKind::Mjpeg), clip->width, clip->height}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    std::unique_ptr<VideoRenderer> renderer = VideoRenderer::Create({});
    if (renderer == nullptr || !renderer->Connect(source.Pin())) {
        state.SkipWithError("no renderer");
        return;
    }
    renderer->SetVideoPosition(1.0, clip->width, clip->height);
    renderer->Run();
    queue.Append(clip->packets[0]);
    while (renderer->TakePicture().serial == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state)
        renderer->SetVideoPosition(1.0, clip->width, clip->height);
    state.SetItemsProcessed(state.iterations());
}

// Keeps each benchmark's times per iteration, in microseconds.
class Collector : public benchmark::ConsoleReporter {
public:
    struct Times {
        double real = -1;
        double cpu = -1;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.run_name.function_name] = {run.GetAdjustedRealTime(),
                                                     run.GetAdjustedCPUTime()};
                if (const auto ratio = run.counters.find("auto_over_off");
                    ratio != run.counters.end())
                    automaticOverOff[run.run_name.function_name] = ratio->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Times> times;
    std::map<std::string, double> automaticOverOff; // CPU time, the paths taking turns
};

// Frames per CPU second of a peer: the many-frame clip's time less the
// one-frame clip's, so that the start-up of the process does not count.
double PeerFramesPerSecond(const Clip& clip,
                           std::vector<std::string> (*command)(const std::string& path)) {
    const double many = bench::RunSeconds(command(clip.path));
    const double one = bench::RunSeconds(command(clip.onePath));
    if (many < 0 || one < 0 || many <= one)
        return -1;
    return static_cast<double>(clip.packets.size() - 1) / (many - one);
}

std::vector<std::string> FfmpegCommand(const std::string& path) {
    return {"ffmpeg", "-nostdin", "-threads", "1",  "-i",   path, "-filter_threads",
            "1",      "-pix_fmt", "bgra",     "-f", "null", "-"};
}

std::vector<std::string> GstreamerCommand(const std::string& path) {
    return {"gst-launch-1.0",
            "-q",
            "filesrc",
            "location=" + path,
            "!",
            "avidemux",
            "!",
            "jpegdec",
            "!",
            "videoconvert",
            "!",
            "video/x-raw,format=BGRx",
            "!",
            "fakesink",
            "sync=false"};
}

void PrintSummary(const Collector& collector) {
    const auto cpu = [&](const std::string& name) {
        const auto found = collector.times.find(name);
        return found == collector.times.end() ? -1.0 : found->second.cpu / 1000;
    };
    std::printf("\nCPU ms per picture   decode  statistics  tables(auto)  copy(off)"
                "  render  path(off)  path(auto)  | receive, wall ms\n");
    for (const Clip& clip : clips) {
        const auto ms = [&](const std::string& stage) { return cpu(stage + "/" + clip.name); };
        const auto receive = collector.times.find("receive/" + clip.name);
        std::printf("%-20s %7.3f %11.3f %13.3f %10.3f %7.3f %10.3f %11.3f  | %.3f\n",
                    clip.name.c_str(), ms("decode"), ms("statistics"), ms("tables_auto"),
                    ms("tables_off"), ms("render"), ms("path_off"), ms("path_auto"),
                    receive == collector.times.end() ? -1.0 : receive->second.real / 1000);
    }
    std::printf("\nEvery filter automatic against filters off, the paths taking turns picture "
                "by picture: frames per CPU second, auto over off (target >= 0.9)\n");
    for (const Clip& clip : clips) {
        const auto found = collector.automaticOverOff.find("path_turns/" + clip.name);
        if (found != collector.automaticOverOff.end() && found->second > 0)
            std::printf("%-12s %9.2f\n", clip.name.c_str(), 1 / found->second);
    }
    std::printf("\nFrames per CPU second, and ratios (ours over theirs)\n");
    std::printf("%-12s %9s %9s %9s %9s %12s %12s %9s %9s\n", "clip", "off", "auto", "ffmpeg", "gst",
                "off/ffmpeg", "auto/ffmpeg", "off/gst", "auto/gst");
    for (const Clip& clip : clips) {
        const double off = 1000 / cpu("path_off/" + clip.name);
        const double automatic = 1000 / cpu("path_auto/" + clip.name);
        const double ffmpeg = PeerFramesPerSecond(clip, FfmpegCommand);
        const double gst = PeerFramesPerSecond(clip, GstreamerCommand);
        std::printf("%-12s %9.1f %9.1f %9.1f %9.1f %12.2f %12.2f %9.2f %9.2f\n", clip.name.c_str(),
                    off, automatic, ffmpeg, gst, off / ffmpeg, automatic / ffmpeg, off / gst,
                    automatic / gst);
    }
}

} // namespace
} // namespace zelk

int main(int argc, char** argv) {
    using namespace zelk;
    // The filter settings the benchmark applies go to a store of its own.
    QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);

    std::string folder;
    int latencySeconds = 60;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--clips") == 0 && i + 1 < argc)
            folder = argv[++i];
        else if (std::strcmp(argv[i], "--latency-seconds") == 0 && i + 1 < argc)
            latencySeconds = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s --clips DIR [benchmark flags]\n", argv[0]);
        return 2;
    }
    for (const char* size : {"640x480", "1280x720", "1920x1080"}) {
        Clip clip;
        clip.name = size;
        clip.path = folder + "/clip-" + size + ".avi";
        clip.onePath = folder + "/one-" + size + ".avi";
        if (!LoadClip(clip))
            return 1;
        clips.push_back(std::move(clip));
    }
    for (const Clip& clip : clips) {
        const Clip* c = &clip;
        const auto add = [&](const std::string& name, auto function, auto... args) {
            benchmark::RegisterBenchmark((name + "/" + clip.name).c_str(), function, c, args...)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(1.0);
        };
        add("path_off", Path, false);
        add("path_auto", Path, true);
        add("path_turns", PathTurns);
        add("receive", Receive);
        add("decode", Decode);
        add("statistics", Statistics);
        add("tables_off", Tables, false);
        add("tables_auto", Tables, true);
        add("render", Render);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintSummary(collector);
    benchmark::Shutdown();
    if (latencySeconds > 0)
        MeasureRendererLatency(std::chrono::seconds(latencySeconds));
    return 0;
}
