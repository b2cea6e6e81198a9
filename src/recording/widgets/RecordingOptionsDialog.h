#pragma once

// "Recording options...": which pictures the next recordings write
// (processed, or as received from the camera), and beside it the caption
// of processed pictures, which is the camera panel's "Add sensor
// information to the video record" as well. OK stores the choice in the
// settings and hands the caption to the recording session, which every window
// showing it follows; Cancel changes nothing.

#include <QDialog>

class QCheckBox;
class QRadioButton;

namespace zelk {

class RecordingSession;

class RecordingOptionsDialog : public QDialog {
    Q_OBJECT
public:
    RecordingOptionsDialog(RecordingSession& recording, QWidget* parent);

    void accept() override;

private:
    // The caption belongs to processed pictures only.
    void ShowCaptionChoice();

    RecordingSession& recording_;
    QRadioButton* processed_ = nullptr;
    QRadioButton* asReceived_ = nullptr;
    QCheckBox* caption_ = nullptr;
};

} // namespace zelk
