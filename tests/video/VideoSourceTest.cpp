/*
 * Drives the video source pin end to end: packets go into a FrameQueue, FillBuffer turns each into
 * a packed sample, and CopyPicture hands out the same picture as planes. The fixture keeps one
 * queue, one filter and one sample buffer for each test, and its helpers wrap these steps. Begin
 * has to come first, since the filter is null until then; Send, Fill and Copy follow in that
 * order. Raw streams are checked byte for byte, while decoded JPEGs are checked against a mean
 * difference because the coding is lossy.
 */
#include "video/VideoSource.h"
#include "VideoMjpegEncoder.h"
#include "VideoScene.h"
#include "app/SettingsKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <random>
#include <vector>

namespace zelk {
namespace {

using namespace std::chrono_literals;

// A planar 4:2:2 picture: chroma has half the luma's width but its full height.
struct Planes {
    int width;
    int height;
    std::vector<std::uint8_t> y, cb, cr;

    Planes(int w, int h, std::uint32_t seed) : width(w), height(h) {
        y.resize(static_cast<std::size_t>(w) * h);
        // The division drops the odd column: a width of 5 gives 2 chroma samples a line.
        cb.resize(static_cast<std::size_t>(w / 2) * h);
        cr.resize(cb.size());
        std::mt19937 random(seed);
        // One generator fills all three planes in turn, so the same seed gives the same picture
        // and a swapped plane shows up.
        for (auto* plane : {&y, &cb, &cr})
            for (auto& byte : *plane)
                byte = static_cast<std::uint8_t>(random());
    }
    // The raw stream's layout: Cb after W × H, Cr at (3 × W × H) / 2, 2 × W × H in all.
    std::vector<std::uint8_t> Raw() const {
        // Zero filled because odd widths leave gaps: 5 × 2 has 10 luma bytes, Cb at 10 to 13, Cr
        // at 15 to 18, and bytes 14 and 19 unused.
        std::vector<std::uint8_t> raw(2 * y.size(), 0);
        std::memcpy(raw.data(), y.data(), y.size());
        std::memcpy(raw.data() + y.size(), cb.data(), cb.size());
        std::memcpy(raw.data() + 3 * y.size() / 2, cr.data(), cr.size());
        return raw;
    }
};

// Both planes must have the same size, which must not be zero: the loop runs over a's length and
// the sum is divided by it.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / static_cast<double>(a.size());
}

class VideoSourceTest : public ::testing::Test {
protected:
    // The queue is started before the filter is built on it, and the buffer takes its size from
    // the filter's format. The 0xEE filling marks bytes that no fill has written.
    void Begin(StreamKind kind, int width, int height) {
        queue.Start({static_cast<std::int32_t>(kind), width, height});
        filter = std::make_unique<VideoSourceFilter>(queue);
        sampleBuffer.assign(static_cast<std::size_t>(filter->GetMediaType().SampleSize()), 0xEE);
    }
    // Durations count 10,000 to the millisecond, so the default is 40 ms.
    void Send(const std::vector<std::uint8_t>& payload, std::int32_t duration = 400'000) {
        const FramePacketPtr packet =
            FramePacket::Create(static_cast<std::int32_t>(payload.size()), duration);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!payload.empty())
            std::memcpy(packet->Data(), payload.data(), payload.size());
        queue.Append(packet);
    }
    // Waits while the queue is empty and running. The sample is made anew each time, but the
    // buffer keeps its earlier bytes wherever the pin writes nothing.
    FillResult Fill() {
        sample = VideoSample{sampleBuffer.data(), static_cast<std::int64_t>(sampleBuffer.size())};
        return Pin().FillBuffer(&sample);
    }
    // Taking a copy also takes the milliseconds gathered since the last one, so an extra call
    // changes what the next call reports.
    Planes Copy(bool withCaption = false, std::int32_t* milliseconds = nullptr) {
        const VideoFormat format = filter->GetMediaType();
        Planes copy(format.width, format.height, 0);
        const std::int32_t ms =
            Pin().CopyPicture(copy.y.data(), copy.cb.data(), copy.cr.data(), withCaption);
        if (milliseconds != nullptr)
            *milliseconds = ms;
        return copy;
    }
    VideoSourcePin& Pin() { return filter->Pin(); }

