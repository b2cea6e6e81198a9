#include "recording/Recorder.h"

#include "recording/AviRepair.h"
#include "recording/AviWriter.h"
#include "recording/Caption.h"
#include "recording/ProposedFileName.h"
#include "video/VideoSourcePin.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <optional>

namespace zelk {
namespace {

constexpr int kFallbackFrameRate = 25;
// How long one wait for a picture lasts at most: a stop while no picture
// comes (a paused video) is seen this late.
constexpr std::chrono::milliseconds kWaitSlice{20};

// How long without a picture is a gap: three frames at a slow rate.
std::chrono::steady_clock::duration GapAfter(std::chrono::steady_clock::duration frame) {
    return std::max<std::chrono::steady_clock::duration>(kPictureGap, 3 * frame);
}

bool KeepRecording(const std::atomic<bool>& run, const RecordingSource& source) {
    return run.load() && source.wanted();
}

std::optional<RecordingEnd> OpenFile(AviWriter& writer, const std::string& path, VideoFormat format,
                                     int framesPerSecond) {
    switch (writer.Open(path, format.width, format.height, framesPerSecond)) {
    case AviWriter::OpenResult::Opened:
        return std::nullopt;
    case AviWriter::OpenResult::FileNotOpened:
        return RecordingEnd::FileNotOpened;
    case AviWriter::OpenResult::InUse:
        return RecordingEnd::FileInUse;
    case AviWriter::OpenResult::MuxerFailed:
        break;
    }
    return RecordingEnd::MuxerFailed;
}

// Finishes the file that ended for reason. One the muxer could not finish
// (a write failed, and the muxer writes nothing after that) is repaired at
// once through the writer's lock; without room for its index it stays
// unfinished, and the journal keeps it for the next start.
RecordingEnd FinishFile(AviWriter& writer, RecordingEnd reason) {
    if (writer.Finish())
        return reason;
    return RepairAvi(writer.Descriptor()).repaired ? RecordingEnd::WriteFailed
                                                   : RecordingEnd::Unfinished;
}

} // namespace

int RecordingFrameRate(std::int32_t averageMilliseconds) {
    if (averageMilliseconds < 1)
        return kFallbackFrameRate;
    return std::max(1, 1000 / averageMilliseconds);
}

std::chrono::milliseconds FrameTime(std::int64_t frame, int framesPerSecond) {
    return std::chrono::milliseconds(frame * 1000 / framesPerSecond);
}

Recorder::~Recorder() {
    Finish();
}

void Recorder::Start(RecordingSource source, RecordingOptions options) {
    Stop();
    progress_ = std::make_shared<Progress>();
    thread_ = std::thread([this, before = std::move(thread_), progress = progress_,
                           source = std::move(source), options = std::move(options)]() mutable {
        if (before.joinable())
            before.join();
        Run(*progress, source, options);
    });
}

void Recorder::Stop() {
    progress_->run = false;
}

void Recorder::Finish() {
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void Recorder::Run(Progress& progress, const RecordingSource& source,
                   const RecordingOptions& options) {
    std::shared_ptr<VideoSourcePin> pin = source.pin->Get();
    // One frame for each packet, the latest picture again for one that gave
    // none: the file's time is the stream's.
    Timing timing;
    timing.framesPerSecond = RecordingFrameRate(pin->AverageFrameDuration());
    timing.frame =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds{1}) /
        timing.framesPerSecond;
    const int framesPerSecond = timing.framesPerSecond;
    progress.framesPerSecond = framesPerSecond;
    const auto started = [&](const std::string& path) {
        for (RecordingObserver* observer : observers_)
            observer->Started(path);
    };
    const auto finished = [&](const std::string& path, RecordingEnd reason) {
        for (RecordingObserver* observer : observers_)
            observer->Finished(path, reason);
    };

    VideoFormat size = pin->PictureSize();
    FrameMaker frames(*pin, options.pictures);
    if (!frames.Open(size)) {
        finished(options.path, RecordingEnd::EncoderFailed);
        return;
    }
    auto writer = std::make_unique<AviWriter>();
    if (const std::optional<RecordingEnd> failure =
            OpenFile(*writer, options.path, size, framesPerSecond)) {
        finished(options.path, *failure);
        return;
    }
    // The recording begins with the next picture, not one processed before;
    // forgetting the earlier ones before telling of the start means that no
    // picture shown after the start was told is forgotten.
    pin->PictureEvent().Reset();
    started(options.path);

    std::string path = options.path;
    EncodedPicture carried;
    for (;;) {
        const RecordingEnd recorded =
            RecordPictures(progress, source, options, pin, frames, *writer, timing, carried);
        if (timing.lost) {
            // The gap so far belongs to this file; a full one's goes on in the next.
            TellGap(*writer, timing, options.clock());
            timing.lostFrame = 0;
            if (recorded != RecordingEnd::FileFull)
                timing.lost.reset();
        }
        const bool empty = writer->FramesWritten() == 0;
        const std::chrono::milliseconds videoTime =
            FrameTime(writer->FramesWritten(), framesPerSecond);
        RecordingEnd reason = FinishFile(*writer, recorded);
        if (empty && reason != RecordingEnd::Unfinished) {
            // No player opens a file without a frame: none is left behind,
            // and none is called complete.
            QFile::remove(QString::fromStdString(path));
            if (reason == RecordingEnd::Stopped)
                reason = RecordingEnd::NothingRecorded;
            else if (reason == RecordingEnd::LowDiskSpace || reason == RecordingEnd::WriteFailed)
                reason = RecordingEnd::NothingWritten;
        }
        if (reason == RecordingEnd::SizeChanged) {
            size = frames.LatestSize();
            if (!frames.Open(size)) {
                finished(path, RecordingEnd::EncoderFailed);
                return;
            }
            // The picture of the new size is the next file's first frame.
            pin->PictureEvent().Set();
        }
        if (reason == RecordingEnd::SizeChanged && empty) {
            // The first picture was not of the size expected: the same file,
            // of the pictures' size, as if it had been so from the start.
            writer = std::make_unique<AviWriter>();
            if (const std::optional<RecordingEnd> failure =
                    OpenFile(*writer, path, size, framesPerSecond)) {
                finished(path, *failure);
                return;
            }
            continue;
        }
        for (RecordingObserver* observer : observers_)
            observer->Flushed(videoTime);
        if (reason != RecordingEnd::FileFull && reason != RecordingEnd::SizeChanged) {
            finished(path, reason);
            return;
        }
        // The new file's track must never replace an earlier file's track
        // that had to move to such a name, so its side names are free too.
        const std::string next = FreeNumberedName(QString::fromStdString(options.path), 2,
                                                  {QStringLiteral("srt"), QStringLiteral("csv")})
                                     .toStdString();
        auto nextWriter = std::make_unique<AviWriter>();
        const std::optional<RecordingEnd> failure =
            OpenFile(*nextWriter, next, size, framesPerSecond);
        finished(path, reason);
        writer = std::move(nextWriter); // the full file's lock goes with its writer
        if (failure) {
            finished(next, *failure);
            return;
        }
        path = next;
        progress.fileFrames = 0;
        progress.fileBytes = writer->Bytes();
        started(path);
    }
}

bool Recorder::WriteFrame(Progress& progress, AviWriter& writer, AVPacket& picture) {
    if (!writer.Write(picture))
        return false;
    ++progress.framesWritten;
    progress.fileFrames = writer.FramesWritten();
    progress.fileBytes = writer.Bytes();
    for (RecordingObserver* observer : observers_)
        observer->FrameWritten(writer.FramesWritten() - 1);
    return true;
}

bool Recorder::FillGap(Progress& progress, FrameMaker& frames, AviWriter& writer, Timing& timing,
                       std::chrono::steady_clock::time_point now, EncodedPicture& carried,
                       RecordingEnd& failure) {
    if (!timing.lost) {
        timing.lost = frames.TakeLost();
        if (!timing.lost)
            return true; // the encoder refused it: the file waits for the pictures
        timing.lostSince = timing.latestPicture + timing.frame;
        timing.lostFrame = writer.FramesWritten();
    }
    // Frame n stands for the moment n frames after the first one: the
    // frames due by now, to the nearest.
    const std::int64_t due = (now - *timing.firstFrame + timing.frame / 2) / timing.frame;
    while (progress.framesWritten.load() < due) {
        EncodedPicture frame(av_packet_clone(timing.lost.get()));
        if (frame == nullptr)
            return true;
        if (!writer.Fits(frame->size)) {
            carried = std::move(frame);
            failure = RecordingEnd::FileFull;
            return false;
        }
        if (!WriteFrame(progress, writer, *frame)) {
            failure = RecordingEnd::WriteFailed;
            return false;
        }
    }
    return true;
}

void Recorder::TellGap(const AviWriter& writer, const Timing& timing,
                       std::chrono::steady_clock::time_point now) {
    const std::chrono::milliseconds videoFrom = FrameTime(timing.lostFrame, timing.framesPerSecond);
    const std::chrono::milliseconds videoTo =
        FrameTime(writer.FramesWritten(), timing.framesPerSecond);
    if (videoTo <= videoFrom)
        return; // no frame of this file stands for it
    const auto to = std::chrono::system_clock::now();
    const auto from = to - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                               now - timing.lostSince);
    for (RecordingObserver* observer : observers_)
        observer->VideoLost(videoFrom, videoTo, from, to);
}

