#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zelk {

// The caption of the boxes about the picture: its snapshots, recordings and
// showing.
inline constexpr char kPlayerCaption[] = "Player";

// Shows a modal warning with an OK button, owned by the window that acted.
// Call on the window thread only; workers hand their messages over first.
void ShowWarning(QWidget* owner, const QString& caption, const QString& text);

// Tests replace the box with a recorder so that nothing waits for a click.
using WarningSink =
    std::function<void(QWidget* owner, const QString& caption, const QString& text)>;
void SetWarningSink(WarningSink sink);

} // namespace zelk
