#pragma once

#include "recording/widgets/SaveFileDialog.h"

#include <QObject>
#include <QWidget>

namespace zelk {

class CCameraControlDialog;
class RecordingSession;
enum class RecordingEnd;

// What "Record" asks of the operator: the file (proposing a free name in the
// folder of the last recording, at first the user's videos folder; the name
// always ends in ".avi"), which the
// recording session then records into, and the warnings when a recording
// could not start or ended by itself. Its dialogs and boxes belong to owner.
// GUI thread.
class RecordHandler : public QObject {
    Q_OBJECT
public:
    RecordHandler(RecordingSession& recording, QWidget* owner);

    // The handler of "Record".
    void ToggleRecording();
    // Tests answer the save dialog.
    void SetFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }

signals:
    // A line for the status bar: where the recording goes, or why it ended.
    void StatusMessage(const QString& text);

private:
    void OnEnded(RecordingEnd reason);
    void StopWithMessage(const QString& status, const QString& warning);

    RecordingSession& recording_;
    QWidget* owner_;
    SaveFileChooser chooseFile_ = ChooseSaveFile;
};

// The camera panel's "Record" and caption box, and the status lines of the
// recording, as the main frame wires them: the panel shows the session's
// state of "Record" and its caption flag, whoever changed them, and asks by
// signals.
void WireRecordingControls(RecordingSession& recording, RecordHandler& handler,
                           CCameraControlDialog& panel);

} // namespace zelk
