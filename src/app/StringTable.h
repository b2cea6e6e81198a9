#pragma once

#include <QString>

namespace zelk {

// The application's name; it also names the settings store and the title.
inline const QString kAppName = QStringLiteral("ZELK Client");
// The status bar's idle prompt.
inline const QString kIdlePrompt = QStringLiteral("Ready");

// Fly-by prompt (status bar) and tool tip of a command, from the string table.
struct CommandText {
    QString prompt;
    QString toolTip;
};
CommandText CommandTextFor(int commandId);

} // namespace zelk
