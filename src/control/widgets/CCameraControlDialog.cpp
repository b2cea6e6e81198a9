/*
 * Passes the camera window's title, number and owner to ToolWindow.
 */
#include "control/widgets/CCameraControlDialog.h"

namespace zelk {

CCameraControlDialog::CCameraControlDialog(QWidget* owner)
    : ToolWindow(QStringLiteral("Camera Control"), 132, owner) {}

} // namespace zelk
