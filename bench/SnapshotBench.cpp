// What a snapshot costs at 1920 × 1080: the time the window thread spends in
// it (the wait for a picture that is there already, and its copy), and,
// beside it, the encoding and writing that run on the snapshot's own thread.
#include "recording/Snapshot.h"
#include "video/FrameQueue.h"
#include "video/VideoSourcePin.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace zelk {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const QTemporaryDir& Folder() {
    static const QTemporaryDir folder;
    return folder;
}

void SnapshotOnWindowThread(benchmark::State& state) {
    FrameQueue queue;
    queue.Start({static_cast<std::int32_t>(StreamKind::Mjpeg), kWidth, kHeight}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    AutoResetEvent stopEvent;
    Snapshot snapshot([](const QString&, const QString&) {});
    const QString path = Folder().filePath(QStringLiteral("window.jpg"));
    for (auto _ : state) {
        source.Pin().PictureEvent().Set(); // a new picture is there
        snapshot.Take(source.Pin(), stopEvent, false, path);
        state.PauseTiming();
        snapshot.WaitUntilWritten();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

// A picture with detail, so that the encoder has work like a camera's.
void SnapshotEncodeAndWrite(benchmark::State& state) {
    std::vector<std::uint8_t> y(std::size_t{kWidth} * kHeight);
    std::vector<std::uint8_t> cb(std::size_t{kWidth / 2} * kHeight);
    std::vector<std::uint8_t> cr(cb.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<std::uint8_t>((i * 7) ^ (i / kWidth * 3));
    for (std::size_t i = 0; i < cb.size(); ++i) {
        cb[i] = static_cast<std::uint8_t>(i / kWidth);
        cr[i] = static_cast<std::uint8_t>(i % 251);
    }
    const QString path = Folder().filePath(QStringLiteral("writer.jpg"));
    for (auto _ : state) {
        if (!WriteJpegFile(path, y.data(), cb.data(), cr.data(), kWidth, kHeight).isEmpty())
            state.SkipWithError("not written");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SnapshotOnWindowThread)
    ->Name("snapshot/window thread/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SnapshotEncodeAndWrite)
    ->Name("snapshot/encode and write (own thread)/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace zelk

BENCHMARK_MAIN();
