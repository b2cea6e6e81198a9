#pragma once

#include "common/widgets/ToolWindow.h"
#include "video/VideoLayout.h"

#include <QString>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;

namespace zelk {

class DialogUnits;
class VideoSession;

// The panel's title while video runs: "%s : %.2g f/s : %.2g Mb/s", formatted
// as C's printf formats it in the C locale, whatever the user's locale.
QString CameraRatesTitle(double framesPerSecond, double megabytesPerSecond);

// Tool window 132: video on and off, pause, camera mode, zoom, and the
// places of shot, record and the caption option. It drives the video session
// and follows its state; once a second its title shows the frame and data
// rates. It keeps the camera mode ("video mode") and the caption option
// ("add text") in the settings. "Record" and the caption box show what the
// recording, above the video, tells them, and ask it by signals. During a replay "On" and "Pause"
// play and pause it, and what belongs to the camera or to recording is disabled.
class CCameraControlDialog : public ToolWindow {
    Q_OBJECT
public:
    CCameraControlDialog(QWidget* owner, VideoSession& session);

    // Enables and checks the controls from the session's state; false
    // disables everything (no connection).
    void UpdateControls(bool enable);
    // The zoom position moved elsewhere (the mouse wheel over the video).
    void SetZoomPosition(int position);
    int ZoomPosition() const { return zoomPosition_; }
    // The recording's state of "Record" and its caption flag, whoever
    // changed them.
    void ShowRecordPressed(bool pressed);
    void ShowCaption(bool on);

    // "On" pressed while the replay plays, "Pause" while it is paused; the
    // replay's owner calls it whenever the replay moved.
    void ShowReplayState();

signals:
    // The operator moved the zoom, or a new camera mode set it back.
    void ZoomMoved(int position);
    // "Record" pressed: the recording starts or stops elsewhere.
    void RecordRequested();
    // "Shot": the recording side saves the picture.
    void ShotRequested();
    // The caption box clicked: recordings from the next picture on have
    // the caption, or not.
    void CaptionToggled(bool on);

private:
    void CreateControls(const DialogUnits& units);
    // "On": starts the video in the stored camera mode, or stops it.
    void ToggleVideo();
    void OnModeClicked(int mode);
    void OnZoomMoved(int position);
    // Check box 1052: the caption of recorded pictures on or off, kept in
    // "add text".
    void ToggleCaption();
    void OnTitleTimer();
    // Every control but "On", for the enabling rules.
    void EnableVideoControls(bool enable);

    VideoSession& session_;
    int zoomPosition_ = kZoomPositionNeutral;
    bool plainTitleShown_ = true;
    bool recordPressed_ = false; // as the recording last told

    QPushButton* on_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* shot_ = nullptr;
    QPushButton* record_ = nullptr;
    QRadioButton* largeAndSlow_ = nullptr;
    QRadioButton* smallAndFast_ = nullptr;
    QSlider* zoom_ = nullptr;
    QCheckBox* caption_ = nullptr;
    QTimer* titleTimer_ = nullptr;
};

} // namespace zelk
