#pragma once

// A Motion JPEG AVI file opened for a replay: a recording of this program,
// or any other Motion JPEG AVI. libavformat's AVI demuxer reads the headers
// and the index (a recording cut short, whose index was never written, is
// walked through instead, and replays up to its last whole frame); every
// frame is then read straight from the file at the place the index gives,
// so that opening reads no more than the headers and the index, and a seek
// is one read.
//
// Threads: Open runs on any thread but the window's (it reads the disk);
// ReadFrame belongs to the thread that replays; the rest answers any thread.

#include "video/RecordedVideo.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace zelk {

class AviReader final : public RecordedVideo {
public:
    // Opens the file at path: an AVI file whose video is Motion JPEG of a
    // size the program shows, holding at least one whole frame whose
    // picture decodes. Null otherwise, with message for the operator.
    static std::unique_ptr<AviReader> Open(const QString& path, QString& message);
    ~AviReader() override;
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    StreamFormat Format() const override { return format_; }
    std::int64_t FrameCount() const override { return std::int64_t(frames_.size()); }
    std::int64_t FrameTime(std::int64_t frame) const override;
    std::int64_t FrameAt(std::int64_t time) const override;
    FramePacketPtr ReadFrame(std::int64_t frame) override;

    // Whether the frames were found by walking the file, its index missing.
    bool IndexWasMissing() const { return indexMissing_; }

private:
    struct Frame {
        std::int64_t offset = 0; // of the chunk's header
        std::int64_t stamp = 0;  // in ticks of the stream's time base, from the first frame
        std::uint32_t size = 0;  // of the picture
    };

    AviReader() = default;

    int fd_ = -1;
    StreamFormat format_;
    std::vector<Frame> frames_;
    std::int64_t endStamp_ = 0; // just after the last frame
    // 100 ns units per tick of the stream's time base, as a fraction.
    std::int64_t tickNumerator_ = 1;
    std::int64_t tickDenominator_ = 1;
    bool indexMissing_ = false;
};

} // namespace zelk
