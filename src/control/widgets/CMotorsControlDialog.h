#pragma once

#include "common/widgets/ToolWindow.h"
#include "control/ControlSession.h"

#include <array>
#include <cstddef>
#include <cstdint>

class QAbstractButton;

namespace zelk {

class Trackbar;

// Tool window 134: shows the control session (the trackbars its axes, the
// buttons their looks) and hands it the operator's clicks and trackbar
// movements. Its controls are enabled exactly while the session holds a
// connection. It owns no thread: the session drives the vehicle with the
// panel hidden too.
class CMotorsControlDialog : public ToolWindow {
    Q_OBJECT
public:
    // Control IDs; each widget's object name is its kind and ID ("button1033",
    // "trackbar1013").
    static constexpr int kFirstBitButton = 1017; // bit n of the buttons word is button 1017 + n
    static constexpr int kGoButton = 1033;
    static constexpr int kLightButton = 1034;
    static constexpr int kLightPlusButton = 1035;

    // The panel calls session only from the operator's input and the
    // session's own signals, never from its destructor: its owner may
    // destroy the session first (the main frame's members go before its
    // child windows).
    CMotorsControlDialog(QWidget* owner, ControlSession& session);

private:
    void CreateControls();
    void OnButtonClicked(int id);
    void ShowEnabled(bool connected);
    // Moves a trackbar only where the session's axis moved, so that one the
    // operator is dragging stays under the mouse; sets every button's look.
    void ShowState();
    void OnControlFailed();
    QAbstractButton* Button(int id) const;

    ControlSession& session_;
    bool warningOpen_ = false;               // a "Control command error." box is open
    std::array<std::int8_t, 4> shownAxes_{}; // the session's axes as the trackbars last took them
    std::array<Trackbar*, 4> trackbars_{};   // by axis
    std::array<QAbstractButton*, 19> buttons_{}; // by ID - kFirstBitButton
};

} // namespace zelk
