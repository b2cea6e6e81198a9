#pragma once

// What libavformat finds in a recorded AVI file: the stream, the frame count
// its header declares (written with the index when the file is finished),
// and the packets it reads.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace zelk::test {

struct AviFacts {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int pixelFormat = AV_PIX_FMT_NONE;
    AVRational frameRate{0, 1};
    std::int64_t declaredFrames = 0;
    std::int64_t packets = 0;
    std::int64_t keyPackets = 0;
};

inline AviFacts ProbeAvi(const std::string& path) {
    AviFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return facts;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1) {
        const AVStream* stream = format->streams[0];
        facts.opened = std::string(format->iformat->name) == "avi";
        facts.codec = stream->codecpar->codec_id;
        facts.width = stream->codecpar->width;
        facts.height = stream->codecpar->height;
        facts.pixelFormat = stream->codecpar->format;
        facts.frameRate = stream->r_frame_rate;
        facts.declaredFrames = stream->nb_frames;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            ++facts.packets;
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0)
                ++facts.keyPackets;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&format);
    return facts;
}

// The bytes of every frame of an AVI file, in order.
inline std::vector<std::vector<std::uint8_t>> ReadAviFrames(const std::string& path) {
    std::vector<std::vector<std::uint8_t>> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return frames;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        frames.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return frames;
}

} // namespace zelk::test