RecordingEnd Recorder::RecordPictures(Progress& progress, const RecordingSource& source,
                                      const RecordingOptions& options,
                                      std::shared_ptr<VideoSourcePin>& pin, FrameMaker& frames,
                                      AviWriter& writer, Timing& timing, EncodedPicture& carried) {
    const std::string folder = FolderOf(options.path);

    if (carried) {
        if (!WriteFrame(progress, writer, *carried))
            return RecordingEnd::WriteFailed;
        carried.reset();
    }
    auto nextFlush = std::chrono::steady_clock::now() + options.flushInterval;
    qint64 captionSecond = -1; // of the clock, that the pin's caption shows
    while (KeepRecording(progress.run, source)) {
        // The video's link came back with a new pin: its pictures go on in
        // this file, the gap so far standing for those the old one missed.
        if (std::shared_ptr<VideoSourcePin> current = source.pin->Get();
            current != nullptr && current != pin) {
            pin = std::move(current);
            frames.Follow(*pin);
            captionSecond = -1; // the new pin has no caption yet
        }
        const bool withCaption = frames.Captioned() && source.captionOn();
        if (withCaption) {
            const QDateTime now = QDateTime::currentDateTime();
            if (now.toSecsSinceEpoch() != captionSecond) {
                captionSecond = now.toSecsSinceEpoch();
                ComposeCaption(*pin, now, source.readings());
            }
        }
        const auto untilFlush = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextFlush - std::chrono::steady_clock::now());
        const auto wait = std::clamp(untilFlush, std::chrono::milliseconds{0}, kWaitSlice);
        const bool came = pin->PictureEvent().WaitFor(wait) && KeepRecording(progress.run, source);
        const auto now = options.clock();
        RecordingEnd failure = RecordingEnd::Stopped;
        if (came) {
            if (timing.lost) {
                // Up to the clock first: the picture that came back goes on
                // where the clock is.
                if (!FillGap(progress, frames, writer, timing, now, carried, failure))
                    return failure;
                TellGap(writer, timing, now);
                timing.lost.reset();
            }
            timing.latestPicture = now;
            // A picture that makes no frame (nothing encoded, nothing received) is left out.
            if (EncodedPicture picture = frames.Take(withCaption)) {
                if (!timing.firstFrame)
                    timing.firstFrame = now;
                if (!writer.Fits(picture->size)) {
                    carried = std::move(picture);
                    return RecordingEnd::FileFull;
                }
                if (!WriteFrame(progress, writer, *picture))
                    return RecordingEnd::WriteFailed;
            } else if (frames.OtherSize()) {
                return RecordingEnd::SizeChanged;
            }
        } else if (timing.firstFrame && now - timing.latestPicture > GapAfter(timing.frame)) {
            if (!FillGap(progress, frames, writer, timing, now, carried, failure))
                return failure;
        }
        if (std::chrono::steady_clock::now() >= nextFlush) {
            nextFlush = std::chrono::steady_clock::now() + options.flushInterval;
            if (!writer.Flush())
                return RecordingEnd::WriteFailed;
            const std::chrono::milliseconds videoTime =
                FrameTime(writer.FramesWritten(), timing.framesPerSecond);
            for (RecordingObserver* observer : observers_)
                observer->Flushed(videoTime);
            if (BelowReserve(folder, options.reserveBytes))
                return RecordingEnd::LowDiskSpace;
        }
    }
    return RecordingEnd::Stopped;
}

} // namespace zelk
