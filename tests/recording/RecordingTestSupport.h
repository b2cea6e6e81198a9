#pragma once

// Shared by the snapshot and caption tests: the planes of one picture, a
// running video session against zelk-sim, held paused so that its picture
// stands still, JPEG files opened with libavformat, and a disk that holds a
// writer in its write.

#include "platform/Socket.h"
#include "support/WaitUntil.h"
#include "video/VideoSession.h"
#include "video/VideoSourcePin.h"
#include "video/VideoTestSupport.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zelk::test {

// A stuck disk: a writer's thread that comes to Hold stays there until the
// test lets it go (or kBound passed, so that a faulty test ends).
class HeldWrite {
public:
    // On the writer's thread.
    void Hold() {
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kBound, [this] { return released_; });
        held_ = false;
    }
    bool IsHeld() {
        const std::lock_guard lock(mutex_);
        return held_;
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [this] { return held_; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

struct Planes {
    std::vector<std::uint8_t> y, cb, cr;
    Planes(int width, int height)
        : y(std::size_t(width) * height), cb(std::size_t(width / 2) * height),
          cr(std::size_t(width / 2) * height) {}
    // The pin's latest picture, of this size.
    void CopyFrom(VideoSourcePin& pin, bool withCaption) {
        std::vector<std::uint8_t> bigY(kLumaBufferBytes), bigCb(kChromaBufferBytes),
            bigCr(kChromaBufferBytes);
        pin.CopyPicture(bigY.data(), bigCb.data(), bigCr.data(), withCaption);
        std::copy_n(bigY.begin(), y.size(), y.begin());
        std::copy_n(bigCb.begin(), cb.size(), cb.begin());
        std::copy_n(bigCr.begin(), cr.size(), cr.begin());
    }
    friend bool operator==(const Planes&, const Planes&) = default;
};

// A session showing zelk-sim's 320 × 240 picture, paused.
class PausedVideo {
public:
    bool Start() {
        if (!sim.Start({"--video-small", "320x240@25"}))
            return false;
        session.SetEndpoints(sim.endpoints);
        session.OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
        return WaitUntil([&] { return session.TakePicture().serial > 0; }) && Pause();
    }
    // A restart on the link held: a new source, paused once it shows.
    bool Restart() {
        session.StopVideo(false);
        session.StartVideo(0);
        return WaitUntil([&] { return session.TakePicture().serial > 0; }) && Pause();
    }
    std::shared_ptr<VideoSourcePin> Pin() const { return session.SourcePin(); }

    LiveSim sim;
    VideoSession session;

private:
    bool Pause() {
        session.TogglePause();
        return session.IsPaused();
    }
};

// What libavformat sees in a picture file.
struct OpenedPicture {
    bool opened = false;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    int format = -1;
    int frames = 0;
};

inline OpenedPicture OpenPictureFile(const QString& path) {
    OpenedPicture result;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return result;
    if (avformat_find_stream_info(input, nullptr) >= 0 && input->nb_streams == 1) {
        const AVCodecParameters* parameters = input->streams[0]->codecpar;
        result.opened = true;
        result.codec = parameters->codec_id;
        result.width = parameters->width;
        result.height = parameters->height;
        result.format = parameters->format;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(input, packet) >= 0) {
            ++result.frames;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&input);
    return result;
}

} // namespace zelk::test
