#include "control/ControlSession.h"

namespace zelk {

namespace {

// Bits of the buttons whose look stays as a click left it: "Lock drives",
// "Jump/Tilt", "Autodepth", "Autocourse" and "Slow". The server sees only a
// press and release of their bit; the look is all the client keeps of the
// toggle.
constexpr std::uint16_t kLatchedBits = 0x0A0E;

} // namespace

ControlSession::ControlSession(JoystickOpener openJoystick, QObject* parent)
    : QObject(parent),
      joystick_(
          std::move(openJoystick),
          // Each state travels inside the posted work that owns it: work
          // dropped because the session is gone frees it.
          [this](std::unique_ptr<JoystickState> state) {
              mailbox_.Post([this, state = std::move(state)] { OnJoystickState(*state); });
          },
          [this] {
              mailbox_.Post([this] {
                  emit JoystickLost(
                      tr("Joystick lost: its axes were centred and its buttons released."));
              });
          }) {
    joystick_.ObserveView([this](std::unique_ptr<JoystickView> view) {
        mailbox_.Post([this, view = std::move(view)] {
            joystickView_ = *view;
            emit JoystickViewChanged();
        });
    });
    joystick_.ObserveFunctions([this](JoystickFunction function) {
        mailbox_.Post([this, function] { emit JoystickFunctionPressed(function); });
    });
    joystick_.LoadSettingsWith(LoadJoystickSettings);
    joystick_.Choose(ChosenJoystick());
    joystick_.Start();
}

ControlSession::~ControlSession() {
    StopJoystick();
}

void ControlSession::SetConnection(CommandThread* commands) {
    commands_ = commands;
    emit ConnectionChanged(commands_ != nullptr);
}

void ControlSession::StopJoystick() {
    joystick_.Stop();
}

void ControlSession::ChooseJoystick(const std::string& id) {
    SaveChosenJoystick(id);
    joystick_.Choose(id);
}

JoystickSettings ControlSession::JoystickSettingsInUse() const {
    return LoadJoystickSettings(joystickView_.device, joystickView_.hasSlider);
}

void ControlSession::SetJoystickSettings(const JoystickSettings& settings) {
    const std::string& id = joystickView_.device.id;
    if (id.empty())
        return;
    SaveJoystickSettings(id, settings);
    joystick_.SetSettings(id, settings);
}

void ControlSession::SendControlRecord() {
    Send(CommandThread::Queueing::InTurn);
}

void ControlSession::Send(CommandThread::Queueing queueing) {
    if (!commands_)
        return;
    if (observePost_)
        observePost_(record_, queueing);
    commands_->Post(
        std::make_unique<ControlCommand>(record_), this,
        [this](int result) { OnControlResult(result); }, queueing);
}

void ControlSession::OnControlResult(int result) {
    // A result that comes back after the session let go of the connection
    // belongs to a link being closed: the disconnection has its own message.
    if (result != 0 && commands_)
        emit ControlFailed();
}

void ControlSession::ClickBitButton(int bit) {
    if (!commands_)
        return;
    const auto mask = static_cast<std::uint16_t>(1u << bit);
    if (kLatchedBits & mask)
        looks_ ^= mask;
    else
        looks_ &= static_cast<std::uint16_t>(~mask); // springs back like a plain push button
    const std::uint16_t old = record_.buttons;
    SendButtonWords({static_cast<std::uint16_t>(old | mask), old});
    emit StateChanged();
}

void ControlSession::ClickLight() {
    SendChord(ControlButtons::kLightChord);
}

void ControlSession::ClickLightPlus() {
    SendChord(ControlButtons::kBrighterChord);
}

void ControlSession::SendChord(std::uint16_t chord) {
    if (!commands_)
        return;
    const std::uint16_t old = record_.buttons;
    SendButtonWords({static_cast<std::uint16_t>(old | ControlButtons::kLockDrives),
                     static_cast<std::uint16_t>(old | chord), old});
}

void ControlSession::ClickGo() {
    if (!commands_)
        return;
    record_.go = record_.go ? 0 : 1;
    SendControlRecord();
    emit StateChanged();
}

void ControlSession::EndTrack(std::size_t axis, int value) {
    if (!commands_)
        return;
    record_.axes[axis] = static_cast<std::int8_t>(value);
    SendControlRecord();
    emit StateChanged();
}

void ControlSession::SendButtonWords(std::initializer_list<std::uint16_t> words) {
    for (std::uint16_t word : words) {
        record_.buttons = word;
        SendControlRecord();
    }
}

void ControlSession::OnJoystickState(const JoystickState& state) {
    emit JoystickAnswering();
    // While disconnected the session neither follows nor forwards the joystick.
    if (!commands_)
        return;
    // A latched button toggles its look when the joystick lets go of it; any
    // other looks as the joystick holds it.
    const auto released = static_cast<std::uint16_t>(record_.buttons & ~state.buttons);
    if (state.buttons != record_.buttons)
        looks_ = static_cast<std::uint16_t>(((looks_ ^ released) & kLatchedBits) |
                                            (state.buttons & ~kLatchedBits));
    record_.axes = state.axes;
    record_.buttons = state.buttons;
    // A reading is the stick's whole state: a slow server gets the newest.
    Send(CommandThread::Queueing::LatestState);
    emit StateChanged();
}

} // namespace zelk
