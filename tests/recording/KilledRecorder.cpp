// Records a moving picture to an AVI file the way the client's recorder does
// (Motion JPEG encoder, libavformat's AVI muxer, the buffer flushed and the
// file synced after each second's frames) until it is killed. After every
// sync it prints how many frames the file holds so far.
//
//   recording_killed_recorder <file> <frames a second> [<bytes a frame>]
//
// With a frame size, every JPEG is padded to it (decoders ignore what
// follows its end), so that a test reaches the muxer's 1 GiB RIFF limit fast.

#include "picture/MjpegEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const char* path = argv[1];
    const int perSecond = std::atoi(argv[2]);
    const int paddedSize = argc > 3 ? std::atoi(argv[3]) : 0;
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;

    zelk::MjpegEncoder encoder;
    AVFormatContext* format = nullptr;
    if (perSecond <= 0 || !encoder.Open(kWidth, kHeight) ||
        avformat_alloc_output_context2(&format, nullptr, "avi", path) < 0)
        return 1;
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream)
        return 1;
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    stream->codecpar->width = kWidth;
    stream->codecpar->height = kHeight;
    const AVRational frameTime{1, perSecond};
    stream->time_base = frameTime;
    if (avio_open(&format->pb, path, AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(format, nullptr) < 0)
        return 1;
    // fsync reaches the file's data through any descriptor of it.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;

    std::vector<std::uint8_t> y(kWidth * kHeight), cb(kWidth / 2 * kHeight, 128),
        cr(kWidth / 2 * kHeight, 128);
    for (long frame = 0;; ++frame) {
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x)
                y[row * kWidth + x] = static_cast<std::uint8_t>(x + row + frame * 7);
        zelk::EncodedPicture packet = encoder.Encode(y.data(), cb.data(), cr.data());
        if (!packet)
            return 1;
        if (const int jpegSize = packet->size; paddedSize > jpegSize) {
            if (av_grow_packet(packet.get(), paddedSize - jpegSize) < 0)
                return 1;
            std::memset(packet->data + jpegSize, 0, paddedSize - jpegSize);
        }
        packet->stream_index = stream->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->pts = packet->dts = frame;
        av_packet_rescale_ts(packet.get(), frameTime, stream->time_base);
        if (av_interleaved_write_frame(format, packet.get()) < 0)
            return 1;
        if ((frame + 1) % perSecond == 0) {
            avio_flush(format->pb);
            if (fsync(fd) != 0)
                return 1;
            std::printf("%ld\n", frame + 1);
            std::fflush(stdout);
        }
    }
}
