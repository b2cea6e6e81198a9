#include "sensors/widgets/CSensorsDialog.h"

namespace zelk {

CSensorsDialog::CSensorsDialog(QWidget* owner)
    : ToolWindow(QStringLiteral("Sensors"), 133, owner) {}

} // namespace zelk
