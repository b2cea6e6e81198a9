#pragma once

// The recording of the live video, without a window: the recorder, what goes
// with each recording beside its video (the journal's entry and the
// telemetry track, see RecordingCompanion), the state of "Record" and the
// caption flag. A recording reads the video session's pictures and, in its
// caption, the sensor session's latest readings; a stop of the video ends it
// and releases "Record". Through a reconnection of the video's link it goes
// on, and follows the source that serves the pictures once they are back.
//
// Threads: everything here runs on the thread that owns this object (the
// GUI thread). The recording thread reads the record state and the caption
// flag, and tells of its start and end; its news comes over by the mailbox.
// The sensor receiver hands its records to the telemetry track. Only Finish
// and the destructor wait for the recording thread (to give the file its
// index); a new recording never waits for the one before.

#include "common/Mailbox.h"
#include "recording/Recorder.h"
#include "recording/RecordingCompanion.h"
#include "recording/RecordingProgress.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zelk {

class RecordingJournal;
class SensorSession;
class VideoSession;

class RecordingSession : public QObject, private RecordingObserver {
    Q_OBJECT
public:
    // The caption flag starts as "add text" was left. The sensor session's
    // receiver must be stopped before this session goes.
    RecordingSession(VideoSession& video, SensorSession& sensors, RecordingJournal& journal,
                     QObject* parent = nullptr);
    ~RecordingSession() override;

    // "Record": released, recording, or pressed without a recording (its
    // file could not be opened: the next press releases it). A stop of the
    // video releases it.
    enum class RecordState { Released, Recording, PressedWithoutFile };
    RecordState Record() const { return recordState_.load(); }
    // Whether a recording may go on; the recording thread asks.
    bool IsRecording() const { return Record() == RecordState::Recording; }
    // Whether recorded frames get the sensor caption ("add text"). Every
    // window that shows it follows CaptionFlagChanged.
    bool CaptionFlag() const { return captionFlag_.load(); }
    void SetCaptionFlag(bool on);

    // Whether a recording can start now: live video with a source (a replay
    // is not recorded again).
    bool CanStart() const;
    // Presses "Record" and starts recording the live video into path; the
    // outcome comes as Ended when the recording could not start or ended by
    // itself. Only when CanStart.
    void Start(const std::string& path, RecordedPictures pictures);
    // Whether the camera's pictures would be written as received for the
    // choice (a raw camera's are encoded). Only when CanStart.
    bool WritesAsReceived(RecordedPictures pictures) const;
    // Releases "Record"; a running recording finishes its file on its own.
    void Stop();
    // Stops a recording and waits until its file is finished: when the
    // program closes.
    void Finish() { recorder_.Finish(); }

    // Others that follow every recording (only while none runs).
    void AddObserver(RecordingObserver& observer) { recorder_.AddObserver(observer); }
    std::int64_t FramesWritten() const { return recorder_.FramesWritten(); }
    // While a recording writes its file: the file, its length and size.
    std::optional<RecordingProgress> Progress() const;

signals:
    // "Record" changed its state (Record has it).
    void RecordStateChanged();
    // The caption flag changed (CaptionFlag has it).
    void CaptionFlagChanged();
    // A line for the status bar: the recording went on in a next file, or
    // a side file took another name.
    void StatusMessage(const QString& text);
    // The latest recording could not start or ended by itself (not by
    // Stop): "Record" is already as the reason leaves it.
    void Ended(RecordingEnd reason);

private:
    void SetRecordState(RecordState state);
    void Started(const std::string& path) override;
    void Finished(const std::string& path, RecordingEnd reason) override;
    void OnFinished(std::uint64_t recording, RecordingEnd reason);

    VideoSession& video_;
    const SensorSession& sensors_;
    std::atomic<RecordState> recordState_{RecordState::Released}; // read by the recording thread
    std::atomic<bool> captionFlag_{false};                        // read by the recording thread
    std::uint64_t started_ = 0;                                   // recordings started; GUI thread
    QString file_; // the running recording's file, without its folder, once told; GUI thread
    std::string fullFile_;                   // the file a recording went on from; recording thread
    bool sizeChanged_ = false;               // why it went on from fullFile_; recording thread
    std::atomic<std::uint64_t> finished_{0}; // recordings finished; recording thread
    std::shared_ptr<CurrentPin> pin_;        // the running recording's source; GUI thread
    Mailbox mailbox_;                        // the recording thread's news; outlives it
    RecordingCompanion companion_;           // hears the recording thread and the sensor receiver
    Recorder recorder_;                      // last: its thread ends before the rest goes
};

} // namespace zelk
