#pragma once

// What libavformat finds in a recorded AVI file: the stream, the frame count
// its header declares (written with the index when the file is finished),
// and the packets it reads.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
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
    // The file's length as libavformat reckons it.
    std::int64_t durationMicroseconds = 0;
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
        facts.durationMicroseconds = format->duration;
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

// The brightness of one decoded frame, line by line.
struct DecodedLuma {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;

    std::uint8_t At(int x, int line) const {
        return y[static_cast<std::size_t>(line) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)];
    }
};

// Every frame of an AVI file of JPEGs, decoded by libavcodec; a frame it
// cannot decode is left empty.
inline std::vector<DecodedLuma> DecodeAviFrames(const std::string& path) {
    std::vector<DecodedLuma> lumas;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr || avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return lumas;
    }
    AVFrame* frame = av_frame_alloc();
    for (const std::vector<std::uint8_t>& jpeg : ReadAviFrames(path)) {
        DecodedLuma luma;
        AVPacket* packet = av_packet_alloc();
        if (av_new_packet(packet, static_cast<int>(jpeg.size())) == 0) {
            std::copy(jpeg.begin(), jpeg.end(), packet->data);
            if (avcodec_send_packet(context, packet) == 0 &&
                avcodec_receive_frame(context, frame) == 0) {
                luma.width = frame->width;
                luma.height = frame->height;
                for (int line = 0; line < frame->height; ++line) {
                    const std::uint8_t* row = frame->data[0] + line * frame->linesize[0];
                    luma.y.insert(luma.y.end(), row, row + frame->width);
                }
            }
        }
        av_packet_free(&packet);
        lumas.push_back(std::move(luma));
    }
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return lumas;
}

} // namespace zelk::test
