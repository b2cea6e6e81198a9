#include "recording/Recorder.h"

#include "recording/AviRepair.h"
#include "recording/AviWriter.h"
#include "recording/MjpegEncoder.h"
#include "video/VideoSource.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>

namespace zelk {
namespace {

constexpr int kFallbackFrameRate = 25;
// How long one wait for a picture lasts at most: a stop while no picture
// comes (a paused video) is seen this late.
constexpr std::chrono::milliseconds kWaitSlice{20};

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

Recorder::~Recorder() {
    Finish();
}

void Recorder::Start(RecordingSource source, RecordingOptions options) {
    Finish();
    framesWritten_ = 0;
    run_ = true;
    thread_ = std::thread(
        [this, source = std::move(source), options = std::move(options)] { Run(source, options); });
}

void Recorder::Stop() {
    run_ = false;
}

void Recorder::Finish() {
    Stop();
    if (thread_.joinable())
        thread_.join();
}

bool Recorder::KeepRecording(const RecordingSource& source) const {
    return run_.load() && source.wanted();
}

void Recorder::Run(const RecordingSource& source, const RecordingOptions& options) {
    VideoSourcePin& pin = *source.pin;
    const VideoFormat format = pin.Format();
    const int framesPerSecond = RecordingFrameRate(pin.AverageFrameDuration());
    const auto finished = [&](RecordingEnd reason) {
        for (RecordingObserver* observer : observers_)
            observer->Finished(options.path, reason);
    };

    MjpegEncoder encoder;
    if (!encoder.Open(format.width, format.height, framesPerSecond)) {
        finished(RecordingEnd::EncoderFailed);
        return;
    }
    AviWriter writer;
    switch (writer.Open(options.path, *encoder.Context(), framesPerSecond)) {
    case AviWriter::OpenResult::Opened:
        break;
    case AviWriter::OpenResult::FileNotOpened:
        finished(RecordingEnd::FileNotOpened);
        return;
    case AviWriter::OpenResult::InUse:
        finished(RecordingEnd::FileInUse);
        return;
    case AviWriter::OpenResult::MuxerFailed:
        finished(RecordingEnd::MuxerFailed);
        return;
    }
    // The recording begins with the next picture, not one processed before;
    // forgetting the earlier ones before telling of the start means that no
    // picture shown after the start was told is forgotten.
    pin.PictureEvent().Reset();
    for (RecordingObserver* observer : observers_)
        observer->Started(options.path);

    finished(FinishFile(writer, RecordPictures(source, options, encoder, writer)));
}

RecordingEnd Recorder::RecordPictures(const RecordingSource& source,
                                      const RecordingOptions& options, MjpegEncoder& encoder,
                                      AviWriter& writer) {
    VideoSourcePin& pin = *source.pin;
    const VideoFormat format = pin.Format();
    const auto lumaSize = static_cast<std::size_t>(format.width) * format.height;
    const auto chromaSize = static_cast<std::size_t>(format.width / 2) * format.height;
    std::vector<std::uint8_t> y(lumaSize), cb(chromaSize), cr(chromaSize);
    const std::string folder = FolderOf(options.path);

    auto nextFlush = std::chrono::steady_clock::now() + options.flushInterval;
    while (KeepRecording(source)) {
        const bool withCaption = source.captionOn();
        const auto untilFlush = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextFlush - std::chrono::steady_clock::now());
        const auto wait = std::clamp(untilFlush, std::chrono::milliseconds{0}, kWaitSlice);
        if (pin.PictureEvent().WaitFor(wait) && KeepRecording(source)) {
            pin.CopyPicture(y.data(), cb.data(), cr.data(), withCaption);
            // A picture the encoder makes nothing of is left out.
            if (const EncodedPicture picture = encoder.Encode(y.data(), cb.data(), cr.data())) {
                if (!writer.Write(*picture))
                    return RecordingEnd::WriteFailed;
                ++framesWritten_;
            }
        }
        if (std::chrono::steady_clock::now() >= nextFlush) {
            nextFlush = std::chrono::steady_clock::now() + options.flushInterval;
            if (!writer.Flush())
                return RecordingEnd::WriteFailed;
            for (RecordingObserver* observer : observers_)
                observer->Flushed();
            if (BelowReserve(folder, options.reserveBytes))
                return RecordingEnd::LowDiskSpace;
        }
    }
    return RecordingEnd::Stopped;
}

} // namespace zelk
