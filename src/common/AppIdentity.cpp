/*
 * Returns the version text from ZELK_VERSION, which must expand to a string literal.
 */
#include "common/AppIdentity.h"

namespace zelk {

QString AppVersion() {
    return QStringLiteral(ZELK_VERSION);
}

} // namespace zelk
