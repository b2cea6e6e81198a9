#pragma once

#include "common/Mailbox.h"
#include "recording/Recorder.h"
#include "recording/widgets/SaveFileDialog.h"

#include <QObject>
#include <QWidget>

#include <atomic>
#include <cstdint>

namespace zelk {

class SensorSession;
class VideoSession;

// What "Record" does: asks for the file (proposing a free name in the
// folder of the last recording; the name always ends in ".avi"), starts the
// recording of the video session's pictures, with the sensor session's
// readings in the caption, and stops it again; keeps the video session's
// state of "Record" in step with the recording, and tells the operator when
// a recording could not start or ended by itself. Its dialogs and boxes
// belong to owner.
// GUI thread; the recording runs on the recorder's thread, which is joined
// before this handler goes, and before the sessions go.
class RecordHandler : public QObject, private RecordingObserver {
    Q_OBJECT
public:
    RecordHandler(VideoSession& video, const SensorSession& sensors, QWidget* owner);
    ~RecordHandler() override;

    // The handler of "Record".
    void ToggleRecording();
    // Stops a recording and waits until its file is finished: before the
    // sessions go, and when the program closes.
    void FinishRecording() { recorder_.Finish(); }

    // Others that follow every recording (only while none runs).
    void AddObserver(RecordingObserver& observer) { recorder_.AddObserver(observer); }
    // Tests answer the save dialog.
    void SetFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }
    std::int64_t FramesWritten() const { return recorder_.FramesWritten(); }

signals:
    // A line for the status bar: a recording ended by itself, or went on in
    // a next file.
    void StatusMessage(const QString& text);

private:
    void Started(const std::string& path) override;
    void Finished(const std::string& path, RecordingEnd reason) override;
    void OnFinished(std::uint64_t recording, RecordingEnd reason);
    void ReleaseRecord();
    void StopWithMessage(const QString& status, const QString& warning);

    VideoSession& video_;
    const SensorSession& sensors_;
    QWidget* owner_;
    SaveFileChooser chooseFile_ = ChooseSaveFile;
    QString folder_;                         // of the last recording; at first the working folder
    std::uint64_t started_ = 0;              // recordings started; GUI thread
    std::string fullFile_;                   // the file a recording went on from; recording thread
    bool sizeChanged_ = false;               // why it went on from fullFile_; recording thread
    std::atomic<std::uint64_t> finished_{0}; // recordings finished; recording thread
    Mailbox mailbox_;                        // the recording thread's news; outlives it
    Recorder recorder_;                      // last: its thread ends before the rest goes
};

} // namespace zelk
