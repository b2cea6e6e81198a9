/*
 * Reads the Motion JPEG packets of a file through FFmpeg's demuxer, without decoding them. Open
 * must succeed before Next is called, since it finds the video stream and allocates the packet
 * that Next reuses. Next skips packets of other streams and seeks back to the start at the end of
 * the file.
 */
#include "VideoFileSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zelk::sim {

VideoFileSource::~VideoFileSource() {
    av_packet_free(&packet_);
    avformat_close_input(&format_);
}

bool VideoFileSource::Open(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        // Closing also nulls the pointer, so the destructor does not close the input a second
        // time.
        avformat_close_input(&format_);
        return false;
    };
    if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0)
        return fail("cannot open " + path);
    if (avformat_find_stream_info(format_, nullptr) < 0)
        return fail("cannot read " + path);
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0 || format_->streams[stream_]->codecpar->codec_id != AV_CODEC_ID_MJPEG)
        return fail(path + " has no Motion JPEG video");
    const AVStream* stream = format_->streams[stream_];
    width_ = stream->codecpar->width;
    height_ = stream->codecpar->height;
    const AVRational rate =
        stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    // Converts to 100 ns units: 25 frames per second give 10,000,000 / 25 = 400,000. Without a
    // usable rate the default stays.
    if (rate.num > 0 && rate.den > 0)
        frameDuration_ = static_cast<std::int32_t>(av_rescale(10'000'000, rate.den, rate.num));
    packet_ = av_packet_alloc();
    return packet_ != nullptr || fail("out of memory");
}

bool VideoFileSource::Next(std::vector<std::uint8_t>& jpeg, std::int32_t& duration) {
    // A second end of file within one call gives up, so a file that yields no usable packet cannot
    // loop forever.
    for (int rewinds = 0; rewinds < 2;) {
        const int read = av_read_frame(format_, packet_);
        if (read == AVERROR_EOF) {
            ++rewinds;
            av_seek_frame(format_, stream_, 0, AVSEEK_FLAG_BACKWARD);
            continue;
        }
        if (read < 0)
            return false;
        if (packet_->stream_index == stream_ && packet_->size > 0) {
            // Copied before the unref, which releases the packet's data.
            jpeg.assign(packet_->data, packet_->data + packet_->size);
            duration = frameDuration_;
            av_packet_unref(packet_);
            return true;
        }
        av_packet_unref(packet_);
    }
    return false;
}

} // namespace zelk::sim
