#pragma once

#include "app/ToolWindow.h"
#include "link/Connection.h"

namespace zelk {

// Tool window 134: drives the vehicle from trackbars, buttons and the joystick.
class CMotorsControlDialog : public ToolWindow {
    Q_OBJECT
public:
    explicit CMotorsControlDialog(QWidget* owner);

    // The command connection to send control records on; null when disconnected.
    void SetConnection(CommandConnection connection) { connection_ = std::move(connection); }
    // Ends the joystick thread; called when the main frame closes.
    void StopJoystick() {}

private:
    CommandConnection connection_;
};

} // namespace zelk
