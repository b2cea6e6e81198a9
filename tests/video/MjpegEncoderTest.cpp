/*
 * Encodes synthetic pictures with MjpegEncoder and checks the result by decoding it again with
 * libavcodec. A generated picture goes through Open and Encode, Decode turns the packet back into
 * planes, and MeanError compares each plane with the samples that went in. Further tests compare
 * the encoded bytes themselves, for repeatability, for the effect of the settings and for the
 * encoder's name, and check that an encoder that failed to open yields no picture.
 */
#include "video/MjpegEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zelk {
namespace {

// A 4:2:2 test picture: chroma has half the columns but all the rows. Luma rises from left to
// right, cb from top to bottom and cr is flat, so swapped planes or a mixed-up stride show as a
// large error. Width and height must be at least 2, as the ramps divide by one less than each.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> y, cb, cr;

    Picture(int w, int h) : width(w), height(h), y(w * h), cb(w / 2 * h), cr(w / 2 * h) {
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x)
                y[row * w + x] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            for (int x = 0; x < w / 2; ++x) {
                cb[row * (w / 2) + x] = static_cast<std::uint8_t>(row * 255 / (h - 1));
                cr[row * (w / 2) + x] = 200;
            }
        }
    }
};

// Decodes one JPEG with libavcodec; a null frame when it is not one.
AVFrame* Decode(const AVPacket& packet) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    // The chain stops at the first failing step, so a frame is asked for only after the packet was
    // accepted.
    const bool ok = avcodec_open2(context, codec, nullptr) == 0 &&
                    avcodec_send_packet(context, &packet) == 0 &&
                    avcodec_receive_frame(context, frame) == 0;
    avcodec_free_context(&context);
    // av_frame_free also sets the pointer to null, which is what the caller then gets; otherwise
    // the caller must free the frame.
    if (!ok)
        av_frame_free(&frame);
    return frame;
}

// Mean absolute difference between a decoded plane and the expected values.
template <typename Expected>
long MeanError(const AVFrame& frame, int plane, int width, int height, Expected expected) {
    // Rows are stepped by linesize, which may exceed the width because of padding. The division
    // drops the fraction, so a result below 3 means a true mean below 3.
    long error = 0;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            error +=
                std::abs(frame.data[plane][row * frame.linesize[plane] + x] - expected(x, row));
    return error / (width * height);
}

class MjpegEncoderSizeTest : public testing::TestWithParam<std::pair<int, int>> {};

// An odd width's last column has no chroma of its own in the picture: it
// takes its neighbour's.
TEST_P(MjpegEncoderSizeTest, EncodesAFullRange422JpegOfThePicture) {
    const Picture in(GetParam().first, GetParam().second);
    MjpegEncoder encoder;
    ASSERT_TRUE(encoder.Open(in.width, in.height));
    const EncodedPicture jpeg = encoder.Encode(in.y.data(), in.cb.data(), in.cr.data());
    ASSERT_NE(jpeg, nullptr);

    AVFrame* out = Decode(*jpeg);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, in.width);
    EXPECT_EQ(out->height, in.height);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUVJ422P);
    // For width 65 the decoded chroma has 33 columns but the input only 32, so column 32 is
    // compared with input column 31.
    const int chromaWidth = (in.width + 1) / 2;
    const int givenChroma = in.width / 2;
    EXPECT_LT(MeanError(*out, 0, in.width, in.height,
                        [&](int x, int row) { return in.y[row * in.width + x]; }),
              3)
        << "the quantiser is held at 8 or finer";
    EXPECT_LT(MeanError(*out, 1, chromaWidth, in.height,
                        [&](int x, int row) {
                            return in.cb[row * givenChroma + std::min(x, givenChroma - 1)];
                        }),
              3);
    EXPECT_LT(MeanError(*out, 2, chromaWidth, in.height, [](int, int) { return 200; }), 3);
    av_frame_free(&out);

    // Bit-exact: the same picture gives the same bytes.
    const EncodedPicture again = encoder.Encode(in.y.data(), in.cb.data(), in.cr.data());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(jpeg->data, jpeg->data + jpeg->size),
              std::vector<std::uint8_t>(again->data, again->data + again->size));
}

// 4:2:2 JPEG codes blocks of 16 × 8 pixels: 64 × 32 fills them exactly, 65 × 33 leaves partial
// ones at both edges.
INSTANTIATE_TEST_SUITE_P(Sizes, MjpegEncoderSizeTest,
                         testing::Values(std::pair{64, 32}, std::pair{65, 33}));

// zelk-sim's stream: one quantiser for every picture, and the encoder's name
// left in, where snapshots and recordings leave it out.
TEST(MjpegEncoder, StreamSettingsFixTheQuantiserAndNameTheEncoder) {
    const Picture in(64, 32);
    // Each call opens a fresh encoder, so no settings carry over. The string is built with its
    // size because JPEG data contains zero bytes.
    const auto encode = [&](const MjpegSettings& settings) {
        MjpegEncoder encoder;
        EXPECT_TRUE(encoder.Open(in.width, in.height, settings));
        const EncodedPicture jpeg = encoder.Encode(in.y.data(), in.cb.data(), in.cr.data());
        return jpeg ? std::string(reinterpret_cast<const char*>(jpeg->data),
                                  static_cast<std::size_t>(jpeg->size))
                    : std::string();
    };
    MjpegSettings finest;
    finest.quantiser = 2;
    MjpegSettings coarsest;
    coarsest.quantiser = 31;
    ASSERT_FALSE(encode(finest).empty());
    EXPECT_GT(encode(finest).size(), encode(coarsest).size());

    // Differs from coarsest in bitExact alone, so the name's presence can be put down to that
    // flag.
    MjpegSettings named = coarsest;
    named.bitExact = false;
    EXPECT_NE(encode(named).find("Lavc"), std::string::npos);
    EXPECT_EQ(encode(coarsest).find("Lavc"), std::string::npos);
    EXPECT_EQ(encode(MjpegSettings{}).find("Lavc"), std::string::npos);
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
