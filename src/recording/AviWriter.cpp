#include "recording/AviWriter.h"

#include "recording/DiskSpace.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zelk {
namespace {

// What the muxer may still add besides a picture: the picture's chunk
// header and padding, the index of every frame (16 bytes each in 'idx1',
// 8 in an OpenDML 'ix00'), and the lists and headers of a new RIFF.
constexpr std::int64_t kPictureOverhead = 8 + 1;
constexpr std::int64_t kIndexEntry = 16;
constexpr std::int64_t kTrailerReserve = 64 * 1024;

} // namespace

AviWriter::~AviWriter() {
    Finish();
}

AviWriter::OpenResult AviWriter::Open(const std::string& path, int width, int height,
                                      int framesPerSecond) {
    Finish();
    file_ = LockedFile();
    failed_ = false;
    frames_ = 0;
    framesPerSecond_ = framesPerSecond;
    if (avformat_alloc_output_context2(&format_, nullptr, "avi", path.c_str()) < 0 ||
        format_ == nullptr)
        return OpenResult::MuxerFailed;
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) {
        Release();
        return OpenResult::MuxerFailed;
    }
    stream_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream_->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    stream_->codecpar->width = width;
    stream_->codecpar->height = height;
    stream_->time_base = {1, framesPerSecond};
    stream_->avg_frame_rate = {framesPerSecond, 1};
    av_dump_format(format_, 0, path.c_str(), 1);

    // The lock comes first: a file another copy writes is not cut short.
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    file_ = LockedFile(path, O_RDWR | O_CREAT, LockedFile::Wait::No);
    if (!file_.IsOpen()) {
        const bool busy = file_.IsBusy();
        Release();
        return busy ? OpenResult::InUse : OpenResult::FileNotOpened;
    }
    if (avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        Release();
        if (!existed)
            std::remove(path.c_str());
        return OpenResult::FileNotOpened;
    }
    largestFile_ = LargestFileBytes(file_.Descriptor());
    if (avformat_write_header(format_, nullptr) < 0) {
        // Nothing goes through a muxer that did not start, and no half file stays.
        Release();
        std::remove(path.c_str());
        return OpenResult::MuxerFailed;
    }
    return OpenResult::Opened;
}

std::int64_t AviWriter::Bytes() const {
    return format_ != nullptr ? avio_tell(format_->pb) : 0;
}

bool AviWriter::Fits(std::int64_t bytes) const {
    // A file without frames takes any picture: a next file would be no larger.
    if (format_ == nullptr || !largestFile_ || frames_ == 0)
        return true;
    const std::int64_t needed = avio_tell(format_->pb) + kPictureOverhead + bytes +
                                kIndexEntry * (frames_ + 1) + kTrailerReserve;
    return needed <= *largestFile_;
}

bool AviWriter::Write(AVPacket& picture) {
    if (format_ == nullptr || failed_)
        return false;
    picture.stream_index = stream_->index;
    picture.pts = frames_;
    picture.dts = frames_;
    picture.duration = 1;
    // Every Motion JPEG picture stands alone.
    picture.flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(&picture, AVRational{1, framesPerSecond_}, stream_->time_base);
    if (av_interleaved_write_frame(format_, &picture) < 0 || format_->pb->error < 0) {
        failed_ = true;
        return false;
    }
    ++frames_;
    return true;
}

bool AviWriter::Flush() {
    if (format_ == nullptr || failed_)
        return false;
    avio_flush(format_->pb);
    if (format_->pb->error < 0 || ::fsync(file_.Descriptor()) != 0)
        failed_ = true;
    return !failed_;
}

bool AviWriter::Finish() {
    if (format_ == nullptr)
        return true;
    // The trailer goes even after a failed write: the index of what is in
    // the file may still fit, and the file then plays to its last frame.
    bool complete = av_write_trailer(format_) == 0;
    avio_flush(format_->pb);
    complete = complete && format_->pb->error >= 0 && ::fsync(file_.Descriptor()) == 0 && !failed_;
    Release();
    return complete;
}

void AviWriter::Release() {
    if (format_ != nullptr && format_->pb != nullptr)
        avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    stream_ = nullptr;
}

} // namespace zelk
