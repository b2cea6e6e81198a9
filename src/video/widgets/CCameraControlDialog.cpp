#include "video/widgets/CCameraControlDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/NumberText.h"
#include "common/widgets/DialogUnits.h"
#include "video/VideoSession.h"
#include "video/VideoSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

namespace zelk {
namespace {

const char kTitle[] = "Camera Control";
constexpr int kLargeAndSlow = 1;
constexpr int kSmallAndFast = 0;

template <typename Control>
Control* Place(Control* control, int id, const DialogUnits& units, int x, int y, int w, int h) {
    control->setObjectName(ControlName(id));
    units.Place(control, x, y, w, h);
    control->setEnabled(false);
    return control;
}

// A push button that stays pressed: the look of a push-like check box.
QPushButton* PushLikeCheckBox(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCheckable(true);
    return button;
}

} // namespace

QString CameraRatesTitle(double framesPerSecond, double megabytesPerSecond) {
    return QStringLiteral("%1 : %2 f/s : %3 Mb/s")
        .arg(QString::fromLatin1(kTitle), FormatG(framesPerSecond, 2),
             FormatG(megabytesPerSecond, 2));
}

CCameraControlDialog::CCameraControlDialog(QWidget* owner, VideoSession& session)
    : ToolWindow(QString::fromLatin1(kTitle), 132, owner), session_(session) {
    const DialogUnits units(this);
    setFixedSize(units.X(194), units.Y(114));
    CreateControls(units);

    titleTimer_ = new QTimer(this);
    titleTimer_->setObjectName(QStringLiteral("timer1"));
    titleTimer_->setInterval(1000);
    connect(titleTimer_, &QTimer::timeout, this, &CCameraControlDialog::OnTitleTimer);
    titleTimer_->start();

    (settings::kVideoMode.Read() == kLargeAndSlow ? largeAndSlow_ : smallAndFast_)
        ->setChecked(true);
    caption_->setChecked(settings::kAddText.Read() != 0);
}

void CCameraControlDialog::CreateControls(const DialogUnits& units) {
    units.Place(new QGroupBox(QStringLiteral("Camera mode"), this), 7, 25, 180, 31);
    units.Place(new QGroupBox(QStringLiteral("Zoom"), this), 7, 61, 180, 31);
    on_ = Place(PushLikeCheckBox(QStringLiteral("On"), this), 1009, units, 7, 7, 44, 14);
    pause_ = Place(PushLikeCheckBox(QStringLiteral("Pause"), this), 1006, units, 52, 7, 44, 14);
    // What "Shot", "Record" and the caption option do belongs to the
    // recording; the panel places them and enables them with the video.
    shot_ = Place(new QPushButton(QStringLiteral("Shot"), this), 1010, units, 97, 7, 44, 14);
    record_ = Place(PushLikeCheckBox(QStringLiteral("Record"), this), 1008, units, 143, 7, 44, 14);
    largeAndSlow_ = Place(new QRadioButton(QStringLiteral("Large and slow"), this), 1011, units, 17,
                          38, 68, 10);
    smallAndFast_ = Place(new QRadioButton(QStringLiteral("Small and fast"), this), 1012, units,
                          106, 38, 63, 10);
    zoom_ = Place(new QSlider(Qt::Horizontal, this), 1013, units, 14, 72, 165, 15);
    zoom_->setAccessibleName(QStringLiteral("Zoom"));
    zoom_->setRange(0, 100);
    zoom_->setPageStep(20);
    zoom_->setValue(zoomPosition_);
    caption_ =
        Place(new QCheckBox(QStringLiteral("Add sensor information to the video record"), this),
              1052, units, 7, 97, 156, 10);

    connect(on_, &QPushButton::clicked, this, &CCameraControlDialog::ToggleVideo);
    // A click toggles the button's look; the recording's state decides it.
    connect(record_, &QPushButton::clicked, this, [this] {
        ShowRecordPressed(recordPressed_);
        emit RecordRequested();
    });
    connect(pause_, &QPushButton::clicked, this, [this] {
        session_.TogglePause();
        ShowReplayState();
    });
    connect(largeAndSlow_, &QRadioButton::clicked, this, [this] { OnModeClicked(kLargeAndSlow); });
    connect(smallAndFast_, &QRadioButton::clicked, this, [this] { OnModeClicked(kSmallAndFast); });
    connect(shot_, &QPushButton::clicked, this, &CCameraControlDialog::ShotRequested);
    connect(caption_, &QCheckBox::clicked, this, &CCameraControlDialog::ToggleCaption);
    // Every move, dragging included: the zoom follows the thumb.
    connect(zoom_, &QSlider::valueChanged, this, &CCameraControlDialog::OnZoomMoved);
}

void CCameraControlDialog::UpdateControls(bool enable) {
    if (!enable) {
        on_->setChecked(false);
        pause_->setChecked(false);
        on_->setEnabled(false);
        EnableVideoControls(false);
        return;
    }
    on_->setEnabled(true);
    if (session_.IsReplaying()) {
        EnableVideoControls(true);
        // The camera and recording have no part in a replay.
        for (QWidget* control :
             std::initializer_list<QWidget*>{record_, largeAndSlow_, smallAndFast_, caption_})
            control->setEnabled(false);
        ShowReplayState();
        return;
    }
    // The receiver runs from the start, but the picture only with its
    // renderer, which the session tells of (RendererStarted). A link being
    // reopened is still on: "Record" goes on, "On" stops the attempts.
    if ((session_.IsReceiving() || session_.IsReconnecting()) && session_.HasRenderer()) {
        on_->setChecked(true);
        EnableVideoControls(true);
        pause_->setChecked(session_.IsPaused());
        return;
    }
    on_->setChecked(false);
    EnableVideoControls(false);
}

void CCameraControlDialog::EnableVideoControls(bool enable) {
    for (QWidget* control : std::initializer_list<QWidget*>{pause_, record_, shot_, largeAndSlow_,
                                                            smallAndFast_, zoom_, caption_})
        control->setEnabled(enable);
}

void CCameraControlDialog::ShowReplayState() {
    if (!session_.IsReplaying())
        return;
    const bool paused = session_.IsPaused();
    on_->setChecked(!paused);
    pause_->setChecked(paused);
}

void CCameraControlDialog::ShowRecordPressed(bool pressed) {
    recordPressed_ = pressed;
    record_->setChecked(pressed);
}

void CCameraControlDialog::ShowCaption(bool on) {
    caption_->setChecked(on);
}

void CCameraControlDialog::SetZoomPosition(int position) {
    zoomPosition_ = position;
    const QSignalBlocker quiet(zoom_);
    zoom_->setValue(position);
}

void CCameraControlDialog::ToggleVideo() {
    if (session_.IsReplaying()) {
        // "On" plays the replay, and pressed again pauses it.
        session_.TogglePause();
        ShowReplayState();
        return;
    }
    if (session_.IsReceiving() || session_.IsReconnecting())
        session_.StopVideo(false);
    else
        session_.StartVideo(settings::kVideoMode.Read());
    // Right after a start nothing is received yet: "On" springs back until
    // the renderer runs and the session says so.
    UpdateControls(true);
}

void CCameraControlDialog::OnModeClicked(int mode) {
    if (settings::kVideoMode.Read() == mode)
        return;
    settings::kVideoMode.Write(mode);
    // The server takes the mode when the video link connects; the stop
    // ends a recording too.
    session_.StopVideo(false);
    SetZoomPosition(kZoomPositionNeutral);
    emit ZoomMoved(kZoomPositionNeutral);
    if (!session_.IsReceiving())
        session_.StartVideo(mode);
}

void CCameraControlDialog::OnZoomMoved(int position) {
    zoomPosition_ = position;
    emit ZoomMoved(position);
}

void CCameraControlDialog::ToggleCaption() {
    const bool on = caption_->isChecked();
    settings::kAddText.WriteBool(on);
    // A running recording takes the change with its next picture.
    emit CaptionToggled(on);
}

void CCameraControlDialog::OnTitleTimer() {
    double framesPerSecond = 0;
    double megabytesPerSecond = 0;
    if (session_.MeasureRates(framesPerSecond, megabytesPerSecond)) {
        setWindowTitle(CameraRatesTitle(framesPerSecond, megabytesPerSecond));
        plainTitleShown_ = false;
    } else if (!plainTitleShown_) {
        // Once, not every second: an idle panel does not redraw its title.
        setWindowTitle(QString::fromLatin1(kTitle));
        plainTitleShown_ = true;
    }
}

} // namespace zelk
