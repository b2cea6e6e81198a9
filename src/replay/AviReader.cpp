#include "replay/AviReader.h"

#include "common/StreamTime.h"
#include "picture/MjpegDecoder.h"
#include "picture/StreamLimits.h"
#include "recording/AviChunks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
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

using avi::kChunkHeader;
constexpr std::int64_t kUnitsPerSecond = StreamTime::period::den;
using avi::ReadLe32;
// The first pictures are tried, then some spread over the rest: a file is
// taken for damaged when none of them decodes; a bad picture among good ones
// is shown as the picture before it.
constexpr std::int64_t kFirstPicturesTried = 8;
constexpr std::int64_t kSpreadPicturesTried = 24;
// The headers of any AVI file fit in far less; larger ones would have the
// demuxer allocate what they declare.
constexpr std::int64_t kLargestHeaders = 16 * 1024 * 1024;
// About 46 hours at 25 frames a second: what a file holds beyond is not
// replayed, and the list of frames stays bounded.
constexpr std::size_t kMostFrames = std::size_t{1} << 22;
// A stream's tick longer than a frame may last is no frame rate: the usual
// 25 a second stands in for it.
constexpr AVRational kUsualTick{1, 25};
// The highest stamp an index may give: above it, the times in 100 ns units
// could overflow.
constexpr std::int64_t kHighestStamp = std::int64_t{1} << 32;
constexpr int kIoBuffer = 64 * 1024;
// The index entries whose chunks are read at the opening: the first and last
// ones, and about as many spread between.
constexpr std::size_t kEntriesReadAtEachEnd = 16;
constexpr std::size_t kEntriesReadBetween = 32;

// The file as libavformat reads it: through the descriptor this reader
// opened and checked, never by its name again.
struct FileIo {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;
};

int ReadIo(void* opaque, std::uint8_t* bytes, int count) {
    FileIo& io = *static_cast<FileIo*>(opaque);
    const std::int64_t left = io.size - io.position;
    if (left <= 0)
        return AVERROR_EOF;
    ssize_t got = 0;
    do {
        got = ::pread(io.fd, bytes, static_cast<std::size_t>(std::min<std::int64_t>(count, left)),
                      io.position);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return AVERROR_EOF;
    io.position += got;
    return static_cast<int>(got);
}

std::int64_t SeekIo(void* opaque, std::int64_t offset, int whence) {
    FileIo& io = *static_cast<FileIo*>(opaque);
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return io.size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = io.position;
        break;
    case SEEK_END:
        base = io.size;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < -base || offset > INT64_MAX - base)
        return AVERROR(EINVAL);
    io.position = base + offset;
    return io.position;
}

// The demuxer on the file, closed with its reading context.
struct Demuxer {
    FileIo io;
    AVIOContext* context = nullptr;
    AVFormatContext* format = nullptr;

    Demuxer() = default;
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    ~Demuxer() {
        avformat_close_input(&format);
        if (context != nullptr)
            av_freep(&context->buffer);
        avio_context_free(&context);
    }

