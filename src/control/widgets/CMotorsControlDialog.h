#pragma once

#include "common/widgets/ToolWindow.h"
#include "control/JoystickDevice.h"
#include "control/JoystickState.h"
#include "control/SdlJoystick.h"
#include "link/CommandThread.h"
#include "link/ControlRecord.h"

#include <array>
#include <initializer_list>
#include <memory>

class QAbstractButton;

namespace zelk {

class JoystickThread;
class Trackbar;

// Tool window 134: drives the vehicle from trackbars, buttons and the joystick.
//
// The panel owns the vehicle's control state (four axes, the buttons word and
// the go byte) and sends the whole of it as one Control command whenever the
// operator or the joystick touches it. Nothing is sent while it holds no
// connection. Everything here runs on the GUI thread; the joystick thread
// reaches the panel only through queued calls that carry a state each, and
// the command thread only through the results of the records it sent.
class CMotorsControlDialog : public ToolWindow {
    Q_OBJECT
public:
    // Control IDs; each widget's object name is its kind and ID ("button1033",
    // "trackbar1013").
    static constexpr int kFirstBitButton = 1017; // bit n of the buttons word is button 1017 + n
    static constexpr int kGoButton = 1033;
    static constexpr int kLightButton = 1034;
    static constexpr int kLightPlusButton = 1035;

    // Starts the joystick thread, which opens its device through openJoystick.
    explicit CMotorsControlDialog(QWidget* owner, JoystickOpener openJoystick = OpenSdlJoystick);
    ~CMotorsControlDialog() override;

    // The command thread of the connection to send control records on, lent
    // by its owner until it calls this again with null (disconnected). The
    // controls are enabled exactly while there is one; the control state and
    // the looks of the buttons stay as they are.
    void SetConnection(CommandThread* commands);
    // Sends the current control state; does nothing while disconnected. It
    // returns at once: while the server is slow, a newer state takes the place
    // of one that has not gone out yet.
    void SendControlRecord();
    // Ends the joystick thread; called when the main frame closes.
    void StopJoystick();

signals:
    // The joystick stopped answering; message says so for the status bar.
    void JoystickLost(const QString& message);
    // A joystick reading has come in (after a loss: it answers again).
    void JoystickAnswering();

private:
    void CreateControls();
    void OnTrackbarEndTrack(std::size_t axis);
    void OnButtonClicked(int id);
    void OnJoystickState(std::unique_ptr<JoystickState> state);
    // Sends one record for each buttons word in turn; the buttons word ends
    // as the last one.
    void SendButtonWords(std::initializer_list<std::uint16_t> words);
    void Send(CommandThread::Queueing queueing);
    void OnControlResult(int result);
    QAbstractButton* Button(int id) const;

    CommandThread* commands_ = nullptr;
    bool warningOpen_ = false;                   // a "Control command error." box is open
    ControlRecord state_;                        // axes, buttons and go as last set on the panel
    std::array<Trackbar*, 4> trackbars_{};       // by axis
    std::array<QAbstractButton*, 19> buttons_{}; // by ID - kFirstBitButton
    std::unique_ptr<JoystickThread> joystick_;
};

} // namespace zelk
