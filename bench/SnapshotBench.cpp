// What a snapshot costs at 1920 × 1080: the time the window thread spends in
// it (the wait for a picture that is there already, its copy and the
// readings), and, beside it, the encoding and writing that run on the
// snapshot's own thread, without and with the metadata, and the metadata
// alone.
#include "picture/MjpegEncoder.h"
#include "recording/PictureMetadata.h"
#include "recording/Snapshot.h"
#include "video/FrameQueue.h"
#include "video/VideoSourcePin.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
}

namespace zelk {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

const QTemporaryDir& Folder() {
    static const QTemporaryDir folder;
    return folder;
}

// Readings as fresh sensors give them.
std::optional<SensorRecord> Readings() {
    return SensorRecord{.depth = 125, .heading = 271};
}

// A picture with detail, so that the encoder has work like a camera's.
struct DetailedPicture {
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight);
    std::vector<std::uint8_t> cb = std::vector<std::uint8_t>(std::size_t{kWidth / 2} * kHeight);
    std::vector<std::uint8_t> cr = std::vector<std::uint8_t>(cb.size());

    DetailedPicture() {
        for (std::size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<std::uint8_t>((i * 7) ^ (i / kWidth * 3));
        for (std::size_t i = 0; i < cb.size(); ++i) {
            cb[i] = static_cast<std::uint8_t>(i / kWidth);
            cr[i] = static_cast<std::uint8_t>(i % 251);
        }
    }
};

void SnapshotOnWindowThread(benchmark::State& state) {
    FrameQueue queue;
    queue.Start({static_cast<std::int32_t>(StreamKind::Mjpeg), kWidth, kHeight}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    AutoResetEvent stopEvent;
    Snapshot snapshot([](const QString&, bool, const QString&) {});
    const QString path = Folder().filePath(QStringLiteral("window.jpg"));
    for (auto _ : state) {
        source.Pin().PictureEvent().Set(); // a new picture is there
        snapshot.Take(source.Pin(), stopEvent, false, path, Readings);
        state.PauseTiming();
        snapshot.WaitUntilWritten();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

void SnapshotEncodeAndWrite(benchmark::State& state, bool withMetadata) {
    const DetailedPicture picture;
    const std::optional<PictureMetadata> metadata =
        withMetadata ? std::optional(PictureMetadata{QDateTime::currentDateTime(), Readings()})
                     : std::nullopt;
    const QString path = Folder().filePath(QStringLiteral("writer.jpg"));
    for (auto _ : state) {
        if (!WriteJpegFile(path, picture.y.data(), picture.cb.data(), picture.cr.data(), kWidth,
                           kHeight, metadata)
                 .isEmpty())
            state.SkipWithError("not written");
    }
    state.SetItemsProcessed(state.iterations());
}

// The metadata's share alone, without the noise of the disk.
void SnapshotMetadata(benchmark::State& state) {
    const DetailedPicture picture;
    MjpegEncoder encoder;
    const EncodedPicture encoded =
        encoder.Open(kWidth, kHeight)
            ? encoder.Encode(picture.y.data(), picture.cb.data(), picture.cr.data())
            : nullptr;
    if (encoded == nullptr) {
        state.SkipWithError("not encoded");
        return;
    }
    const QByteArray plain(reinterpret_cast<const char*>(encoded->data), encoded->size);
    const PictureMetadata metadata{QDateTime::currentDateTime(), Readings()};
    for (auto _ : state) {
        QByteArray jpeg = plain;
        if (!AddPictureMetadata(jpeg, metadata).isEmpty())
            state.SkipWithError("no metadata");
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(SnapshotOnWindowThread)
    ->Name("snapshot/window thread/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SnapshotEncodeAndWrite, plain, false)
    ->Name("snapshot/encode and write (own thread)/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(SnapshotEncodeAndWrite, metadata, true)
    ->Name("snapshot/encode, metadata and write (own thread)/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SnapshotMetadata)
    ->Name("snapshot/metadata alone (own thread)/1920x1080")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace zelk

BENCHMARK_MAIN();
