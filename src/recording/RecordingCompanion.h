#pragma once

// What goes with every recording besides its video: an entry in the journal
// of recordings in progress while it runs, so that the next start can finish
// a file left unfinished, and the telemetry track (X.srt and X.csv) beside it.

#include "recording/RecordingJournal.h"
#include "recording/RecordingObserver.h"
#include "recording/TelemetryTrack.h"

namespace zelk {

struct SensorRecord;

class RecordingCompanion final : public RecordingObserver {
public:
    explicit RecordingCompanion(RecordingJournal& journal) : journal_(journal) {}

    // Every sensor record as it arrives, from any thread; kept only while a
    // recording runs.
    void AddRecord(const SensorRecord& record);

    // On the recording thread.
    void Started(const std::string& path) override;
    void Flushed() override;
    void Finished(const std::string& path, RecordingEnd reason) override;

private:
    RecordingJournal& journal_;
    bool journaled_ = false; // the running recording's file is in the journal; recording thread
    TelemetryTrack track_;
};

} // namespace zelk
