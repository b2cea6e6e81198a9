#include "app/ClientApp.h"

#include "app/CloseSignals.h"
#include "app/MainFrame.h"
#include "app/StringTable.h"
#include "common/AppIdentity.h"
#include "common/SettingsStore.h"
#include "recording/MediaLog.h"

#include <QMessageBox>

#include <csignal>

namespace zelk {
namespace {

void ShowStartupFailure(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kAppName, text, QMessageBox::Ok);
    box.exec();
}

// A peer that closes its end must give a failed send, not end the process;
// so must a write past the largest file the process may write (a limit the
// recorder keeps below, but a settings or side file may meet), which would
// otherwise end a running recording without its index.
bool IgnoreWriteSignals() {
    return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR && std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
}

} // namespace

CClientApp::CClientApp(int& argc, char** argv) : QApplication(argc, argv) {
    SetIdentity();
}

void CClientApp::SetIdentity() {
    setApplicationName(kAppName);
    setOrganizationName(kOrganisationName);
    setApplicationVersion(AppVersion());
}

CClientApp::~CClientApp() = default;

bool CClientApp::InitInstance(const QString& recording) {
    if (!IgnoreWriteSignals()) {
        ShowStartupFailure(QStringLiteral("Windows sockets initialization failed."));
        return false;
    }
    SetRegistryKey(kOrganisationName);
    ShowOnlyMediaWarnings();
    mainFrame_ = std::make_unique<MainFrame>();
    mainFrame_->show();
    closeSignals_ = std::make_unique<CloseSignals>([this] { CloseLikeExit(*mainFrame_); });
    if (!recording.isEmpty())
        mainFrame_->OpenRecording(recording);
    return true;
}

} // namespace zelk
