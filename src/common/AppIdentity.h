#pragma once

#include <QString>

namespace zelk {

// Who the program is: the name in its titles and message boxes, and the
// organisation and name under which its settings are kept.
inline const QString kAppName = QStringLiteral("ZELK Client");
inline const QString kOrganisationName = QStringLiteral("Orvane");

// The version of this build, the project's own ("1.1"), shown by the about
// box and by --version.
QString AppVersion();

} // namespace zelk
