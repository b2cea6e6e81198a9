/*
 * Turns a Motion JPEG AVI file into a table of frames, each with its offset, size and time stamp,
 * and answers time lookups and picture reads from it. Open fills the table from the demuxer's
 * index, or from ListAviFrames when that yields nothing usable, then sorts it, shifts it to start
 * at zero and tries to decode a picture. The demuxer is gone once Open returns; later reads use
 * the reader's own descriptor. FrameTime and FrameAt depend on the table being sorted and not
 * empty, which Open ensures before it hands out a reader.
 */
#include "recording/AviReader.h"

#include "recording/AviRepair.h"
#include "video/MjpegDecoder.h"
#include "video/StreamLimits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk {
namespace {

constexpr std::int64_t kChunkHeader = 8;
// A file whose first pictures all fail to decode is taken for damaged; one
// bad picture among good ones is shown as the picture before it.
constexpr std::int64_t kPicturesTried = 8;

// Closes the demuxer on each way out of Open. Closing does nothing while format is still null, as
// after a failed open.
struct FormatCloser {
    AVFormatContext* format = nullptr;
    ~FormatCloser() { avformat_close_input(&format); }
};

// Reads exactly count bytes or fails. pread may return fewer than asked, so the loop goes on from
// where it stopped; zero means the file ended early. The descriptor's file position is neither
// used nor moved.
bool ReadAt(int fd, std::uint8_t* bytes, std::int64_t count, std::int64_t offset) {
    while (count > 0) {
        const ssize_t got = ::pread(fd, bytes, static_cast<std::size_t>(count), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= got;
        offset += got;
    }
    return true;
}

// Widening each byte before the shift keeps the arithmetic unsigned: the bytes 10 27 00 00 (hex)
// give 0x2710, which is 10000.
std::uint32_t ReadLe32(const std::uint8_t* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// A video frame's chunk: two digits of its stream, then "dc" or "db".
bool IsFrameChunk(const std::uint8_t* header) {
    // The digits are not compared with the stream that was opened: "07dc" passes as well as
    // "00dc", while "ix00" does not.
    const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    return digit(header[0]) && digit(header[1]) && header[2] == 'd' &&
           (header[3] == 'c' || header[3] == 'b');
}

} // namespace

// Runs its checks from cheap to costly, and each failure sets message before returning null. The
// reader exists from the start, so its destructor closes the descriptor on those early returns.
std::unique_ptr<AviReader> AviReader::Open(const QString& path, QString& message) {
    const QString name = QFileInfo(path).fileName();
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<AviReader> reader(new AviReader);
    reader->fd_ = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (reader->fd_ < 0 || ::fstat(reader->fd_, &info) != 0) {
        message = QStringLiteral("%1 could not be opened: %2")
                      .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        message = QStringLiteral("%1 is not a file.").arg(name);
        return nullptr;
    }
    const std::int64_t fileSize = info.st_size;

    FormatCloser closer;
    // No input format is forced, so libavformat probes the content and may open other containers
    // too; the check of the format's name below turns those away.
    if (avformat_open_input(&closer.format, file.constData(), nullptr, nullptr) < 0) {
        message = QStringLiteral("%1 cannot be replayed: it is not an AVI file, or it is damaged.")
                      .arg(name);
        return nullptr;
    }
    AVFormatContext* format = closer.format;
    if (std::strcmp(format->iformat->name, "avi") != 0) {
        message = QStringLiteral("%1 cannot be replayed: it is not an AVI file. The program "
                                 "replays Motion JPEG AVI files, such as its own recordings.")
                      .arg(name);
        return nullptr;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        message = QStringLiteral("%1 cannot be replayed: it holds no video.").arg(name);
        return nullptr;
    }
    AVStream* video = format->streams[stream];
    const AVCodecParameters* parameters = video->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_MJPEG) {
        message = QStringLiteral("%1 cannot be replayed: its video is %2, not Motion JPEG. The "
                                 "program replays Motion JPEG AVI files, such as its own "
                                 "recordings.")
                      .arg(name, QString::fromLatin1(avcodec_get_name(parameters->codec_id)));
        return nullptr;
    }
    if (parameters->width < 2 || !PictureFitsBuffers(parameters->width, parameters->height)) {
        message = QStringLiteral("%1 cannot be replayed: its pictures (%2 × %3) are larger than "
                                 "the program shows.")
                      .arg(name)
                      .arg(parameters->width)
                      .arg(parameters->height);
        return nullptr;
    }
    reader->format_ = {static_cast<std::int32_t>(StreamKind::Mjpeg), parameters->width,
                       parameters->height};
    // Without a usable time base a tick counts as 1/25 of a second, which also keeps zero out of
    // the divisions below.
    AVRational tick = video->time_base;
    if (tick.num <= 0 || tick.den <= 0)
        tick = {1, 25};
    // Reducing the fraction keeps later products small. A tick of 1/25 s becomes 400000/1, and one
    // of 1001/30000 s becomes 1001000/3, which stays exact where a rounded tick length would
    // drift.
    const std::int64_t common =
        std::gcd(std::int64_t{10'000'000} * tick.num, std::int64_t{tick.den});
    reader->tickNumerator_ = std::int64_t{10'000'000} * tick.num / common;
    reader->tickDenominator_ = std::int64_t{tick.den} / common;

    // The index as the demuxer read it: every entry a chunk that lies whole
    // inside the file and holds no more than a picture of this size can.
    const std::int64_t largest = MaxPayloadBytes(reader->format_);
    std::vector<Frame>& frames = reader->frames_;
    const int entries = avformat_index_get_entries_count(video);
    frames.reserve(static_cast<std::size_t>(std::max(entries, 0)));
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(video, i);
        // The position is that of the chunk's header, so its 8 bytes count too: in a file of 1000
        // bytes, an entry at 900 may have a size of 92 but not 93.
        if (entry->size <= 0 || entry->size > largest || entry->pos < 0 ||
            entry->pos + kChunkHeader + entry->size > fileSize)
            continue;
        frames.push_back({entry->pos, entry->timestamp, static_cast<std::uint32_t>(entry->size)});
    }
    // This is also reached when an index exists but none of its entries passed the checks above.
    if (frames.empty()) {
        // Cut short before its index was written: its frames are where the
        // walk through its lists finds them, one time base tick each.
        reader->indexMissing_ = true;
        std::int64_t stamp = 0;
        for (const AviFrameChunk& chunk : ListAviFrames(reader->fd_, stream)) {
            if (chunk.size > 0 && chunk.size <= largest)
                frames.push_back({chunk.offset, stamp, chunk.size});
            // Chunks of 500, 0 and 700 bytes thus give two frames, with stamps 0 and 2. A chunk
            // that is too large uses up its tick in the same way.
            ++stamp; // an empty chunk is a frame dropped: its time passes
        }
    }
    // Lookups by time need ascending, distinct stamps. The sort is stable, so of several entries
    // with one stamp the earliest in the table is kept.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const Frame& a, const Frame& b) { return a.stamp < b.stamp; });
    frames.erase(std::unique(frames.begin(), frames.end(),
                             [](const Frame& a, const Frame& b) { return a.stamp == b.stamp; }),
                 frames.end());
    if (frames.empty()) {
        message = QStringLiteral("%1 cannot be replayed: it holds no whole picture. The file is "
                                 "damaged.")
                      .arg(name);
        return nullptr;
    }
    const std::int64_t first = frames.front().stamp;
    for (Frame& frame : frames)
        frame.stamp -= first;
    // The last frame has no successor to end it, so it gets one tick: stamps 3, 4 and 6 become 0,
    // 1 and 3, with the end at 4.
    reader->endStamp_ = frames.back().stamp + 1;
    frames.shrink_to_fit();

