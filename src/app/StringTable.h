#pragma once

#include "common/AppIdentity.h"

#include <QString>

namespace zelk {

// The status bar's idle prompt.
inline const QString kIdlePrompt = QStringLiteral("Ready");

// Fly-by prompt (status bar) and tool tip of a command, from the string table.
struct CommandText {
    QString prompt;
    QString toolTip;
};
CommandText CommandTextFor(int commandId);

} // namespace zelk
