#pragma once

// A Motion JPEG AVI file opened for a replay: a recording of this program,
// or any other Motion JPEG AVI. The reader checks the headers' sizes itself,
// then libavformat's AVI demuxer reads the headers and the index through the
// file already opened; a recording cut short or killed, whose index ends
// before its frames do, is walked through past the last frame indexed, and
// one whose index lies is walked through whole, so that it replays up to its
// last whole frame. Every frame is then read straight from the file at the
// place found, so that a seek is one read.
//
// Threads: Open runs on any thread but the window's (it reads the disk);
// ReadFrame belongs to the thread that replays; the rest answers any thread.

#include "video/RecordedVideo.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct AVRational;
struct AVStream;

namespace zelk {

class AviReader final : public RecordedVideo {
public:
    // Opens the file at path: a regular file (never a pipe or a device,
    // which could make the opening wait for ever), an AVI file whose video
    // is Motion JPEG of a size the program shows, holding at least one
    // whole frame whose picture decodes. Null otherwise, with message for
    // the operator.
    static std::unique_ptr<AviReader> Open(const QString& path, QString& message);
    ~AviReader() override;
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    StreamFormat Format() const override { return format_; }
    std::int64_t FrameCount() const override { return std::int64_t(frames_.size()); }
    std::int64_t FrameTime(std::int64_t frame) const override;
    std::int64_t FrameAt(std::int64_t time) const override;
    FramePacketPtr ReadFrame(std::int64_t frame) override;

    // Whether the frames were found by walking the file, its index missing
    // or lying.
    bool FramesWereWalked() const { return walked_; }
    // Whether frames were found past the last one its index names.
    bool FramesWerePastTheIndex() const { return walkedPast_; }

private:
    struct Frame {
        std::int64_t offset = 0; // of the chunk's header
        std::int64_t stamp = 0;  // in ticks of the stream's time base, from the first frame
        std::uint32_t size = 0;  // of the picture
    };

    AviReader() = default;
    // The steps of Open; each gives the message for the operator when the
    // file cannot be replayed, else nothing. The file: a regular one whose
    // headers fit it.
    QString OpenFile(const QString& path, const QString& name, std::int64_t& fileSize);
    // Its Motion JPEG video and where its frames are.
    QString ReadFrames(const QString& name, std::int64_t fileSize);
    // The stream's time base; an implausible one is taken for 25 a second.
    void SetTick(AVRational tick);
    // The frames of stream, from the index and the walk through the file.
    void FindFrames(AVStream* video, int stream, std::int64_t fileSize);
    // Whether one of the first pictures, or of some spread over the file, decodes.
    bool SomePictureDecodes();

    int fd_ = -1;
    StreamFormat format_;
    std::vector<Frame> frames_;
    std::int64_t endStamp_ = 0; // just after the last frame
    // 100 ns units per tick of the stream's time base, as a fraction.
    std::int64_t tickNumerator_ = 1;
    std::int64_t tickDenominator_ = 1;
    bool walked_ = false;
    bool walkedPast_ = false;
};

} // namespace zelk