    MjpegDecoder decoder;
    PlanarPicture picture;
    bool decodes = false;
    // Stops at the first picture that decodes. ReadFrame needs the finished table, the end stamp
    // and the tick fraction, so this has to come after all of them are set.
    for (std::int64_t i = 0; i < std::min(kPicturesTried, reader->FrameCount()) && !decodes; ++i) {
        const FramePacketPtr packet = reader->ReadFrame(i);
        decodes =
            packet != nullptr && static_cast<bool>(decoder.Decode(*packet, reader->format_.width,
                                                                  reader->format_.height, picture));
    }
    if (!decodes) {
        message = QStringLiteral("%1 cannot be replayed: its pictures cannot be read. The file is "
                                 "damaged.")
                      .arg(name);
        return nullptr;
    }
    return reader;
}

AviReader::~AviReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

// A negative frame counts as the first, and one past the last gives the end of the recording, so
// FrameTime(frame + 1) works for the last frame too. av_rescale rounds to the nearest unit and
// avoids overflow in the product.
std::int64_t AviReader::FrameTime(std::int64_t frame) const {
    std::int64_t stamp = endStamp_;
    if (frame < FrameCount())
        stamp = frames_[static_cast<std::size_t>(std::max<std::int64_t>(frame, 0))].stamp;
    return av_rescale(stamp, tickNumerator_, tickDenominator_);
}

// Finds the last frame that starts at or before time. With frames at 0, 400000 and 1200000, a time
// of 900000 gives frame 1. Times before the first frame give 0, and times past the end give the
// last frame. The comparison converts stamps just as FrameTime does, so a frame's own time leads
// back to it.
std::int64_t AviReader::FrameAt(std::int64_t time) const {
    const auto after = std::upper_bound(
        frames_.begin(), frames_.end(), time, [this](std::int64_t t, const Frame& f) {
            return t < av_rescale(f.stamp, tickNumerator_, tickDenominator_);
        });
    return std::max<std::int64_t>(after - frames_.begin() - 1, 0);
}

FramePacketPtr AviReader::ReadFrame(std::int64_t frame) {
    if (frame < 0 || frame >= FrameCount())
        return nullptr;
    const Frame& place = frames_[static_cast<std::size_t>(frame)];
    // The chunk must be the one the index names: a file changed since it was
    // opened, or an index that lies, gives no picture rather than garbage.
    std::uint8_t header[kChunkHeader];
    if (!ReadAt(fd_, header, kChunkHeader, place.offset) || !IsFrameChunk(header) ||
        ReadLe32(header + 4) != place.size)
        return nullptr;
    // A frame lasts until the next one starts, so it also covers the ticks of frames dropped after
    // it, up to kMaxFrameDuration.
    const std::int64_t duration =
        std::clamp<std::int64_t>(FrameTime(frame + 1) - FrameTime(frame), 0, kMaxFrameDuration);
    FramePacketPtr packet = FramePacket::Create(static_cast<std::int32_t>(place.size),
                                                static_cast<std::int32_t>(duration));
    // The file may have shrunk since Open, so this read can still come up short; the partly filled
    // packet is then discarded.
    if (packet == nullptr || !ReadAt(fd_, packet->Data(), place.size, place.offset + kChunkHeader))
        return nullptr;
    return packet;
}

} // namespace zelk
