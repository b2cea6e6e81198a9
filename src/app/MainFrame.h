#pragma once

#include "common/Mailbox.h"
#include "control/ControlSession.h"
#include "dive/DiveLog.h"
#include "link/ConnectSession.h"
#include "link/Connection.h"
#include "link/DeviceCommand.h"
#include "link/Discovery.h"
#include "recording/RecordingJournal.h"
#include "recording/RecordingRecovery.h"
#include "recording/RecordingSession.h"
#include "sensors/SensorSession.h"
#include "video/VideoSession.h"

#include <QMainWindow>

#include <array>
#include <chrono>
#include <memory>

class QAction;
class QLabel;
class QProgressDialog;

namespace zelk {

namespace dive {
class DiveReportSession;
struct DiveReportResult;
} // namespace dive

class CCameraControlDialog;
class CSensorsDialog;
class CMotorsControlDialog;
class CFiltersControlDialog;
class CStreamStatisticsDialog;
class CJoystickDialog;
class CVideoWindow;
class CommandThread;
class FocusCycler;
class NumLockIndicator;
class SnapshotHandler;
class RecordHandler;
class ReplaySession;
class ReplayBar;
class ToolWindow;
class VideoHealthPane;
namespace dive {
class CEventsWindow;
class NoteLine;
} // namespace dive

// The single main window: menu, toolbar, status bar, the video picture in
// its client area and five floating tool windows. It holds the connection
// state of the client and owns the live sessions the windows show.
class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    MainFrame();
    ~MainFrame() override;

    // The action of a menu or toolbar command number, or null.
    QAction* Action(int commandId) const;

    // Connected from the login until the server has answered the power-off
    // of a disconnection (or failed to).
    bool IsConnected() const { return connected_; }
    bool IsDisconnecting() const { return disconnecting_; }

    // "&Connect...": runs the connect dialog and, once logged in, hands the
    // connection to the panels, starts video and sensors and names it in the
    // title.
    void OnConnect();
    // "&Disconnect": stops everything and asks the server to shut its machine
    // down; the window goes on meanwhile. Once the server has answered, or
    // failed to, the connection is closed: Disconnected whatever it said.
    void OnDisconnect();

    // Tests reach a peer on other ports with short discovery waits; the
    // video and sensors follow the same ports.
    void SetDiscoveryOptions(DiscoveryOptions options);

    // "&Open recording...": asks for a recording and replays it.
    void OnOpenRecording();
    // Replays the recording at path, while not connected; a message tells
    // when it cannot be replayed.
    void OpenRecording(const QString& path);

    // "Dive report...": asks for a dive's folder, the last dive's first, and
    // writes its report there.
    void OnDiveReport();
    // Writes the report of the dive at folder, showing how far it is, and
    // opens it once written; a message tells when it cannot be.
    void WriteDiveReport(const QString& folder);
    dive::DiveReportSession& DiveReports() { return *diveReports_; }

    VideoSession& Video() { return video_; }
    SensorSession& Sensors() { return sensors_; }
    CVideoWindow* VideoWindow() const { return videoWindow_; }
    CCameraControlDialog* CameraPanel() const { return cameraPanel_; }
    CSensorsDialog* SensorsWindow() const { return sensorsWindow_; }
    CMotorsControlDialog* MotorsPanel() const { return motorsPanel_; }
    CJoystickDialog* JoystickWindow() const { return joystickWindow_; }
    ControlSession& Control() { return control_; }
    CFiltersControlDialog* FiltersPanel() const { return filtersPanel_; }
    CStreamStatisticsDialog* StatisticsWindow() const { return statisticsWindow_; }
    RecordingSession& Recording() { return recording_; }
    RecordHandler* RecordButton() const { return recordHandler_; }
    SnapshotHandler* Snapshots() const { return snapshots_; }
    ReplaySession& Replaying() { return *replay_; }
    ReplayBar* ReplayPositionBar() const { return replayBar_; }
    FocusCycler* Cycler() const { return focusCycler_; }
    dive::DiveLog& Dive() { return diveLog_; }
    dive::CEventsWindow* EventsWindow() const { return eventsWindow_; }
    dive::NoteLine* EventNoteLine() const { return noteLine_; }

    // "Mark" (Ctrl+M, the toolbar, a joystick button): an event of the dive
    // with the picture shown, its readings and, during a recording or a
    // replay, the recording's frame; a note line opens for it.
    void MarkEvent();

