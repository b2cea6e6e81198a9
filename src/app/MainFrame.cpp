#include "app/MainFrame.h"

#include "app/CommandIds.h"
#include "app/FocusCycler.h"
#include "app/FrameSettings.h"
#include "app/Icons.h"
#include "app/NumLockIndicator.h"
#include "app/StringTable.h"
#include "app/WindowPlaces.h"
#include "common/SettingsStore.h"
#include "common/widgets/AlarmLook.h"
#include "control/widgets/CJoystickDialog.h"
#include "control/widgets/CMotorsControlDialog.h"
#include "dive/widgets/CEventsWindow.h"
#include "link/CommandThread.h"
#include "recording/RecordingRecovery.h"
#include "recording/widgets/RecordHandler.h"
#include "recording/widgets/RecordingOptionsDialog.h"
#include "recording/widgets/SnapshotHandler.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "video/widgets/CCameraControlDialog.h"
#include "video/widgets/CFiltersControlDialog.h"
#include "video/widgets/CStreamStatisticsDialog.h"
#include "video/widgets/CVideoWindow.h"
#include "video/widgets/VideoHealthPane.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

// The icons are compiled into a static library; their registration must be
// pulled in by hand or the linker drops it.
static void InitResources() {
    Q_INIT_RESOURCE(resources);
}

