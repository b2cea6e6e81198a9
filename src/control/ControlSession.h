#pragma once

#include "common/Mailbox.h"
#include "control/JoystickDevice.h"
#include "control/JoystickSettingsStore.h"
#include "control/JoystickState.h"
#include "control/JoystickThread.h"
#include "control/SdlJoystick.h"
#include "link/CommandThread.h"
#include "link/ControlRecord.h"

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace zelk {

// The vehicle's control, without a window: the control state (four axes, the
// buttons word and the go byte), the words each of the panel's buttons sends,
// the look of each button, the joystick thread, and the command thread it is
// lent while connected. The joystick's function buttons (mark an event,
// record, shot) ask the client, not the vehicle: each press is told once by
// JoystickFunctionPressed, connected or not, for whoever does the function.
//
// The whole state goes out as one Control command whenever the operator or
// the joystick touches it. While no command thread is lent nothing is sent,
// and neither the operator's input nor the joystick changes the state.
//
// Threads: everything here runs on the thread that owns this object (the
// window thread). The joystick thread hands each state over by a queued call
// that owns it; the command thread hands back only the results of the
// records it sent. The owner must not destroy the command thread it lent
// before lending null or destroying this session.
class ControlSession : public QObject {
    Q_OBJECT
public:
    // Starts the joystick thread, which opens its device through openJoystick.
    explicit ControlSession(JoystickOpener openJoystick = OpenSdlJoysticks,
                            QObject* parent = nullptr);
    ~ControlSession() override;

    // The command thread of the connection to send control records on, lent
    // by its owner until it calls this again with null (disconnected). The
    // control state and the looks of the buttons stay as they are.
    void SetConnection(CommandThread* commands);
    bool IsConnected() const { return commands_ != nullptr; }
    // Ends the joystick thread and waits for it; safe to call more than once.
    void StopJoystick();

    // The joystick as the joystick thread last saw it.
    const JoystickView& Joystick() const { return joystickView_; }
    // Reads the device of this id from now on (none while it is not
    // connected), and remembers the choice.
    void ChooseJoystick(const std::string& id);
    // The settings of the device being read, and changing them: they apply
    // from the joystick's next reading on, and are remembered for the device.
    JoystickSettings JoystickSettingsInUse() const;
    void SetJoystickSettings(const JoystickSettings& settings);

    // Sends the current control state; does nothing while disconnected. It
    // returns at once. Every record the operator's input makes goes out in
    // turn, however slow the server: a press and its release, each GO, each
    // step of a trackbar and each word of a chord. Only the joystick's
    // readings, a continuous stream of whole states, go out as the latest
    // state: one waiting for a slow server is replaced by the next.
    void SendControlRecord();

    // The operator's input. A bit button sends a press of its bit, then the
    // word it was pressed in; "Light" and "Light +" press "Lock drives", then
    // their chord, then let go of both; GO stops or starts the vehicle; a
    // trackbar sets its axis once its movement ends.
    void ClickBitButton(int bit);
    void ClickLight();
    void ClickLightPlus();
    void ClickGo();
    void EndTrack(std::size_t axis, int value);

    const ControlRecord& Record() const { return record_; }
    // Bit n is set while the button of bit n looks pressed: a latched button
    // ("Lock drives", "Jump/Tilt", "Autodepth", "Autocourse", "Slow") keeps
    // the look a click or the joystick's release left it; any other follows
    // the joystick and springs back when clicked. GO looks pressed while the
    // go byte stops the vehicle; "Light" and "Light +" never look pressed.
    std::uint16_t ButtonLooks() const { return looks_; }

    // Hears every record as it is handed to the command thread, with its
    // queueing: what a slow server may drop, and what it must get.
    using PostObserver =
        std::function<void(const ControlRecord& record, CommandThread::Queueing queueing)>;
    void ObservePosts(PostObserver observer) { observePost_ = std::move(observer); }

signals:
    // The control state or a button's look changed.
    void StateChanged();
    // A command thread was lent (true) or taken back (false).
    void ConnectionChanged(bool connected);
    // The joystick stopped answering; message says so for the status bar.
    void JoystickLost(const QString& message);
    // A joystick reading has come in (after a loss: it answers again).
    void JoystickAnswering();
    // What Joystick() returns changed.
    void JoystickViewChanged();
    // The server refused a control record or the exchange failed, while the
    // connection was still lent.
    void ControlFailed();
    // A joystick button chosen for function went down (once a press).
    void JoystickFunctionPressed(zelk::JoystickFunction function);

private:
    void OnJoystickState(const JoystickState& state);
    // Sends one record for each buttons word in turn; the buttons word ends
    // as the last one.
    void SendButtonWords(std::initializer_list<std::uint16_t> words);
    // "Lock drives" pressed, then with chord, then both let go.
    void SendChord(std::uint16_t chord);
    void Send(CommandThread::Queueing queueing);
    void OnControlResult(int result);

    CommandThread* commands_ = nullptr;
    ControlRecord record_;
    std::uint16_t looks_ = 0;
    PostObserver observePost_;
    JoystickView joystickView_;
    Mailbox mailbox_; // the joystick thread's news; outlives it
    // Last: its callbacks post to this object, so it stops first.
    JoystickThread joystick_;
};

} // namespace zelk
