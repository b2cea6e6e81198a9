#pragma once

// One recording at a time: a thread of its own takes every processed picture
// of the video source, with the sensor caption when asked (composed anew each
// second of the clock, from the latest readings), encodes it anew as
// Motion JPEG and writes it as the next frame of an AVI file; or, when
// asked and the camera sends Motion JPEG, writes the pictures as received. About once a
// second it pushes the file to the disk and looks at the free space left;
// below the reserve, or when a write fails, it finishes the file and ends.
// A file that reaches the largest size its file system takes (4 GiB on FAT)
// is finished, and the recording goes on in a next file beside it,
// "X (2).avi", "X (3).avi" and so on.
//
// The file's time stays the clock's through a gap in the pictures (none for
// longer than kPictureGap, or three frames at a slow rate): from the first
// picture on, frame n stands for the moment n frames after it, so a gap is
// filled with frames that stand for the pictures missing, up to the clock,
// as it goes (the last picture with "NO VIDEO" in the caption's strip,
// encoded once per gap and written again, so an hour's gap holds no more
// than one frame in memory); the pictures that come back go on where the
// clock is, and the observers hear the gap (VideoLost). Pictures that come
// back from a new pin (the video's link was opened again) go on in the same
// file. A picture of another size after a gap goes on in a next file, as
// any size change.
//
// Threads: Start, Stop and Finish belong to the owner's thread. The recording
// thread reads the source's functions and calls the observers; the owner
// joins it (Finish, or the destructor) before the video it reads goes away.
// A start never waits for the recording before it, which may still be
// finishing its file for as long as the disk takes: the new recording's
// thread joins the old one before it begins, so that one recording at a time
// writes and tells the observers.

#include "recording/DiskSpace.h"
#include "recording/FrameMaker.h"
#include "recording/RecordingObserver.h"
#include "sensors/SensorRecord.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelk {

class AviWriter;
class VideoSourcePin;

// The video source a recording reads: the video's current pin, which a
// video whose link came back replaces with the one serving its pictures
// now. The owner's thread sets it; the recording thread looks at it before
// each wait for a picture.
class CurrentPin {
public:
    explicit CurrentPin(std::shared_ptr<VideoSourcePin> pin) : pin_(std::move(pin)) {}
    void Set(std::shared_ptr<VideoSourcePin> pin) { pin_.store(std::move(pin)); }
    std::shared_ptr<VideoSourcePin> Get() const { return pin_.load(); }

private:
    std::atomic<std::shared_ptr<VideoSourcePin>> pin_;
};

// What a recording reads while it runs.
struct RecordingSource {
    std::shared_ptr<const CurrentPin> pin;
    // Whether "Record" is still pressed: false once it was released or the
    // video stopped.
    std::function<bool()> wanted;
    // Whether the next picture gets the caption; read before each wait.
    std::function<bool()> captionOn;
    // The latest sensor readings, which the caption shows.
    std::function<SensorRecord()> readings;
};

// No picture for this long is a gap in the pictures, which the recording
// fills (three frames at a rate slower than 6 a second).
inline constexpr std::chrono::milliseconds kPictureGap{500};

using RecordingClock = std::function<std::chrono::steady_clock::time_point()>;

struct RecordingOptions {
    std::string path;
    // The reserve on a large disk; a small one keeps less (ReserveFor).
    std::uint64_t reserveBytes = kRecordingReserveBytes;
    std::chrono::milliseconds flushInterval{1000};
    RecordedPictures pictures = RecordedPictures::Processed;
    // The clock the file's time keeps to through a gap.
    RecordingClock clock = [] { return std::chrono::steady_clock::now(); };
};

// The file's frame rate for pictures of averageMilliseconds each: whole
// frames per second, 25 before the first picture, at least 1.
int RecordingFrameRate(std::int32_t averageMilliseconds);

// When a player shows frame number frame (from 0) of a file at
// framesPerSecond: whole milliseconds, rounded down, so that a subtitle cue
// starting then is already shown with that frame.
std::chrono::milliseconds FrameTime(std::int64_t frame, int framesPerSecond);

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Hears every later recording. Only while no recording runs.
    void AddObserver(RecordingObserver& observer) { observers_.push_back(&observer); }

    // Finishes the previous recording, if any, and starts recording source
    // into options.path. The outcome comes to the observers.
    void Start(RecordingSource source, RecordingOptions options);
    // Asks the running recording to end; the thread finishes the file on its own.
    void Stop();
    // Stops and waits until the file is finished.
    void Finish();

    // Pictures written by the running or last recording.
    std::int64_t FramesWritten() const { return progress_->framesWritten.load(); }
    // The length and size of the running or last recording's latest file.
    std::chrono::milliseconds FileTime() const {
        return FrameTime(progress_->fileFrames.load(), progress_->framesPerSecond.load());
    }
    std::int64_t FileBytes() const { return progress_->fileBytes.load(); }

private:
    // One recording's own flag and count: a later recording never revives
    // an earlier one's flag, nor counts its pictures.
    struct Progress {
        std::atomic<bool> run{true};
        std::atomic<std::int64_t> framesWritten{0};
        // Of the latest file.
        std::atomic<int> framesPerSecond{1};
        std::atomic<std::int64_t> fileFrames{0};
        std::atomic<std::int64_t> fileBytes{0};
    };

    // Where a recording's time stands against the clock, across its files.
    struct Timing {
        int framesPerSecond = 0;
        std::chrono::steady_clock::duration frame{};
        // The clock when the first frame was written; none before it.
        std::optional<std::chrono::steady_clock::time_point> firstFrame;
        std::chrono::steady_clock::time_point latestPicture{};
        // While a gap lasts: the frame standing for the missing pictures,
        // when the first missing one was due, and the file's first frame of
        // the gap.
        EncodedPicture lost;
        std::chrono::steady_clock::time_point lostSince{};
        std::int64_t lostFrame = 0;
    };

    void Run(Progress& progress, const RecordingSource& source, const RecordingOptions& options);
    // Records until asked to stop or the file cannot go on; says why it
    // ended. carried is the picture the last file was too full to take: it
    // goes first; a picture this file is too full for is left in it.
    // pin is the one frames reads; a new current pin replaces both.
    RecordingEnd RecordPictures(Progress& progress, const RecordingSource& source,
                                const RecordingOptions& options,
                                std::shared_ptr<VideoSourcePin>& pin, FrameMaker& frames,
                                AviWriter& writer, Timing& timing, EncodedPicture& carried);
    // Writes the frames that stand for the pictures missing until the clock's
    // now, opening the gap when none is open yet; false, with the frame this
    // file is too full for in carried, when the file cannot take them.
    bool FillGap(Progress& progress, FrameMaker& frames, AviWriter& writer, Timing& timing,
                 std::chrono::steady_clock::time_point now, EncodedPicture& carried,
                 RecordingEnd& failure);
    // Tells the observers of the gap up to now, in this file's time.
    void TellGap(const AviWriter& writer, const Timing& timing,
                 std::chrono::steady_clock::time_point now);
    // Writes picture as the file's next frame, counts it and tells the observers.
    bool WriteFrame(Progress& progress, AviWriter& writer, AVPacket& picture);

    std::vector<RecordingObserver*> observers_;
    // The running or last recording's; the owner's thread only.
    std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
    std::thread thread_; // joins the thread of the recording before it
};

} // namespace zelk
