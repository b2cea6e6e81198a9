/*
 * Loads a named icon from the built-in resources, at 32 and 64 pixels.
 */
#include "app/Icons.h"

namespace zelk {

QIcon ProgramIcon(const QString& name) {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(name), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/%1@2x.png").arg(name), QSize(64, 64));
    return icon;
}

} // namespace zelk
