#pragma once

#include <QString>

namespace zelk {

// Every control of a dialog is named after its resource number, the same way
// in every window, so that tests and tools find it by that number alone.
inline QString ControlName(int id) {
    return QStringLiteral("control%1").arg(id);
}

} // namespace zelk
