#include "video/widgets/CFiltersControlDialog.h"

namespace zelk {

CFiltersControlDialog::CFiltersControlDialog(QWidget* owner)
    : ToolWindow(QStringLiteral("Filters Control"), 137, owner) {}

} // namespace zelk