    // Declared before the filter, so it is destroyed after the filter that was built on it.
    FrameQueue queue;
    std::unique_ptr<VideoSourceFilter> filter;
    std::vector<std::uint8_t> sampleBuffer;
    VideoSample sample;
};

TEST_F(VideoSourceTest, RawPictureIsPackedUnchangedAsYuy2) {
    const Planes in(8, 4, 1);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    ASSERT_EQ(sampleBuffer.size(), 8u * 4u * 2u);
    EXPECT_EQ(Pin().CurrentFilterSettings(), FilterSettings{}); // nothing on: identity tables
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    EXPECT_TRUE(sample.syncPoint);
    for (int line = 0; line < in.height; ++line) {
        for (int i = 0; i < in.width / 2; ++i) {
            const std::uint8_t* out = &sampleBuffer[static_cast<std::size_t>(line * 16 + 4 * i)];
            const std::size_t l = static_cast<std::size_t>(line * in.width + 2 * i);
            const std::size_t c = static_cast<std::size_t>(line * in.width / 2 + i);
            ASSERT_EQ(out[0], in.y[l]);
            ASSERT_EQ(out[1], in.cb[c]);
            ASSERT_EQ(out[2], in.y[l + 1]);
            ASSERT_EQ(out[3], in.cr[c]);
        }
    }
    const Planes copy = Copy();
    EXPECT_EQ(copy.y, in.y);
    EXPECT_EQ(copy.cb, in.cb);
    EXPECT_EQ(copy.cr, in.cr);
}

