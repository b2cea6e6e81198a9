#pragma once

// What goes with every recording besides its video: an entry in the journal
// of recordings in progress while it runs, so that the next start can finish
// a file left unfinished, and the telemetry track (X.srt and X.csv) beside it.
// When another program's file holds a track file's name, the line for the
// status bar says where the track went instead.

#include "recording/RecordingJournal.h"
#include "recording/RecordingObserver.h"
#include "recording/TelemetryTrack.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace zelk {

struct SensorRecord;

class RecordingCompanion final : public RecordingObserver {
public:
    using StatusLine = std::function<void(const QString& line)>;

    explicit RecordingCompanion(RecordingJournal& journal) : journal_(journal) {}

    // Hears the lines for the status bar, on the recording thread. Only
    // while no recording runs.
    void SetStatusLine(StatusLine statusLine) { statusLine_ = std::move(statusLine); }

    // Every sensor record as it arrives, from any thread; kept only while a
    // recording runs.
    void AddRecord(const SensorRecord& record);

    // On the recording thread.
    void Started(const std::string& path) override;
    void FrameWritten(std::int64_t frame) override { latestFrame_ = frame; }
    void Flushed(std::chrono::milliseconds videoTime) override;
    void VideoLost(std::chrono::milliseconds videoFrom, std::chrono::milliseconds videoTo,
                   std::chrono::system_clock::time_point from,
                   std::chrono::system_clock::time_point to) override;
    void Finished(const std::string& path, RecordingEnd reason) override;

private:
    RecordingJournal& journal_;
    StatusLine statusLine_;
    bool journaled_ = false; // the running recording's file is in the journal; recording thread
    // Of the running recording's file, for the table's rows.
    std::atomic<std::int64_t> latestFrame_{TelemetryTrack::kNoFrame};
    TelemetryTrack track_;
};

} // namespace zelk
