#pragma once

// Encodes planar pictures as baseline JPEG images with FFmpeg's MJPEG encoder.

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zelk::sim {

class VideoMjpegEncoder {
public:
    enum class Chroma { Yuv422, Yuv420 };

    // quality: the JPEG quantiser scale, 2 (finest) .. 31.
    VideoMjpegEncoder(int width, int height, Chroma chroma = Chroma::Yuv422, int quality = 4);
    ~VideoMjpegEncoder();
    VideoMjpegEncoder(const VideoMjpegEncoder&) = delete;
    VideoMjpegEncoder& operator=(const VideoMjpegEncoder&) = delete;

    // One full-range picture; its chroma planes match the chosen layout
    // (width/2 wide; height lines for 4:2:2, height/2 for 4:2:0). Empty on failure.
    std::vector<std::uint8_t> Encode(const std::uint8_t* y, const std::uint8_t* cb,
                                     const std::uint8_t* cr, int yPitch, int chromaPitch);

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int quality_;
};

} // namespace zelk::sim
