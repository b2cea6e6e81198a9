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
    VideoSourcePin& pin = *source.pin;
    // One frame for each packet, the latest picture again for one that gave
    // none: the file's time is the stream's.
    const int framesPerSecond = RecordingFrameRate(pin.AverageFrameDuration());
    const auto started = [&](const std::string& path) {
        for (RecordingObserver* observer : observers_)
            observer->Started(path);
    };
    const auto finished = [&](const std::string& path, RecordingEnd reason) {
        for (RecordingObserver* observer : observers_)
            observer->Finished(path, reason);
    };

    VideoFormat size = pin.PictureSize();
    FrameMaker frames(pin, options.pictures);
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
    pin.PictureEvent().Reset();
    started(options.path);

    std::string path = options.path;
    EncodedPicture carried;
    for (;;) {
        const RecordingEnd recorded =
            RecordPictures(progress, source, options, frames, *writer, framesPerSecond, carried);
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
            pin.PictureEvent().Set();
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
        started(path);
    }
}

bool Recorder::WriteFrame(Progress& progress, AviWriter& writer, AVPacket& picture) {
    if (!writer.Write(picture))
        return false;
    ++progress.framesWritten;
    for (RecordingObserver* observer : observers_)
        observer->FrameWritten(writer.FramesWritten() - 1);
    return true;
}

RecordingEnd Recorder::RecordPictures(Progress& progress, const RecordingSource& source,
                                      const RecordingOptions& options, FrameMaker& frames,
                                      AviWriter& writer, int framesPerSecond,
                                      EncodedPicture& carried) {
    VideoSourcePin& pin = *source.pin;
    const std::string folder = FolderOf(options.path);

    if (carried) {
        if (!WriteFrame(progress, writer, *carried))
            return RecordingEnd::WriteFailed;
        carried.reset();
    }
    auto nextFlush = std::chrono::steady_clock::now() + options.flushInterval;
    qint64 captionSecond = -1; // of the clock, that the pin's caption shows
    while (KeepRecording(progress.run, source)) {
        const bool withCaption = frames.Captioned() && source.captionOn();
        if (withCaption) {
            const QDateTime now = QDateTime::currentDateTime();
            if (now.toSecsSinceEpoch() != captionSecond) {
                captionSecond = now.toSecsSinceEpoch();
                ComposeCaption(pin, now, source.readings());
            }
        }
        const auto untilFlush = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextFlush - std::chrono::steady_clock::now());
        const auto wait = std::clamp(untilFlush, std::chrono::milliseconds{0}, kWaitSlice);
        if (pin.PictureEvent().WaitFor(wait) && KeepRecording(progress.run, source)) {
            // A picture that makes no frame (nothing encoded, nothing received) is left out.
            if (EncodedPicture picture = frames.Take(withCaption)) {
                if (!writer.Fits(picture->size)) {
                    carried = std::move(picture);
                    return RecordingEnd::FileFull;
                }
                if (!WriteFrame(progress, writer, *picture))
                    return RecordingEnd::WriteFailed;
            } else if (frames.OtherSize()) {
                return RecordingEnd::SizeChanged;
            }
        }
        if (std::chrono::steady_clock::now() >= nextFlush) {
            nextFlush = std::chrono::steady_clock::now() + options.flushInterval;
            if (!writer.Flush())
                return RecordingEnd::WriteFailed;
            const std::chrono::milliseconds videoTime =
                FrameTime(writer.FramesWritten(), framesPerSecond);
            for (RecordingObserver* observer : observers_)
                observer->Flushed(videoTime);
            if (BelowReserve(folder, options.reserveBytes))
                return RecordingEnd::LowDiskSpace;
        }
    }
    return RecordingEnd::Stopped;
}

} // namespace zelk
