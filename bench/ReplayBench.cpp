// A replay of a large recording: how long opening a 1 GB Motion JPEG AVI of
// 1920 x 1080 pictures takes, and a seek, from the command until the
// renderer has the picture of the frame asked for, converted for a window of
// the picture's size: read, decoded, filtered and converted. Each seek goes
// to a frame far from the last; "cold" seeks first tell the kernel to drop
// the file's pages from its cache, so that the frame comes from the disk.
//
//   zelk-replay-bench --clip FILE [--file BIG.avi] [--megabytes N] [--seeks N]
//
// FILE is a Motion JPEG AVI (bench/run makes clip-1920x1080.avi); its frames,
// over and over, make BIG.avi (replay-1g.avi beside FILE unless given) of N
// megabytes (1024 unless given), once: a file of that size already there is
// taken as it is.

#include "recording/AviWriter.h"
#include "replay/AviReader.h"
#include "video/VideoSession.h"
#include "video/VideoSourcePin.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The clip's pictures, over and over, to the size wanted, at 25 a second.
bool MakeBigFile(const QString& clip, const QString& big, std::int64_t bytes) {
    QString message;
    std::unique_ptr<AviReader> source = AviReader::Open(clip, message);
    if (source == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return false;
    }
    std::vector<FramePacketPtr> pictures;
    for (std::int64_t i = 0; i < source->FrameCount(); ++i)
        if (FramePacketPtr packet = source->ReadFrame(i))
            pictures.push_back(std::move(packet));
    AviWriter writer;
    const StreamFormat format = source->Format();
    if (pictures.empty() || writer.Open(big.toStdString(), format.width, format.height, 25) !=
                                AviWriter::OpenResult::Opened)
        return false;
    std::int64_t written = 0;
    for (std::size_t i = 0; written < bytes; ++i) {
        const FramePacket& picture = *pictures[i % pictures.size()];
        AVPacket* packet = av_packet_alloc();
        if (av_new_packet(packet, picture.Length()) != 0)
            return false;
        std::memcpy(packet->data, picture.Data(), std::size_t(picture.Length()));
        const bool ok = writer.Write(*packet);
        av_packet_free(&packet);
        if (!ok)
            return false;
        written += picture.Length() + 24;
    }
    return writer.Finish();
}

// Drops the file's pages from the kernel's cache.
void DropCache(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double sum = std::accumulate(ms.begin(), ms.end(), 0.0);
    std::printf("%-34s median %7.1f ms   mean %7.1f ms   max %7.1f ms   (%zu seeks)\n", what,
                ms[ms.size() / 2], sum / double(ms.size()), ms.back(), ms.size());
}

} // namespace
} // namespace zelk

int main(int argc, char** argv) {
    using namespace zelk;
    QGuiApplication app(argc, argv);
    QString clip;
    QString big;
    std::int64_t megabytes = 1024;
    int seeks = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clip") == 0)
            clip = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--file") == 0)
            big = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atoll(argv[i + 1]);
        else if (std::strcmp(argv[i], "--seeks") == 0)
            seeks = std::atoi(argv[i + 1]);
    }
    if (clip.isEmpty()) {
        std::fprintf(stderr, "usage: %s --clip FILE [--file BIG.avi] [--megabytes N] [--seeks N]\n",
                     argv[0]);
        return 2;
    }
    if (big.isEmpty())
        big = QFileInfo(clip).absolutePath() + QStringLiteral("/replay-1g.avi");
    const std::int64_t bytes = megabytes * 1024 * 1024;
    if (QFileInfo(big).size() < bytes) {
        std::printf("making %s (%lld MB) from %s\n", qPrintable(big), (long long)megabytes,
                    qPrintable(clip));
        std::fflush(stdout);
        if (!MakeBigFile(clip, big, bytes))
            return 1;
    }

    // Opening: the headers and the index, from the disk.
    DropCache(big);
    QString message;
    const Clock::time_point openStart = Clock::now();
    std::unique_ptr<AviReader> reader = AviReader::Open(big, message);
    const Clock::duration opening = Clock::now() - openStart;
    if (reader == nullptr) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    const StreamFormat format = reader->Format();
    const std::int64_t frames = reader->FrameCount();
    std::printf("%s: %.0f MB, %lld frames of %d x %d, %.0f s; opened in %.1f ms from the disk\n",
                qPrintable(QFileInfo(big).fileName()), double(QFileInfo(big).size()) / 1048576,
                (long long)frames, format.width, format.height,
                double(reader->FrameTime(frames)) / 1e7, Ms(opening));

    VideoSession video;
    if (!video.StartReplay(std::move(reader), {})) {
        std::fprintf(stderr, "the replay could not start\n");
        return 1;
    }
    video.SetVideoPosition(1.0, format.width, format.height);
    // Waits for a new picture of the given frame, or of any frame.
    const auto wait = [&](std::optional<std::int64_t> frame, std::uint64_t serial) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            QCoreApplication::processEvents();
            const ReplayPosition now = video.Replay()->Position();
            const RenderedPicture picture = video.TakePicture();
            if ((!frame || now.frame == *frame) && picture.serial > serial &&
                !picture.image.isNull())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    };
    // The first picture, then a pause; a loaded machine may show frame 1
    // before this thread looks, and that is as good.
    if (!wait(std::nullopt, 0)) {
        std::fprintf(stderr, "the first picture never came\n");
        return 1;
    }
    video.SetPaused(true);

    std::mt19937 random(12345);
    std::uniform_int_distribution<std::int64_t> anywhere(0, frames - 1);
    for (const bool cold : {true, false}) {
        std::vector<double> times;
        for (int i = 0; i < seeks; ++i) {
            const std::int64_t frame = anywhere(random);
            if (cold)
                DropCache(big);
            const std::uint64_t serial = video.TakePicture().serial;
            const Clock::time_point start = Clock::now();
            video.Replay()->Seek(frame);
            if (!wait(frame, serial)) {
                std::fprintf(stderr, "frame %lld never came\n", (long long)frame);
                return 1;
            }
            times.push_back(Ms(Clock::now() - start));
        }
        Print(cold ? "seek to the picture, from the disk" : "seek to the picture, cached", times);
    }
    video.StopVideo(true);
    return 0;
}
