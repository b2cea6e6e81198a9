#pragma once

#include <QString>

namespace zelk {

// Every dialog and every control of a dialog is named after its resource
// number, the same way in every window, so that tests and tools find it by
// that number alone.
inline QString DialogName(int id) {
    return QStringLiteral("dialog%1").arg(id);
}
inline QString ControlName(int id) {
    return QStringLiteral("control%1").arg(id);
}

} // namespace zelk