    // Reads the headers and the index of the AVI file at fd.
    bool Open(int fd, std::int64_t size) {
        io = {fd, size, 0};
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
        if (buffer == nullptr)
            return false;
        context = avio_alloc_context(buffer, kIoBuffer, 0, &io, &ReadIo, nullptr, &SeekIo);
        if (context == nullptr) {
            av_free(buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = context;
        // On failure the demuxer frees the format context it was given.
        return avformat_open_input(&format, nullptr, av_find_input_format("avi"), nullptr) >= 0;
    }
};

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

// A video frame's chunk: two digits of its stream, then "dc" or "db".
bool IsFrameChunk(const std::uint8_t* header) {
    const auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    return digit(header[0]) && digit(header[1]) && header[2] == 'd' &&
           (header[3] == 'c' || header[3] == 'b');
}

QString Damaged(const QString& name) {
    return QStringLiteral("%1 cannot be replayed: it is not an AVI file, or it is damaged.")
        .arg(name);
}

// Why video of these parameters cannot be replayed; empty when it can.
QString RefusedVideo(const AVCodecParameters& parameters, const QString& name) {
    if (parameters.codec_id != AV_CODEC_ID_MJPEG)
        return QStringLiteral("%1 cannot be replayed: its video is %2, not Motion JPEG. The "
                              "program replays Motion JPEG AVI files, such as its own "
                              "recordings.")
            .arg(name, QString::fromLatin1(avcodec_get_name(parameters.codec_id)));
    if (parameters.width < 2 || parameters.height < 1)
        return QStringLiteral("%1 cannot be replayed: its headers give its pictures no size "
                              "(%2 × %3). The file is damaged.")
            .arg(name)
            .arg(parameters.width)
            .arg(parameters.height);
    if (!PictureFitsBuffers(parameters.width, parameters.height))
        return QStringLiteral("%1 cannot be replayed: its pictures (%2 × %3) are larger than "
                              "the program shows.")
            .arg(name)
            .arg(parameters.width)
            .arg(parameters.height);
    return {};
}

} // namespace

std::unique_ptr<AviReader> AviReader::Open(const QString& path, QString& message) {
    const QString name = QFileInfo(path).fileName();
    std::unique_ptr<AviReader> reader(new AviReader);
    std::int64_t fileSize = 0;
    message = reader->OpenFile(path, name, fileSize);
    if (message.isEmpty())
        message = reader->ReadFrames(name, fileSize);
    if (message.isEmpty() && !reader->SomePictureDecodes())
        message = QStringLiteral("%1 cannot be replayed: its pictures cannot be read. The file is "
                                 "damaged.")
                      .arg(name);
    if (!message.isEmpty())
        return nullptr;
    return reader;
}

QString AviReader::OpenFile(const QString& path, const QString& name, std::int64_t& fileSize) {
    // Not blocking: opening a pipe would wait for a writer.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0)
        return QStringLiteral("%1 could not be opened: %2")
            .arg(name, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("%1 is not a file.").arg(name);
    fileSize = info.st_size;
    if (!AviHeadersFit(fd_, kLargestHeaders))
        return Damaged(name);
    return {};
}

QString AviReader::ReadFrames(const QString& name, std::int64_t fileSize) {
    Demuxer demuxer;
    if (!demuxer.Open(fd_, fileSize))
        return Damaged(name);
    AVFormatContext* format = demuxer.format;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return QStringLiteral("%1 cannot be replayed: it holds no video.").arg(name);
    AVStream* video = format->streams[stream];
    const AVCodecParameters* parameters = video->codecpar;
    if (QString refused = RefusedVideo(*parameters, name); !refused.isEmpty())
        return refused;
    format_ = {static_cast<std::int32_t>(StreamKind::Mjpeg), parameters->width, parameters->height};
    SetTick(video->time_base);
    FindFrames(video, stream, fileSize);
    if (frames_.empty())
        return QStringLiteral("%1 cannot be replayed: it holds no whole picture. The file is "
                              "damaged.")
            .arg(name);
    return {};
}

void AviReader::SetTick(AVRational tick) {
    // In 100 ns units, a tick longer than a frame may last, or none, is no
    // frame rate; the fraction then cannot overflow the frame times.
    if (tick.num <= 0 || tick.den <= 0 ||
        av_rescale(kUnitsPerSecond, tick.num, tick.den) > kMaxFrameDuration)
        tick = kUsualTick;
    const std::int64_t common = std::gcd(kUnitsPerSecond * tick.num, std::int64_t{tick.den});
    tickNumerator_ = kUnitsPerSecond * tick.num / common;
    tickDenominator_ = std::int64_t{tick.den} / common;
}

void AviReader::FindFrames(AVStream* video, int stream, std::int64_t fileSize) {
    // The index as the demuxer read it, each entry in the file; a picture
    // larger than the program takes, or none (a frame dropped), lets its time pass.
    const std::int64_t largest = MaxPayloadBytes(format_);
    const int entries = avformat_index_get_entries_count(video);
    frames_.reserve(std::min<std::size_t>(std::size_t(std::max(entries, 0)), kMostFrames));
    // Each entry lies in the file, after the one before it and its time.
    bool truthful = true;
    for (int i = 0; i < entries && frames_.size() < kMostFrames && truthful; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(video, i);
        truthful = entry->pos >= 0 && entry->size >= 0 && entry->timestamp >= 0 &&
                   entry->timestamp <= kHighestStamp &&
                   entry->pos + kChunkHeader + entry->size <= fileSize &&
                   (frames_.empty() ||
                    (entry->timestamp > frames_.back().stamp &&
                     entry->pos >= frames_.back().offset + kChunkHeader + frames_.back().size));
        frames_.push_back({entry->pos, entry->timestamp, static_cast<std::uint32_t>(entry->size)});
    }
    // The chunks of the first and last entries and of some spread between
    // are read: the frames of a large file lie far apart on the disk, and
    // reading every one of them would take the walk's time. An entry that
    // lies and was not read gives no picture when its frame comes (the one
    // before it stays).
    const std::size_t count = frames_.size();
    std::vector<std::size_t> read;
    std::vector<AviFrameChunk> chunks;
    for (std::size_t i = 0; i < std::min(kEntriesReadAtEachEnd, count); ++i)
        read.insert(read.end(), {i, count - 1 - i});
    for (std::size_t i = 0; i < kEntriesReadBetween && count > 0; ++i)
        read.push_back(i * count / kEntriesReadBetween);
    std::sort(read.begin(), read.end());
    read.erase(std::unique(read.begin(), read.end()), read.end());
    chunks.reserve(read.size());
    for (const std::size_t i : read)
        chunks.push_back({frames_[i].offset, frames_[i].size});
    // An index that lies anywhere is not trusted at all: the frames are
    // where the walk through the file's lists finds them.
    truthful = truthful && AviFramesAreAt(fd_, stream, chunks);
    if (!truthful)
        frames_.clear();
    // After the last frame the index names, a file cut short or killed
    // holds the frames written since the index was (a RIFF list beyond
    // 1 GiB, or the index itself cut): one tick each.
    walked_ = !truthful || frames_.empty();
    std::int64_t stamp = frames_.empty() ? 0 : frames_.back().stamp + 1;
    const std::int64_t after = frames_.empty() ? -1 : frames_.back().offset;
    for (const AviFrameChunk& chunk :
         ListAviFrames(fd_, stream, after, kMostFrames - frames_.size())) {
        frames_.push_back({chunk.offset, stamp, chunk.size});
        ++stamp;
    }
    walkedPast_ = !walked_ && after >= 0 && frames_.back().offset != after;
    std::erase_if(
        frames_, [largest](const Frame& frame) { return frame.size == 0 || frame.size > largest; });
    if (frames_.empty())
        return;
    const std::int64_t first = frames_.front().stamp;
    for (Frame& frame : frames_)
        frame.stamp -= first;
    endStamp_ = frames_.back().stamp + 1;
    frames_.shrink_to_fit();
}

bool AviReader::SomePictureDecodes() {
    MjpegDecoder decoder;
    PlanarPicture picture;
    const std::int64_t count = FrameCount();
    const std::int64_t first = std::min(kFirstPicturesTried, count);
    const auto decodes = [&](std::int64_t frame) {
        const FramePacketPtr packet = ReadFrame(frame);
        return packet != nullptr &&
               static_cast<bool>(decoder.Decode(*packet, format_.width, format_.height, picture));
    };
    for (std::int64_t i = 0; i < first; ++i)
        if (decodes(i))
            return true;
    // A camera that began with bad pictures: some further on.
    const std::int64_t rest = count - first;
    const std::int64_t tried = std::min(kSpreadPicturesTried, rest);
    for (std::int64_t i = 0; i < tried; ++i)
        if (decodes(first + i * rest / tried))
            return true;
    return false;
}

AviReader::~AviReader() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::int64_t AviReader::FrameTime(std::int64_t frame) const {
    std::int64_t stamp = endStamp_;
    if (frame < FrameCount())
        stamp = frames_[static_cast<std::size_t>(std::max<std::int64_t>(frame, 0))].stamp;
    return av_rescale(stamp, tickNumerator_, tickDenominator_);
}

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
    const std::int64_t duration =
        std::clamp<std::int64_t>(FrameTime(frame + 1) - FrameTime(frame), 0, kMaxFrameDuration);
    FramePacketPtr packet = FramePacket::Create(static_cast<std::int32_t>(place.size),
                                                static_cast<std::int32_t>(duration));
    if (packet == nullptr || !ReadAt(fd_, packet->Data(), place.size, place.offset + kChunkHeader))
        return nullptr;
    return packet;
}

} // namespace zelk
