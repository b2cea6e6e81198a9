/*
 * Encodes a synthetic picture and decodes the JPEG again with libavcodec, to check size, pixel
 * format, closeness of the luma and that equal input gives equal bytes. A second test checks that
 * an encoder whose Open was refused stays closed and returns no packet.
 */
#include "recording/MjpegEncoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zelk {
namespace {

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> y, cb, cr;

    // Luma rises from left to right and Cb from top to bottom, both over the full 0 to 255: at
    // width 64, x = 1 gives 4 and x = 63 gives 255. The chroma planes have half the width but all
    // the rows, as 4:2:2 needs. Both sizes must be above 1 because of the divisors.
    Picture(int w, int h) : width(w), height(h), y(w * h), cb(w / 2 * h), cr(w / 2 * h) {
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x)
                y[row * w + x] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            for (int x = 0; x < w / 2; ++x) {
                cb[row * w / 2 + x] = static_cast<std::uint8_t>(row * 255 / (h - 1));
                cr[row * w / 2 + x] = 200;
            }
        }
    }
};

// Decodes one JPEG with libavcodec; a null frame when it is not one.
AVFrame* Decode(const AVPacket& packet) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    const bool ok = avcodec_open2(context, codec, nullptr) == 0 &&
                    avcodec_send_packet(context, &packet) == 0 &&
                    avcodec_receive_frame(context, frame) == 0;
    // The frame keeps its own reference to the decoded data, so the context can go first. On
    // failure av_frame_free also sets the pointer to null, which is what the caller gets.
    avcodec_free_context(&context);
    if (!ok)
        av_frame_free(&frame);
    return frame;
}

TEST(MjpegEncoder, EncodesAFullRange422JpegOfThePicture) {
    const Picture in(64, 32);
    MjpegEncoder encoder;
    ASSERT_TRUE(encoder.Open(in.width, in.height));
    const EncodedPicture jpeg = encoder.Encode(in.y.data(), in.cb.data(), in.cr.data());
    ASSERT_NE(jpeg, nullptr);

    AVFrame* out = Decode(*jpeg);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 64);
    EXPECT_EQ(out->height, 32);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUVJ422P);
    long error = 0;
    for (int row = 0; row < in.height; ++row)
        for (int x = 0; x < in.width; ++x)
            error += std::abs(out->data[0][row * out->linesize[0] + x] - in.y[row * in.width + x]);
    // The division drops the fraction, so over 2048 pixels the summed error must stay below 6144.
    EXPECT_LT(error / (in.width * in.height), 3) << "the quantiser is held at 8 or finer";
    av_frame_free(&out);

    // Bit-exact: the same picture gives the same bytes.
    const EncodedPicture again = encoder.Encode(in.y.data(), in.cb.data(), in.cr.data());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(jpeg->data, jpeg->data + jpeg->size),
              std::vector<std::uint8_t>(again->data, again->data + again->size));
}

TEST(MjpegEncoder, RefusesPicturesWithoutSize) {
    MjpegEncoder encoder;
    EXPECT_FALSE(encoder.Open(0, 480));
    EXPECT_FALSE(encoder.IsOpen());
    const std::uint8_t plane[4]{};
    EXPECT_EQ(encoder.Encode(plane, plane, plane), nullptr);
}

} // namespace
} // namespace zelk
