#pragma once

// Encodes pictures (planar YUV 4:2:2, full range, planes tightly packed) to
// JPEG with libavcodec's Motion JPEG encoder: the client's snapshots and
// recordings, and the pictures zelk-sim streams.

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zelk {

struct PacketDeleter {
    void operator()(AVPacket* packet) const;
};
using EncodedPicture = std::unique_ptr<AVPacket, PacketDeleter>;

// How the pictures are encoded. The defaults are those of snapshots and
// recordings.
struct MjpegSettings {
    int framesPerSecond = 25;
    // The quantiser of every picture, 2 (finest) to 31; 0 leaves it to the
    // encoder's rate control, never coarser than 8.
    int quantiser = 0;
    // Leaves the encoder's name and version out of the pictures, so that the
    // same picture gives the same bytes under any FFmpeg.
    bool bitExact = true;
};

class MjpegEncoder {
public:
    MjpegEncoder() = default;
    ~MjpegEncoder();
    MjpegEncoder(const MjpegEncoder&) = delete;
    MjpegEncoder& operator=(const MjpegEncoder&) = delete;

    // Opens the encoder for pictures of width × height; false when the
    // encoder refuses them. The first form is a recording's or a snapshot's,
    // shown at framesPerSecond.
    bool Open(int width, int height, int framesPerSecond = 25);
    bool Open(int width, int height, const MjpegSettings& settings);
    bool IsOpen() const { return context_ != nullptr; }

    // Encodes one picture: Y of width × height bytes, Cb and Cr of
    // width/2 × height bytes each (an odd width's last column has no chroma
    // of its own and takes its neighbour's). Null when nothing was encoded.
    EncodedPicture Encode(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr);

    // The open encoder's context, for a muxer's stream parameters.
    const AVCodecContext* Context() const { return context_; }

private:
    void Close();
    // The encoder takes (width + 1) / 2 chroma samples a line: an odd
    // width's planes are copied into widenedCb_ and widenedCr_ first.
    const std::uint8_t* Widened(const std::uint8_t* chroma,
                                std::vector<std::uint8_t>& widened) const;

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<std::uint8_t> widenedCb_;
    std::vector<std::uint8_t> widenedCr_;
};

} // namespace zelk
