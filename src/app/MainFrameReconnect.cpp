// The main frame's part of the links that come back by themselves: the
// switch in the Tools menu and what the status bar says when a link is back.
#include "app/MainFrame.h"

#include "app/CommandIds.h"
#include "link/LinkRedial.h"

#include <QAction>
#include <QStatusBar>

#include <algorithm>
#include <cmath>

namespace zelk {
namespace {

// Long enough to be read between two looks at the picture.
constexpr int kBackMessageMs = 10000;

// Whole seconds, at least one: the shortest gap is half a second.
QString GapSeconds(std::chrono::milliseconds gap) {
    return QString::number(std::max<long long>(1, std::llround(gap.count() / 1000.0)));
}

} // namespace

void MainFrame::CreateReconnect() {
    QAction* toggle =
        AddAction(cmd::kReconnectLinks, tr("Reconnect the picture and the readings by themselves"));
    toggle->setCheckable(true);
    const bool on = settings::kReconnectLinks.ReadBool();
    toggle->setChecked(on);
    video_.SetReconnect(on);
    sensors_.SetReconnect(on);
    connect(toggle, &QAction::toggled, this, [this](bool checked) {
        settings::kReconnectLinks.WriteBool(checked);
        video_.SetReconnect(checked);
        sensors_.SetReconnect(checked);
    });
    // A short word, no box: the operator is flying.
    connect(&video_, &VideoSession::LinkBack, this, [this](std::chrono::milliseconds gap) {
        statusBar()->showMessage(QStringLiteral("Video back after %1 s").arg(GapSeconds(gap)),
                                 kBackMessageMs);
    });
    connect(&sensors_, &SensorSession::ReadingsBack, this, [this](std::chrono::milliseconds gap) {
        statusBar()->showMessage(QStringLiteral("Readings back after %1 s").arg(GapSeconds(gap)),
                                 kBackMessageMs);
    });
}

} // namespace zelk