namespace zelk {

MainFrame::MainFrame() : recordingJournal_(QFileInfo(SettingsFilePath()).absolutePath()) {
    InitResources();
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(kAppName);
    setWindowIcon(ProgramIcon(QStringLiteral("app")));

    cameraPanel_ = new CCameraControlDialog(this, video_);
    sensorsWindow_ = new CSensorsDialog(this, sensors_);
    motorsPanel_ = new CMotorsControlDialog(this, control_);
    joystickWindow_ = new CJoystickDialog(this, control_);
    filtersPanel_ = new CFiltersControlDialog(this, video_);
    statisticsWindow_ = new CStreamStatisticsDialog(this, video_);
    videoWindow_ = new CVideoWindow(video_, this);
    eventsWindow_ = new dive::CEventsWindow(this, diveLog_);

    recordHandler_ = new RecordHandler(recording_, cameraPanel_);
    // The camera panel comes alive with the renderer, and its zoom and the
    // wheel's over the picture stay one.
    connect(&video_, &VideoSession::RendererStarted, cameraPanel_,
            [this] { cameraPanel_->UpdateControls(true); });
    connect(cameraPanel_, &CCameraControlDialog::ZoomMoved, videoWindow_,
            &CVideoWindow::ApplyZoomPosition);
    connect(videoWindow_, &CVideoWindow::ZoomPositionChanged, cameraPanel_,
            &CCameraControlDialog::SetZoomPosition);
    // The camera panel sits below the recording: it asks by signals.
    WireRecordingControls(recording_, *recordHandler_, *cameraPanel_);
    snapshots_ = new SnapshotHandler(video_, sensors_, this);
    connect(cameraPanel_, &CCameraControlDialog::ShotRequested, snapshots_,
            &SnapshotHandler::TakeSnapshot);

    // The picture fills the client area; a replay's position bar lies below it.
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("clientArea"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(videoWindow_, 1);
    replay_ = new ReplaySession(video_, sensors_, this);
    replayBar_ = new ReplayBar(*replay_, central);
    column->addWidget(replayBar_);
    setCentralWidget(central);
    CreateActions();
    CreateRecordingControls();
    CreateReconnect();
    CreateDiveReport();
    CreateMenus();
    CreateToolBar();
    CreateStatusBar();
    CreateReplay();
    CreateDiveLog();
    connected_ = false;
    UpdateConnectionState();
    RestoreToolWindows();

    focusCycler_ = new FocusCycler({videoWindow_, cameraPanel_, sensorsWindow_, motorsPanel_,
                                    filtersPanel_, statisticsWindow_, eventsWindow_},
                                   this);
    qApp->installEventFilter(focusCycler_);
    RecoverUnfinishedRecordings();
}

MainFrame::~MainFrame() {
    // The recording thread reads the video and sensor sessions, which go
    // after the recording session; the sensor receiver reports to the
    // recording session, so it ends first. The windows, children, go after
    // the sessions: nothing runs that could call them by then.
    sensors_.Stop();
    recordingRecovery_.Stop();
}

QAction* MainFrame::AddAction(int commandId, const QString& text, const QString& iconName) {
    auto* action = new QAction(text, this);
    action->setProperty("commandId", commandId);
    const CommandText strings = CommandTextFor(commandId);
    action->setStatusTip(strings.prompt);
    action->setToolTip(strings.toolTip.isEmpty() ? strings.prompt : strings.toolTip);
    if (!iconName.isEmpty())
        action->setIcon(ProgramIcon(iconName));
    return action;
}

QAction* MainFrame::Action(int commandId) const {
    for (QAction* action : findChildren<QAction*>()) {
        if (action->property("commandId").toInt() == commandId)
            return action;
    }
    return nullptr;
}

void MainFrame::CreateActions() {
    connect(AddAction(cmd::kConnect, tr("&Connect..."), QStringLiteral("connect")),
            &QAction::triggered, this, &MainFrame::OnConnect);
    connect(AddAction(cmd::kDisconnect, tr("&Disconnect"), QStringLiteral("disconnect")),
            &QAction::triggered, this, &MainFrame::OnDisconnect);
    connect(AddAction(cmd::kExit, tr("E&xit")), &QAction::triggered, this, &QWidget::close);
    QAction* openRecording = AddAction(cmd::kOpenRecording, tr("&Open recording..."));
    openRecording->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(openRecording, &QAction::triggered, this, &MainFrame::OnOpenRecording);
    connect(AddAction(cmd::kChangePassword, tr("&Change password...")), &QAction::triggered, this,
            &MainFrame::OnChangePassword);
    // At any time: the choice applies from the next recording.
    connect(AddAction(cmd::kRecordingOptions, tr("&Recording options...")), &QAction::triggered,
            this, [this] { RecordingOptionsDialog(recording_, this).exec(); });
    connect(AddAction(cmd::kJoystickSetup, tr("Joystick...")), &QAction::triggered, this, [this] {
        joystickWindow_->show();
        joystickWindow_->raise();
    });
    connect(AddAction(cmd::kHelp, tr("&Help...")), &QAction::triggered, this, &MainFrame::OnHelp);
    connect(AddAction(cmd::kWebSite, tr("&ZELK Web Site...")), &QAction::triggered, this,
            &MainFrame::OnWebSite);
    connect(AddAction(cmd::kAbout, tr("&About Client...")), &QAction::triggered, this,
            &MainFrame::OnAbout);

    toolSlots_ = {{{cameraPanel_, settings::kCameraSection, cmd::kCameraPanel},
                   {sensorsWindow_, settings::kSensorsSection, cmd::kSensorsWindow},
                   {motorsPanel_, settings::kMotorsSection, cmd::kMotorsPanel},
                   {filtersPanel_, settings::kFiltersSection, cmd::kFiltersPanel},
                   {statisticsWindow_, settings::kStatisticsSection, cmd::kStatisticsWindow},
                   {eventsWindow_, settings::kEventsSection, cmd::kEventsWindow}}};
    const std::array<std::pair<QString, QString>, 6> viewItems = {{
        {tr("&Camera control"), QStringLiteral("camera")},
        {tr("&Sensors control"), QStringLiteral("sensors")},
        {tr("&Motors control"), QStringLiteral("motors")},
        {tr("&Filter control"), QStringLiteral("filters")},
        {tr("St&ream statistics"), QString()},
        {tr("&Events"), QString()},
    }};
    for (std::size_t i = 0; i < toolSlots_.size(); ++i) {
        ToolWindow* window = toolSlots_[i].window;
        QAction* toggle =
            AddAction(toolSlots_[i].commandId, viewItems[i].first, viewItems[i].second);
        toggle->setCheckable(true);
        connect(toggle, &QAction::triggered, window,
                [window] { window->setVisible(!window->isVisible()); });
        connect(window, &ToolWindow::VisibilityChanged, toggle, &QAction::setChecked);
    }

    AddAction(cmd::kToolbar, tr("&Toolbar"))->setCheckable(true);
    AddAction(cmd::kStatusBar, tr("Status &Bar"))->setCheckable(true);
}

void MainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(Action(cmd::kConnect));
    file->addAction(Action(cmd::kDisconnect));
    file->addSeparator();
    file->addAction(Action(cmd::kRecord));
    file->addAction(Action(cmd::kShot));
    file->addSeparator();
    file->addAction(Action(cmd::kOpenRecording));
    file->addAction(Action(cmd::kDiveReport));
    file->addSeparator();
    file->addAction(Action(cmd::kExit));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(Action(cmd::kCameraPanel));
    view->addAction(Action(cmd::kSensorsWindow));
    view->addAction(Action(cmd::kMotorsPanel));
    view->addAction(Action(cmd::kFiltersPanel));
    view->addAction(Action(cmd::kStatisticsWindow));
    view->addAction(Action(cmd::kEventsWindow));
    view->addSeparator();
    view->addAction(Action(cmd::kToolbar));
    view->addAction(Action(cmd::kStatusBar));

    QMenu* tools = menuBar()->addMenu(tr("Tools"));
    tools->addAction(Action(cmd::kChangePassword));
    tools->addAction(Action(cmd::kRecordingOptions));
    tools->addAction(Action(cmd::kJoystickSetup));
    tools->addAction(Action(cmd::kReconnectLinks));

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(Action(cmd::kHelp));
    help->addAction(Action(cmd::kWebSite));
    help->addAction(Action(cmd::kAbout));
}

void MainFrame::CreateToolBar() {
    toolBar_ = addToolBar(tr("Standard"));
    toolBar_->setObjectName(QStringLiteral("toolbar59392"));
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    toolBar_->addAction(Action(cmd::kConnect));
    toolBar_->addAction(Action(cmd::kDisconnect));
    toolBar_->addSeparator();
    toolBar_->addAction(Action(cmd::kCameraPanel));
    toolBar_->addAction(Action(cmd::kSensorsWindow));
    toolBar_->addAction(Action(cmd::kMotorsPanel));
    toolBar_->addAction(Action(cmd::kFiltersPanel));

    QAction* toggle = Action(cmd::kToolbar);
    toggle->setChecked(true);
    connect(toggle, &QAction::toggled, toolBar_, &QToolBar::setVisible);
    connect(toolBar_, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
}

void MainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusbar59393"));
    numIndicator_ = new NumLockIndicator(bar);
    bar->addPermanentWidget(numIndicator_);

    // A lost joystick is a safety matter: it stays in sight, where menu
    // prompts cannot overwrite it, until the joystick answers again.
    joystickWarning_ = new QLabel(bar);
    joystickWarning_->setObjectName(QStringLiteral("joystickWarning"));
    SetAlarmLook(joystickWarning_, true);
    joystickWarning_->hide();
    bar->insertPermanentWidget(0, joystickWarning_);
    // The link's health beside the message pane: the picture, and how long
    // the server takes to answer a control record. The status bar rather
    // than the motors panel's title: the joystick drives with the panel
    // hidden, and the operator finds the whole link in one place.
    videoHealth_ = new VideoHealthPane(video_, bar);
    bar->insertPermanentWidget(1, videoHealth_);
    controlRoundTrip_ = new QLabel(bar);
    controlRoundTrip_->setObjectName(QStringLiteral("controlRoundTrip"));
    controlRoundTrip_->setContentsMargins(6, 0, 6, 0);
    controlRoundTrip_->hide();
    bar->insertPermanentWidget(2, controlRoundTrip_);
    connect(&control_, &ControlSession::JoystickLost, joystickWarning_,
            [this](const QString& message) {
                joystickWarning_->setText(message);
                joystickWarning_->show();
            });
    connect(&control_, &ControlSession::JoystickAnswering, joystickWarning_, &QLabel::hide);
    joystickPane_ = new QLabel(QStringLiteral("No joystick"), bar);
    joystickPane_->setObjectName(QStringLiteral("joystickPane"));
    joystickPane_->setContentsMargins(6, 0, 6, 0);
    bar->insertPermanentWidget(1, joystickPane_);
    connect(&control_, &ControlSession::JoystickViewChanged, joystickPane_, [this] {
        const JoystickInfo& device = control_.Joystick().device;
        joystickPane_->setText(
            device.id.empty()
                ? QStringLiteral("No joystick")
                : QStringLiteral("Joystick: %1").arg(QString::fromStdString(device.name)));
    });
    connect(recordHandler_, &RecordHandler::StatusMessage, bar,
            [bar](const QString& message) { bar->showMessage(message); });
    connect(&recording_, &RecordingSession::StatusMessage, bar,
            [bar](const QString& message) { bar->showMessage(message); });
    // The message pane falls back to the idle prompt whenever a fly-by
    // prompt or a temporary message ends.
    connect(bar, &QStatusBar::messageChanged, bar, [this, bar](const QString& message) {
        if (message.isEmpty())
            bar->showMessage(IdlePrompt());
    });

    QAction* toggle = Action(cmd::kStatusBar);
    toggle->setChecked(true);
    connect(toggle, &QAction::toggled, bar, &QStatusBar::setVisible);
}

void MainFrame::RestoreToolWindows() {
    // Every window is placed before any is shown: showing a tool window
    // makes the native windows of its owner and of every other tool window
    // (see PlaceFrame).
    for (const ToolSlot& slot : toolSlots_) {
        const auto place = settings::ToolWindow(slot.section);
        PlaceFrame(*slot.window, {place.x.Read(), place.y.Read()});
    }
    RestorePlacement();
    for (const ToolSlot& slot : toolSlots_) {
        if (settings::ToolWindow(slot.section).visible.ReadBool())
            slot.window->show();
    }
}

void MainFrame::RestorePlacement() {
    resize(settings::kFrameWidth.Read(), settings::kFrameHeight.Read());
    PlaceFrame(*this, {settings::kFrameX.Read(), settings::kFrameY.Read()});
}

void MainFrame::SaveLayout() const {
    // The place of the window's frame and the size of the window inside it,
    // so that a restore puts it back exactly, whatever the window manager's
    // decorations.
    const QPoint place = FramePlace(*this);
    settings::kFrameX.Write(place.x());
    settings::kFrameY.Write(place.y());
    settings::kFrameWidth.Write(width());
    settings::kFrameHeight.Write(height());
    for (const ToolSlot& slot : toolSlots_) {
        const auto place = settings::ToolWindow(slot.section);
        const QPoint at = FramePlace(*slot.window);
        place.x.Write(at.x());
        place.y.Write(at.y());
        place.visible.WriteBool(slot.window->isVisible());
    }
}

// Recordings that a killed client or a power cut left unfinished are
// finished beside the window, which shows how far the repair is and then
// which were finished.
void MainFrame::RecoverUnfinishedRecordings() {
    recordingRecovery_.Start(
        recordingJournal_,
        [this](const QString& path, double done) {
            const QString text = QStringLiteral("Recovering the unfinished recording %1: %2 %")
                                     .arg(path, QString::number(int(done * 100)));
            mailbox_.Post([this, text] { statusBar()->showMessage(text); });
        },
        [this](const QStringList& report) {
            if (report.isEmpty())
                return;
            const QString text = report.join(QStringLiteral("; "));
            mailbox_.Post([this, text] { statusBar()->showMessage(text); });
        });
}

QString MainFrame::IdlePrompt() const {
    return disconnecting_ ? tr("Disconnecting...") : kIdlePrompt;
}

// The commands and the status bar's idle text follow the connection state.
void MainFrame::UpdateConnectionState() {
    // Nothing starts twice while a disconnection waits for its power-off.
    Action(cmd::kConnect)->setEnabled(!connected_);
    Action(cmd::kDisconnect)->setEnabled(connected_ && !disconnecting_);
    Action(cmd::kChangePassword)->setEnabled(connected_ && !disconnecting_);
    // A replay is for the time after the dive.
    Action(cmd::kOpenRecording)->setEnabled(!connected_);
    statusBar()->showMessage(IdlePrompt());
}

void MainFrame::SetConnected(CommandConnection connection, bool deviceKind) {
    commands_ = std::make_unique<CommandThread>(std::move(connection));
    commands_->ObserveExchanges(this, [this](CommandCode code, int result, auto took) {
        OnCommandExchanged(code, result, took);
    });
    deviceKind_ = deviceKind;
    connected_ = true;
    video_.Statistics().StartDive();
    UpdateConnectionState();
}

void MainFrame::SetDisconnected() {
    connected_ = false;
    disconnecting_ = false;
    commands_.reset(); // shuts the connection: a command still waiting ends at once
    controlRoundTrip_->hide();
    UpdateConnectionState();
}

void MainFrame::OnCommandExchanged(CommandCode code, int result,
                                   std::chrono::steady_clock::duration took) {
    if (code != CommandCode::Control)
        return;
    // A failed exchange has no round trip to show: it may have ended by the
    // link failing or by the wait for the answer running out.
    const bool failed = result != 0;
    SetAlarmLook(controlRoundTrip_, failed);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    controlRoundTrip_->setText(failed    ? QStringLiteral("Control failed")
                               : ms == 0 ? QStringLiteral("Control < 1 ms")
                                         : QStringLiteral("Control %1 ms").arg(ms));
    controlRoundTrip_->show();
}

void MainFrame::closeEvent(QCloseEvent* event) {
    SaveLayout();
    video_.StopVideo(true);
    // The file gets its index before the program ends.
    recording_.Finish();
    EndDiveLog();
    control_.StopJoystick();
    StopSensors();
    if (connected_) {
        // Closing the program does not shut the device down: no new command,
        // and a power-off that still waits for its answer is abandoned
        // unheard. What the operator did last still reaches the vehicle: the
        // records queued go out while the program ends, so that a click's
        // release is not lost with the window.
        control_.SetConnection(nullptr);
        commands_->Finish();
        finishingCommands_ = std::move(commands_);
        SetDisconnected();
    }
    event->accept();
}

void MainFrame::StopSensors() {
    sensors_.Stop();
    // The instruments keep the last readings, no longer marked stale.
    sensorsWindow_->ShowDataAge();
}

void MainFrame::focusInEvent(QFocusEvent* /*event*/) {
    videoWindow_->setFocus();
}

void MainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (video_.HasRenderer())
        videoWindow_->RepaintPicture();
}

} // namespace zelk
