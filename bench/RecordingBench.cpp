// The recording path on the Motion JPEG 4:2:2 clips: per frame, the copy of
// the processed picture out of the video source, its Motion JPEG encoding
// and its muxing into an AVI file, on one thread; and against it the
// recording as received, which muxes the camera's JPEG from the received
// packet. Its limit: libjpeg-turbo alone compressing the same planes with the
// same quantisation tables (no copy, no packet, no muxing). In the same run,
// the peer: the ffmpeg command line with one thread encoding the same
// pictures (given raw, so that it decodes nothing) to Motion JPEG at the same
// quality (quantiser at most 8, bit-exact) into an AVI file; much of its time
// goes to reading and copying the raw pictures.
//
//   zelk-recording-bench --clips DIR [benchmark flags]
//
// DIR holds clip-WxH.avi for each size, as bench/run makes them.

#include "PeerProcess.h"
#include "VideoFileSource.h"
#include "picture/MjpegDecoder.h"
#include "picture/MjpegEncoder.h"
#include "recording/AviWriter.h"
#include "recording/FrameMaker.h"
#include "video/VideoSourcePin.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdio> // jpeglib.h needs FILE and size_t declared before it
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace zelk {
namespace {

// Pictures taken from each clip: enough to vary, few enough to keep the raw
// copy for the peer small (4 MB a picture at 1920 × 1080).
constexpr int kPictures = 30;

struct Clip {
    std::string name; // "1920x1080"
    int width = 0;
    int height = 0;
    // Decoded pictures in the raw stream's layout: Y, then Cb, then Cr.
    std::vector<std::vector<std::uint8_t>> pictures;
    // The same pictures as the clip holds them, as a Motion JPEG camera sends them.
    std::vector<std::vector<std::uint8_t>> jpegs;
};

std::vector<Clip> clips;
QTemporaryDir* scratch = nullptr;

bool LoadClip(const std::string& path, Clip& clip) {
    sim::VideoFileSource file;
    std::string error;
    if (!file.Open(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    clip.width = file.Width();
    clip.height = file.Height();
    const std::size_t luma = static_cast<std::size_t>(clip.width) * clip.height;
    MjpegDecoder decoder;
    std::vector<std::uint8_t> jpeg;
    std::int32_t duration = 0;
    while (static_cast<int>(clip.pictures.size()) < kPictures && file.Next(jpeg, duration)) {
        auto packet = FramePacket::Create(static_cast<std::int32_t>(jpeg.size()), duration);
        std::memcpy(packet->Data(), jpeg.data(), jpeg.size());
        PlanarPicture in;
        if (!decoder.Decode(*packet, clip.width, clip.height, in))
            return false;
        std::vector<std::uint8_t> raw(2 * luma);
        for (int line = 0; line < clip.height; ++line) {
            std::memcpy(&raw[line * std::size_t(clip.width)], in.y + line * in.yPitch, clip.width);
            std::memcpy(&raw[luma + line * std::size_t(clip.width / 2)],
                        in.cb + line * in.chromaPitch, clip.width / 2);
            std::memcpy(&raw[luma * 3 / 2 + line * std::size_t(clip.width / 2)],
                        in.cr + line * in.chromaPitch, clip.width / 2);
        }
        clip.pictures.push_back(std::move(raw));
        clip.jpegs.push_back(jpeg);
    }
    return static_cast<int>(clip.pictures.size()) == kPictures;
}

// What the recording thread does for each picture: copy, encode and mux
// the processed picture, or mux the received one. The video source
// processes the next picture outside the timing.
void Record(benchmark::State& state, const Clip* clip, RecordedPictures pictures) {
    const bool asReceived = pictures == RecordedPictures::AsReceived;
    const StreamKind kind = asReceived ? StreamKind::Mjpeg : StreamKind::RawYuv422;
    const std::vector<std::vector<std::uint8_t>>& payloads =
        asReceived ? clip->jpegs : clip->pictures;
    FrameQueue queue;
    queue.Start({static_cast<std::int32_t>(kind), clip->width, clip->height}, 1);
    VideoSourceFilter source(queue, FilterSettings{});
    FrameMaker frames(source.Pin(), pictures);
    AviWriter writer;
    if (!frames.Open({clip->width, clip->height}) ||
        writer.Open(scratch->filePath("ours.avi").toStdString(), clip->width, clip->height, 25) !=
            AviWriter::OpenResult::Opened) {
        state.SkipWithError("cannot record");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::uint8_t>& payload = payloads[next++ % payloads.size()];
        auto packet = FramePacket::Create(static_cast<std::int32_t>(payload.size()), 400'000);
        std::memcpy(packet->Data(), payload.data(), payload.size());
        queue.Append(std::move(packet));
        VideoSample filled;
        source.Pin().FillBuffer(filled);
        state.ResumeTiming();

        const EncodedPicture picture = frames.Take(false);
        if (picture == nullptr || !writer.Write(*picture))
            state.SkipWithError("frame not written");
    }
    writer.Finish();
    state.SetItemsProcessed(state.iterations());
}

// libjpeg-turbo compressing the raw picture's planes as they lie, at the
// recording's quantisation tables: the limit of a CPU JPEG encoder.
void Turbo(benchmark::State& state, const Clip* clip) {
    if (clip->width % 16 != 0 || clip->height % DCTSIZE != 0) {
        state.SkipWithError("the planes are read in place: whole MCUs only");
        return;
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.image_width = static_cast<JDIMENSION>(clip->width);
    info.image_height = static_cast<JDIMENSION>(clip->height);
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&info);
    info.raw_data_in = TRUE;
    info.dct_method = JDCT_ISLOW;
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = c == 0 ? 2 : 1;
        info.comp_info[c].v_samp_factor = 1;
        info.comp_info[c].quant_tbl_no = 0;
    }
    jpeg_add_quant_table(&info, 0, QuantisationTable(MjpegSettings{}.quantiser).data(), 100, TRUE);
    // Room for any picture (libjpeg-turbo's own bound for 4:2:2), so that it never grows.
    const unsigned long room = 4ul * clip->width * clip->height + 2048;
    auto* buffer = static_cast<unsigned char*>(std::malloc(room));
    const std::size_t luma = static_cast<std::size_t>(clip->width) * clip->height;
    const std::size_t chromaWidth = static_cast<std::size_t>(clip->width / 2);
    std::size_t next = 0;
    for (auto _ : state) {
        const std::uint8_t* raw = clip->pictures[next++ % clip->pictures.size()].data();
        unsigned char* out = buffer;
        unsigned long size = room;
        jpeg_mem_dest(&info, &out, &size);
        jpeg_start_compress(&info, TRUE);
        JSAMPROW lines[3][DCTSIZE];
        JSAMPARRAY planes[3] = {lines[0], lines[1], lines[2]};
        for (std::size_t top = 0; top < static_cast<std::size_t>(clip->height); top += DCTSIZE) {
            for (std::size_t i = 0; i < DCTSIZE; ++i) {
                const std::size_t line = top + i;
                lines[0][i] = const_cast<JSAMPROW>(raw + line * clip->width);
                lines[1][i] = const_cast<JSAMPROW>(raw + luma + line * chromaWidth);
                lines[2][i] = const_cast<JSAMPROW>(raw + luma * 3 / 2 + line * chromaWidth);
            }
            jpeg_write_raw_data(&info, planes, DCTSIZE);
        }
        jpeg_finish_compress(&info);
        benchmark::DoNotOptimize(size);
    }
    jpeg_destroy_compress(&info);
    std::free(buffer);
    state.SetItemsProcessed(state.iterations());
}

// The peer encodes the clip's pictures this many times over, so that its
// encoding time dwarfs the granularity of the system's CPU accounting.
constexpr int kPeerPasses = 10;

// Frames per CPU second of ffmpeg encoding the clip's pictures with one
// thread: the many-picture run's time less the one-picture run's, so that
// the start-up of the process does not count.
double PeerFramesPerSecond(const Clip& clip) {
    const auto rawFile = [&](const char* name, int count) {
        std::string path = scratch->filePath(name).toStdString();
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < count; ++i)
            out.write(reinterpret_cast<const char*>(clip.pictures[i].data()),
                      static_cast<std::streamsize>(clip.pictures[i].size()));
        return path;
    };
    const auto command = [&](const std::string& input, int passes) {
        return std::vector<std::string>{
            "ffmpeg",       "-nostdin",
            "-threads",     "1",
            "-stream_loop", std::to_string(passes - 1),
            "-f",           "rawvideo",
            "-pix_fmt",     "yuvj422p",
            "-s",           clip.name,
            "-r",           "25",
            "-i",           input,
            "-threads",     "1",
            "-c:v",         "mjpeg",
            "-pix_fmt",     "yuvj422p",
            "-qmax",        "8",
            "-flags",       "+bitexact",
            "-y",           scratch->filePath("peer.avi").toStdString()};
    };
    const double many = bench::RunSeconds(command(rawFile("many.yuv", kPictures), kPeerPasses));
    const double one = bench::RunSeconds(command(rawFile("one.yuv", 1), 1));
    if (many < 0 || one < 0 || many <= one)
        return -1;
    return (kPictures * kPeerPasses - 1) / (many - one);
}

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpuMicroseconds[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpuMicroseconds;
};

void PrintSummary(const Collector& collector) {
    const auto milliseconds = [&](const std::string& name) {
        const auto found = collector.cpuMicroseconds.find(name);
        return found == collector.cpuMicroseconds.end() ? -1.0 : found->second / 1000;
    };
    std::printf("\nRecording against its limit: CPU ms per frame of ours (copy + encode + mux, "
                "one thread) and of libjpeg-turbo alone on the same planes and tables\n");
    std::printf("%-12s %10s %14s %22s\n", "clip", "ours", "libjpeg-turbo", "ratio (target <= 1.2)");
    for (const Clip& clip : clips) {
        const double ours = milliseconds("record/" + clip.name);
        const double turbo = milliseconds("turbo/" + clip.name);
        if (ours > 0 && turbo > 0)
            std::printf("%-12s %10.2f %14.2f %22.2f\n", clip.name.c_str(), ours, turbo,
                        ours / turbo);
    }
    std::printf("\nRecording: copy + encode + mux, one thread; frames per CPU second and the "
                "ratio (ours over ffmpeg -threads 1)\n");
    std::printf("%-12s %10s %9s %9s %8s %16s\n", "clip", "ms/frame", "ours", "ffmpeg", "ratio",
                "core at 25 f/s");
    for (const Clip& clip : clips) {
        const auto found = collector.cpuMicroseconds.find("record/" + clip.name);
        if (found == collector.cpuMicroseconds.end())
            continue;
        const double milliseconds = found->second / 1000;
        const double ours = 1000 / milliseconds;
        const double peer = PeerFramesPerSecond(clip);
        std::printf("%-12s %10.2f %9.1f %9.1f %8.2f %15.0f%%\n", clip.name.c_str(), milliseconds,
                    ours, peer, peer > 0 ? ours / peer : -1.0, 25 * milliseconds / 10);
    }
    std::printf("\nRecording CPU, processed (copy + encode + mux) against as received (mux of "
                "the received JPEG)\n");
    std::printf("%-12s %14s %14s %16s %16s %8s\n", "clip", "processed ms/f", "received ms/f",
                "processed ms/s", "received ms/s", "share");
    for (const Clip& clip : clips) {
        const auto processed = collector.cpuMicroseconds.find("record/" + clip.name);
        const auto received = collector.cpuMicroseconds.find("received/" + clip.name);
        if (processed == collector.cpuMicroseconds.end() ||
            received == collector.cpuMicroseconds.end())
            continue;
        const double processedMs = processed->second / 1000;
        const double receivedMs = received->second / 1000;
        // Per second of video at 25 frames a second.
        std::printf("%-12s %14.3f %14.3f %16.1f %16.1f %7.1f%%\n", clip.name.c_str(), processedMs,
                    receivedMs, 25 * processedMs, 25 * receivedMs, 100 * receivedMs / processedMs);
    }
}

} // namespace
} // namespace zelk

int main(int argc, char** argv) {
    using namespace zelk;
    std::string folder;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--clips") == 0 && i + 1 < argc)
            folder = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s --clips DIR [benchmark flags]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    scratch = &dir;
    for (const char* size : {"640x480", "1280x720", "1920x1080"}) {
        Clip clip;
        clip.name = size;
        if (!LoadClip(folder + "/clip-" + size + ".avi", clip))
            return 1;
        clips.push_back(std::move(clip));
    }
    for (const Clip& clip : clips) {
        benchmark::RegisterBenchmark(("record/" + clip.name).c_str(), Record, &clip,
                                     RecordedPictures::Processed)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("turbo/" + clip.name).c_str(), Turbo, &clip)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("received/" + clip.name).c_str(), Record, &clip,
                                     RecordedPictures::AsReceived)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    PrintSummary(collector);
    benchmark::Shutdown();
    return 0;
}
