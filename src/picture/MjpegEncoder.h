#pragma once

// Encodes pictures (planar YUV 4:2:2, full range, planes tightly packed) to
// baseline JPEG with libjpeg-turbo, straight from the planes: the client's
// snapshots and recordings (each picture a Motion JPEG frame), and the
// pictures zelk-sim streams.

#include <array>
#include <cstdint>
#include <memory>

struct AVPacket;

namespace zelk {

struct PacketDeleter {
    void operator()(AVPacket* packet) const;
};
using EncodedPicture = std::unique_ptr<AVPacket, PacketDeleter>;

// How the pictures are encoded. The defaults are those of recordings.
struct MjpegSettings {
    // The quantiser scale, 2 (finest) to 31 (coarsest): every coefficient
    // but DC is quantised by the MPEG-1 intra matrix times quantiser / 8, DC
    // by 8, luma and chroma alike. These are the tables libavcodec's Motion
    // JPEG encoder writes for a quantiser, so the pictures keep the quality
    // they had under it; 8 is where its rate control held the recordings.
    int quantiser = 8;
    // Names the encoder in a comment in every picture.
    bool nameEncoder = false;
};

// The quantisation table of a quantiser (see MjpegSettings), in natural
// order, for luma and chroma alike.
std::array<unsigned int, 64> QuantisationTable(int quantiser);

class MjpegEncoder {
public:
    MjpegEncoder();
    ~MjpegEncoder();
    MjpegEncoder(const MjpegEncoder&) = delete;
    MjpegEncoder& operator=(const MjpegEncoder&) = delete;

    // Opens the encoder for pictures of width × height; false when it
    // refuses them (no size, larger than JPEG allows, or a quantiser out
    // of range).
    bool Open(int width, int height, const MjpegSettings& settings = {});
    bool IsOpen() const;

    // Encodes one picture: Y of width × height bytes, Cb and Cr of
    // width/2 × height bytes each (an odd width's last column has no chroma
    // of its own and takes its neighbour's). Null when nothing was encoded.
    EncodedPicture Encode(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr);

private:
    struct Compressor;
    std::unique_ptr<Compressor> compressor_;
};

} // namespace zelk
