// The main frame's part of the connection sequence: after the connect dialog
// and at disconnection.
#include "app/MainFrame.h"

#include "app/StringTable.h"
#include "common/widgets/Warning.h"
#include "link/CommandThread.h"
#include "link/ConnectEntries.h"
#include "link/widgets/CConnectDialog.h"
#include "replay/ReplaySession.h"
#include "video/VideoSettings.h"
#include "video/widgets/CCameraControlDialog.h"

namespace zelk {

void MainFrame::SetDiscoveryOptions(DiscoveryOptions options) {
    discovery_ = std::move(options);
    video_.SetEndpoints(discovery_.endpoints);
    sensors_.SetEndpoints(discovery_.endpoints);
}

void MainFrame::OnConnect() {
    if (connected_) // also while disconnecting
        return;
    // The picture and the instruments are the vehicle's from now on.
    replay_->Close();
    CConnectDialog dialog(this, connecting_, discovery_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const LoginResult& login = dialog.Result();
    SetConnected(login.connection, dialog.DeviceKindZelk());
    control_.SetConnection(commands_.get());
    video_.OpenVideoLink(login.connectionId, login.serverAddress, settings::kVideoMode.Read());
    sensors_.Start(login.serverAddress, login.connectionId);
    BeginDiveLog(login.serverAddress);
    setWindowTitle(ConnectedTitle(deviceKind_, login.serverAddress));
}

void MainFrame::OnDisconnect() {
    if (!connected_ || disconnecting_)
        return;
    cameraPanel_->UpdateControls(false);
    control_.SetConnection(nullptr);
    StopSensors();
    video_.StopVideo(true);
    EndDiveLog();
    // Control records still queued go out first; the power-off waits its turn.
    disconnecting_ = true;
    UpdateConnectionState();
    commands_->Post(std::make_unique<DeviceCommand>(CommandCode::PowerOff), this,
                    [this](int result) { OnPowerOffAnswered(result); });
}

void MainFrame::OnPowerOffAnswered(int result) {
    if (result != 0)
        ShowWarning(this, kAppName, QStringLiteral("PowerOff command error."));
    SetDisconnected();
}

} // namespace zelk
