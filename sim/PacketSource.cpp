/*
 * Produces the stream's pictures, either drawn and optionally encoded here or read from a file,
 * behind one PacketSource interface. MakePacketSource picks the kind; the caller then asks Format
 * once it has a source and calls Next for each payload and its duration, in units of 100 ns.
 * FramePace turns those durations into pauses between sends.
 */
#include "PacketSource.h"

#include "VideoFileSource.h"
#include "VideoScene.h"
#include "common/PictureStamp.h"
#include "picture/MjpegEncoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>

namespace zelk::sim {
namespace {

class SceneSource final : public PacketSource {
public:
    // The frame rate is raised to at least 1 to avoid dividing by zero; 30 frames a second give a
    // duration of 333333. Without an encoder, Format and Next treat the pictures as raw.
    SceneSource(const VideoModeSize& size, const VideoServerOptions& options)
        : scene_(size.width, size.height),
          duration_(10'000'000 / std::max(size.framesPerSecond, 1)), stamp_(options.stamp) {
        if (options.raw)
            return;
        encoder_ = std::make_unique<MjpegEncoder>();
        // One that did not open encodes nothing, and the stream ends.
        encoder_->Open(size.width, size.height, SceneEncoding(options.quality));
    }
    PictureFormat Format() const override {
        return {encoder_ ? kMjpegKind : kRawKind, scene_.Width(), scene_.Height()};
    }
    bool Next(std::vector<std::uint8_t>& payload, std::int32_t& duration) override {
        scene_.Render(frame_++);
        // Stamped after drawing and before encoding, so the payload carries the time of this call.
        if (stamp_)
            scene_.Stamp(StampClockMicroseconds());
        duration = duration_;
        const std::size_t luma = static_cast<std::size_t>(scene_.Width()) * scene_.Height();
        if (encoder_) {
            const EncodedPicture jpeg = encoder_->Encode(scene_.Y(), scene_.Cb(), scene_.Cr());
            if (jpeg == nullptr)
                return false;
            payload.assign(jpeg->data, jpeg->data + jpeg->size);
            return true;
        }
        // Raw planes follow each other as Y, Cb, Cr, each chroma plane half the size of luma:
        // 640x480 gives 307200 + 2 * 153600 = 614400 bytes.
        payload.assign(scene_.Y(), scene_.Y() + luma);
        payload.insert(payload.end(), scene_.Cb(), scene_.Cb() + luma / 2);
        payload.insert(payload.end(), scene_.Cr(), scene_.Cr() + luma / 2);
        return true;
    }

private:
    VideoScene scene_;
    std::unique_ptr<MjpegEncoder> encoder_;
    std::int32_t duration_;
    bool stamp_;
    std::int64_t frame_ = 0;
};

class FileSource final : public PacketSource {
public:
    bool Open(const std::string& path) { return file_.Open(path, nullptr); }
    PictureFormat Format() const override { return {kMjpegKind, file_.Width(), file_.Height()}; }
    bool Next(std::vector<std::uint8_t>& payload, std::int32_t& duration) override {
        return file_.Next(payload, duration);
    }

private:
    VideoFileSource file_;
};

} // namespace

std::unique_ptr<PacketSource> MakePacketSource(const VideoServerOptions& options,
                                               std::uint8_t mode) {
    // A file overrides the mode, the scene sizes and the raw and stamp options. Without one, modes
    // other than 1 get the small, fast scene.
    if (options.file.empty())
        return std::make_unique<SceneSource>(
            mode == 1 ? options.largeAndSlow : options.smallAndFast, options);
    auto file = std::make_unique<FileSource>();
    if (!file->Open(options.file))
        return nullptr;
    return file;
}

std::chrono::milliseconds FramePace::PauseAfter(std::int32_t duration) {
    const auto frame = std::chrono::microseconds(duration / 10);
    // Deadlines build on each other, so a delay shorter than one frame is made up by a shorter
    // pause. With 33 ms frames, being 10 ms late gives a pause of 23 ms; being 50 ms late moves
    // the deadline to now, and the lost time is not caught up in a burst.
    deadline_ = std::max(deadline_, std::chrono::steady_clock::now() - frame) + frame;
    return std::chrono::ceil<std::chrono::milliseconds>(deadline_ -
                                                        std::chrono::steady_clock::now());
}

} // namespace zelk::sim
