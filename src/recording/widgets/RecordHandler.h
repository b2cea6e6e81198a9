#pragma once

#include "recording/Recorder.h"
#include "recording/widgets/SaveFileDialog.h"

#include <QObject>

#include <atomic>
#include <cstdint>

namespace zelk {

class CCameraControlDialog;
class CVideoWindow;

// What "Record" does: asks for the file (proposing a free name in the
// folder of the last recording; the name always ends in ".avi"), starts the
// recording of the video window's pictures and stops it again, keeps the
// panel's "Record" button and the video window's recording flag in step
// with the recording, and tells the operator when a recording could not
// start or ended by itself.
// GUI thread; the recording runs on the recorder's thread, which is joined
// before this handler goes.
class RecordHandler : public QObject, private RecordingObserver {
    Q_OBJECT
public:
    RecordHandler(CCameraControlDialog* panel, CVideoWindow* videoWindow, QObject* parent);
    ~RecordHandler() override;

    // The handler of "Record".
    void ToggleRecording();
    // Stops a recording and waits until its file is finished: before the
    // video window goes, and when the program closes.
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

    CCameraControlDialog* panel_;
    CVideoWindow* videoWindow_;
    SaveFileChooser chooseFile_ = ChooseSaveFile;
    QString folder_;                         // of the last recording; at first the working folder
    std::uint64_t started_ = 0;              // recordings started; GUI thread
    std::string fullFile_;                   // the file a recording went on from; recording thread
    std::atomic<std::uint64_t> finished_{0}; // recordings finished; recording thread
    Recorder recorder_;                      // last: its thread ends before the rest goes
};

} // namespace zelk
