// The main frame's part of recording: "Record" and "Shot" as menu items, keys
// and joystick buttons (and the joystick's button that marks an event), and
// the running recording in the status bar.
#include "app/MainFrame.h"

#include "app/CommandIds.h"
#include "common/widgets/ObjectNames.h"
#include "recording/RecordingProgress.h"
#include "video/widgets/CCameraControlDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

namespace zelk {
namespace {

// The camera panel's buttons.
constexpr int kRecordButton = 1008;
constexpr int kShotButton = 1010;

// Keeps an action enabled exactly while the button it presses is.
class EnabledLikeButton : public QObject {
public:
    EnabledLikeButton(QAbstractButton& button, QAction& action)
        : QObject(&action), button_(button), action_(action) {
        action_.setEnabled(button_.isEnabled());
        button_.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &button_ && event->type() == QEvent::EnabledChange)
            action_.setEnabled(button_.isEnabled());
        return false;
    }

private:
    QAbstractButton& button_;
    QAction& action_;
};

} // namespace

void MainFrame::CreateRecordingControls() {
    // Each action presses the panel's own button, so the menu, the key, the
    // joystick and the button do one thing and cannot disagree. The keys
    // work from the tool windows too, which are windows of their own.
    const struct {
        int commandId;
        QString text;
        QKeySequence key;
        int button;
    } items[] = {
        {cmd::kRecord, tr("Record"), QKeySequence(Qt::CTRL | Qt::Key_R), kRecordButton},
        {cmd::kShot, tr("Shot"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), kShotButton},
    };
    for (const auto& item : items) {
        auto* button = cameraPanel_->findChild<QAbstractButton*>(ControlName(item.button));
        QAction* action = AddAction(item.commandId, item.text);
        action->setShortcut(item.key);
        action->setShortcutContext(Qt::ApplicationShortcut);
        new EnabledLikeButton(*button, *action);
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
    }
    // A press of a joystick's function button does what its action does.
    connect(&control_, &ControlSession::JoystickFunctionPressed, this,
            [this](JoystickFunction function) {
                switch (function) {
                case JoystickFunction::Record:
                    Action(cmd::kRecord)->trigger();
                    break;
                case JoystickFunction::Shot:
                    Action(cmd::kShot)->trigger();
                    break;
                case JoystickFunction::MarkEvent:
                    Action(cmd::kMarkEvent)->trigger();
                    break;
                }
            });

    // While recording: "● dive.avi 00:12:31 1.2 GB", the dot red, once a second.
    auto* pane = new QLabel(statusBar());
    pane->setObjectName(QStringLiteral("recordingPane"));
    pane->setTextFormat(Qt::RichText);
    pane->setContentsMargins(6, 0, 6, 0);
    pane->hide();
    statusBar()->insertPermanentWidget(0, pane);
    auto* tick = new QTimer(pane);
    tick->setInterval(1000);
    const auto show = [this, pane] {
        const std::optional<RecordingProgress> progress = recording_.Progress();
        pane->setVisible(progress.has_value());
        if (!progress)
            return;
        const QString text = RecordingStatusText(*progress);
        pane->setToolTip(text);
        pane->setText(QStringLiteral("<span style=\"color:#e00000\">%1</span>%2")
                          .arg(text.left(1), text.mid(1).toHtmlEscaped()));
    };
    connect(tick, &QTimer::timeout, pane, show);
    connect(&recording_, &RecordingSession::RecordStateChanged, pane, [this, tick, show] {
        if (recording_.IsRecording())
            tick->start();
        else
            tick->stop();
        show();
    });
}

} // namespace zelk