    // "&Change password...": the change-password dialog, on the connection.
    void OnChangePassword();
    // "&Help...", "&ZELK Web Site...": open with the system's handler.
    void OnHelp();
    void OnWebSite();
    // "&About Client...": the about box.
    void OnAbout();

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct ToolSlot {
        ToolWindow* window;
        const char* section;
        int commandId;
    };

    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    // "Record" and "Shot" in the menu, on keys and on the joystick, and the
    // running recording in the status bar.
    void CreateRecordingControls();
    // The replay's actions, its bar below the picture and its wiring.
    void CreateReplay();
    // The links that come back by themselves: the Tools menu's switch, kept
    // in the store and handed to the sessions, and the status bar's word
    // when a link is back.
    void CreateReconnect();
    void OnReplayOpened(const QString& path);
    void OnReplayClosed();
    // The dive report's command and the wiring of its session.
    void CreateDiveReport();
    void OnDiveReportWritten(const dive::DiveReportResult& result);
    // The dive log's actions, windows and wiring; its dive from the login.
    void CreateDiveLog();
    void BeginDiveLog(Ipv4 server);
    void EndDiveLog();
    // The replay's keys work while a replay runs.
    void UpdateReplayActions();
    // Places the tool windows where they were and shows those that were shown.
    void RestoreToolWindows();
    void RestorePlacement();
    void SaveLayout() const;
    void RecoverUnfinishedRecordings();
    void UpdateConnectionState();
    void SetConnected(CommandConnection connection, bool deviceKind);
    void OnPowerOffAnswered(int result);
    void SetDisconnected();
    // After each exchange of the connection: a control record's round trip
    // goes to the status bar.
    void OnCommandExchanged(CommandCode code, int result, std::chrono::steady_clock::duration took);
    // The message pane's text when nothing else is shown there.
    QString IdlePrompt() const;
    // Ends the sensor receiver; the instruments show they are not stale.
    void StopSensors();
    QAction* AddAction(int commandId, const QString& text, const QString& iconName = {});

    // The windows below are children, which Qt destroys after the members.
    NumLockIndicator* numIndicator_ = nullptr;
    QLabel* joystickWarning_ = nullptr; // shown while the joystick is lost
    QLabel* joystickPane_ = nullptr;    // the joystick read, or none
    VideoHealthPane* videoHealth_ = nullptr;
    QLabel* controlRoundTrip_ = nullptr; // the last control record's, while connected
    QToolBar* toolBar_ = nullptr;
    CCameraControlDialog* cameraPanel_ = nullptr;
    CSensorsDialog* sensorsWindow_ = nullptr;
    CMotorsControlDialog* motorsPanel_ = nullptr;
    CJoystickDialog* joystickWindow_ = nullptr;
    CFiltersControlDialog* filtersPanel_ = nullptr;
    CStreamStatisticsDialog* statisticsWindow_ = nullptr;
    CVideoWindow* videoWindow_ = nullptr;
    SnapshotHandler* snapshots_ = nullptr;
    RecordHandler* recordHandler_ = nullptr; // asks for the recording session's files
    ReplaySession* replay_ = nullptr;        // feeds the video and sensor sessions
    ReplayBar* replayBar_ = nullptr;
    dive::CEventsWindow* eventsWindow_ = nullptr;
    dive::NoteLine* noteLine_ = nullptr;
    QLabel* diveLogPane_ = nullptr;                  // shown while the dive log is off
    dive::DiveReportSession* diveReports_ = nullptr; // writes them off the window thread
    QProgressDialog* reportProgress_ = nullptr;      // while one is written
    // The connection's thread after the window closed, still sending the
    // records that were queued; the frame's end waits for it, within one
    // answer's time-out.
    std::unique_ptr<CommandThread> finishingCommands_;
    std::unique_ptr<CommandThread> commands_; // runs while connected
    ControlSession control_;                  // lent commands_ while connected; goes before it
    bool connected_ = false;
    bool disconnecting_ = false; // the power-off of a disconnection waits for its answer
    bool deviceKind_ = false;    // true for "Digital ZELK", false for "Digital Helm"

    DiscoveryOptions discovery_;
    ConnectSession connecting_; // the connect dialog's attempt
    // The recovery thread's news for the status bar; it ends in the
    // destructor's body.
    Mailbox mailbox_;
    std::array<ToolSlot, 6> toolSlots_{};
    FocusCycler* focusCycler_ = nullptr;
    RecordingJournal recordingJournal_;   // beside the settings store's file
    RecordingRecovery recordingRecovery_; // finishes what an earlier run left unfinished
    // The dive's log hears the sensor receiver and the recording thread, so
    // it goes after them.
    dive::DiveLog diveLog_;
    // The live sessions, built before the windows that show them. The
    // recording reads the video and the sensors, and goes before them; the
    // sensor receiver reports to the recording and ends before it.
    VideoSession video_;
    SensorSession sensors_;
    RecordingSession recording_{video_, sensors_, recordingJournal_};
};

} // namespace zelk
