// FFmpeg's lines about refused pictures: one of each kind a minute.
#include "picture/FfmpegLog.h"
#include "picture/MjpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace zelk {
namespace {

using Clock = LogLineLimiter::Clock;
using std::chrono::seconds;

TEST(LogLineLimiter, AdmitsEachKindOnceAPeriod) {
    LogLineLimiter limiter(seconds(60));
    const char first[] = "first kind";
    const char second[] = "second kind";
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(limiter.Admit(first, start));
    EXPECT_TRUE(limiter.Admit(second, start + seconds(1)));
    EXPECT_FALSE(limiter.Admit(first, start + seconds(59)));
    EXPECT_FALSE(limiter.Admit(second, start + seconds(60)));
    EXPECT_TRUE(limiter.Admit(first, start + seconds(60)));
    EXPECT_FALSE(limiter.Admit(first, start + seconds(119)));
    EXPECT_TRUE(limiter.Admit(second, start + seconds(61)));
}

// More kinds than it keeps: the kind written longest ago makes room, and
// the kinds kept are still held back.
TEST(LogLineLimiter, ManyKindsStayBounded) {
    LogLineLimiter limiter(seconds(60));
    std::vector<char> kinds(1000);
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_TRUE(limiter.Admit(&kinds[i], start + std::chrono::milliseconds(i)));
    EXPECT_FALSE(limiter.Admit(&kinds.back(), start + seconds(2)));
    EXPECT_TRUE(limiter.Admit(&kinds.front(), start + seconds(2)));
}

// A camera's damaged pictures, many a second: FFmpeg writes its lines
// about the first and then keeps quiet.
TEST(FfmpegLog, WritesALineOfEachKindForManyRefusedPictures) {
    // A start of image and a frame header of 16 × 0 pixels.
    const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x00,
                                         0x00, 0x10, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
    FramePacketPtr packet = FramePacket::Create(static_cast<std::int32_t>(jpeg.size()), 1);
    std::memcpy(packet->Data(), jpeg.data(), jpeg.size());
    MjpegDecoder decoder;
    PlanarPicture picture;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(decoder.Decode(*packet, 16, 16, picture));
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(written.begin(), written.end(), '\n'), 5) << written;
}

} // namespace
} // namespace zelk