TEST_F(VideoSourceTest, SampleTimesFollowTheDurationsAndCopiesTakeTheMilliseconds) {
    const Planes in(4, 2, 2);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    // Each sample starts where the one before it ended: 800,000 + 5,000 gives 805,000.
    const std::int64_t expected[][2] = {{0, 400'000}, {400'000, 800'000}, {800'000, 805'000}};
    Send(in.Raw(), 400'000);
    Send(in.Raw(), 400'000);
    Send(in.Raw(), 5'000);
    for (const auto& times : expected) {
        ASSERT_EQ(Fill(), FillResult::Filled);
        EXPECT_EQ(sample.start, times[0]);
        EXPECT_EQ(sample.end, times[1]);
    }
    EXPECT_EQ(Pin().PicturesDelivered(), 3);
    EXPECT_EQ(Pin().TotalMilliseconds(), 80); // 5000 adds 0 ms
    // 80 ms over 3 pictures, rounded down.
    EXPECT_EQ(Pin().AverageFrameDuration(), 26);
    std::int32_t first = -1, second = -1;
    Copy(false, &first);
    // No picture came between the two copies, so nothing is left to take.
    Copy(false, &second);
    EXPECT_EQ(first, 80);
    EXPECT_EQ(second, 0);
}

TEST_F(VideoSourceTest, StoppingWakesAWaitingFill) {
    Begin(StreamKind::RawYuv422, 4, 2);
    // The pin's stop comes first because the queue is still running after it; the queue's stop
    // ends the test.
    for (const bool stopQueue : {false, true}) {
        SCOPED_TRACE(stopQueue ? "queue stopped" : "pin stopped");
        auto waiting = std::async(std::launch::async, [this] { return Fill(); });
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout); // it does wait
        if (stopQueue)
            queue.StopAndDrain();
        else
            Pin().Stop();
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        // The fill has returned by now, so the filter it ran on can be replaced below.
        EXPECT_EQ(waiting.get(), FillResult::Stopped);
        if (!stopQueue) // a fresh pin on the same, still running queue
            filter = std::make_unique<VideoSourceFilter>(queue);
    }
    EXPECT_EQ(Fill(), FillResult::Stopped); // at once on a stopped queue
}

TEST_F(VideoSourceTest, CaptionChangesOnlyTheBottomTwentyLinesOfTheCopy) {
    const Planes in(32, 24, 3);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    std::vector<std::uint8_t> mask(32 * 20, 0);
    // A step of 3 does not divide the width of 32, so the pattern shifts from line to line and a
    // mask put on the wrong line would show.
    for (std::size_t j = 0; j < mask.size(); j += 3)
        mask[j] = 255;
    Pin().WriteCaptionMask(mask);

    // The captioned copy is taken first, so that the plain one proves the caption did not stay in
    // the picture.
    const Planes captioned = Copy(true);
    const Planes plain = Copy(false);
    EXPECT_EQ(plain.y, in.y); // the picture buffers are untouched
    EXPECT_EQ(captioned.cb, in.cb);
    EXPECT_EQ(captioned.cr, in.cr);
    // 24 lines less the 20 of the caption leave 4 lines untouched.
    const std::size_t top = 4 * 32;
    for (std::size_t j = 0; j < in.y.size(); ++j) {
        // The mask is ORed in: 255 turns the luma white, 0 leaves it as it was.
        const std::uint8_t want = j < top ? in.y[j] : (in.y[j] | mask[j - top]);
        ASSERT_EQ(captioned.y[j], want) << j;
    }
}

TEST_F(VideoSourceTest, OddWidthPacksWholePairsOnly) {
    const Planes in(5, 2, 4);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    for (int line = 0; line < 2; ++line) {
        // A line takes 5 × 2 = 10 bytes, of which the two whole pairs fill the first 8.
        const std::uint8_t* out = &sampleBuffer[static_cast<std::size_t>(line * 10)];
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(out[4 * i], in.y[static_cast<std::size_t>(line * 5 + 2 * i)]);
            EXPECT_EQ(out[4 * i + 1], in.cb[static_cast<std::size_t>(line * 2 + i)]);
        }
        EXPECT_EQ(out[8], 0xEE); // the last column is not packed
        EXPECT_EQ(out[9], 0xEE);
    }
}

// A scene picture of the simulator, encoded and decoded again.
struct SceneJpeg {
    Planes source{320, 240, 0};
    std::vector<std::uint8_t> jpeg;

    // The source keeps all 240 chroma lines for either chroma, so a 4:2:0 picture is also compared
    // with lines that were never encoded.
    explicit SceneJpeg(sim::VideoMjpegEncoder::Chroma chroma) {
        sim::VideoScene scene(source.width, source.height);
        scene.Render(17);
        std::memcpy(source.y.data(), scene.Y(), source.y.size());
        std::memcpy(source.cb.data(), scene.Cb(), source.cb.size());
        std::memcpy(source.cr.data(), scene.Cr(), source.cr.size());
        sim::VideoMjpegEncoder encoder(source.width, source.height, chroma, 2);
        if (chroma == sim::VideoMjpegEncoder::Chroma::Yuv422) {
            jpeg =
                encoder.Encode(scene.Y(), scene.Cb(), scene.Cr(), source.width, source.width / 2);
            return;
        }
        // 4:2:0: every other chroma line.
        const int n = source.width / 2;
        std::vector<std::uint8_t> cb, cr;
        for (int line = 0; line < source.height; line += 2) {
            cb.insert(cb.end(), scene.Cb() + line * n, scene.Cb() + (line + 1) * n);
            cr.insert(cr.end(), scene.Cr() + line * n, scene.Cr() + (line + 1) * n);
        }
        jpeg = encoder.Encode(scene.Y(), cb.data(), cr.data(), source.width, n);
    }
};

TEST_F(VideoSourceTest, JpegsDecodeCloseToTheirSourceWhateverTheirChroma) {
    for (const auto chroma :
         {sim::VideoMjpegEncoder::Chroma::Yuv422, sim::VideoMjpegEncoder::Chroma::Yuv420}) {
        SCOPED_TRACE(chroma == sim::VideoMjpegEncoder::Chroma::Yuv422 ? "4:2:2" : "4:2:0");
        const SceneJpeg scene(chroma);
        ASSERT_FALSE(scene.jpeg.empty());
        // The queue is used again for the second chroma, so the previous round's stream is ended
        // before Begin starts another.
        queue.StopAndDrain();
        Begin(StreamKind::Mjpeg, scene.source.width, scene.source.height);
        Send(scene.jpeg);
        ASSERT_EQ(Fill(), FillResult::Filled);
        const Planes decoded = Copy();
        EXPECT_LT(MeanDifference(decoded.y, scene.source.y), 1.5);
        EXPECT_LT(MeanDifference(decoded.cb, scene.source.cb), 2.5);
        EXPECT_LT(MeanDifference(decoded.cr, scene.source.cr), 2.5);
        // The sample carries the same picture.
        EXPECT_EQ(sampleBuffer[0], decoded.y[0]);
        EXPECT_EQ(sampleBuffer[1], decoded.cb[0]);
    }
}

TEST_F(VideoSourceTest, PacketsWithoutAUsablePictureDeliverThePreviousPictureAgain) {
    const SceneJpeg scene(sim::VideoMjpegEncoder::Chroma::Yuv422);
    std::vector<std::uint8_t> noise(scene.jpeg.size());
    // The bytes run 7, 138, 13 and so on, so the packet lacks the 0xFF 0xD8 that opens a JPEG.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::vector<std::uint8_t> truncated(scene.jpeg.begin(), scene.jpeg.begin() + 20);
    sim::VideoScene small(64, 48);
    small.Render(1);
    // A valid JPEG, unusable only because its size is not the stream's 320 × 240.
    const auto smallJpeg =
        sim::VideoMjpegEncoder(64, 48).Encode(small.Y(), small.Cb(), small.Cr(), 64, 32);
    const struct {
        const char* name;
        std::vector<std::uint8_t> payload;
    } cases[] = {
        {"noise in place of a JPEG", noise},
        {"the first 20 bytes of a JPEG", truncated},
        {"a JPEG smaller than the stream's pictures", smallJpeg},
        {"an empty packet", {}},
    };
    Begin(StreamKind::Mjpeg, scene.source.width, scene.source.height);
    Send(scene.jpeg);
    ASSERT_EQ(Fill(), FillResult::Filled);
    const Planes good = Copy();
    // A copy, because each fill writes into sampleBuffer again.
    const std::vector<std::uint8_t> goodSample = sampleBuffer;
    // All cases run in one stream, so each must also leave the good picture in place for the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Send(c.payload);
        ASSERT_EQ(Fill(), FillResult::Filled);
        EXPECT_EQ(sampleBuffer, goodSample);
        EXPECT_EQ(Copy().y, good.y);
    }
}

TEST_F(VideoSourceTest, RawPacketOfTheWrongSizeIsNotRead) {
    const Planes in(8, 4, 5);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    const std::vector<std::uint8_t> good = sampleBuffer;
    // Another seed, so that any byte taken from this packet would show. It has 63 bytes where an 8
    // × 4 picture needs 64.
    std::vector<std::uint8_t> shorter = Planes(8, 4, 6).Raw();
    shorter.resize(shorter.size() - 1);
    Send(shorter);
    ASSERT_EQ(Fill(), FillResult::Filled);
    EXPECT_EQ(sampleBuffer, good);
}

TEST_F(VideoSourceTest, AppliedFilterSettingsReachTheNextPictureButNotTheStore) {
    const Planes in(8, 2, 7);
    Begin(StreamKind::RawYuv422, in.width, in.height);
    FilterSettings settings;
    settings.brightnessOn = 1;
    settings.brightnessAuto = 0;
    settings.brightnessValue = 50;
    // Applied before the packet is sent, since the settings act when a picture is made.
    Pin().ApplyFilterSettings(&settings);
    EXPECT_EQ(settings::kFilter[13].Read(), 0); // the filters panel stores them
    Send(in.Raw());
    ASSERT_EQ(Fill(), FillResult::Filled);
    const Planes out = Copy();
    // Brightness is added to the luma and stops at 255: 100 becomes 150, 220 becomes 255. Chroma
    // stays as it was.
    for (std::size_t i = 0; i < in.y.size(); ++i)
        ASSERT_EQ(out.y[i], std::min(in.y[i] + 50, 255));
    EXPECT_EQ(out.cb, in.cb);
}

} // namespace
} // namespace zelk
