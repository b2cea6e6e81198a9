#include "control/widgets/CMotorsControlDialog.h"

namespace zelk {

CMotorsControlDialog::CMotorsControlDialog(QWidget* owner)
    : ToolWindow(QStringLiteral("Motors Control"), 134, owner) {}

} // namespace zelk
