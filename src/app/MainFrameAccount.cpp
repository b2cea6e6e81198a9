// The main frame's Tools and Help commands: the password, the help pages, the
// maker's web site and the about box.
#include "app/MainFrame.h"

#include "account/InfoLinks.h"
#include "account/widgets/CAboutDialog.h"
#include "account/widgets/CChangePasswordDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>

namespace zelk {

void MainFrame::OnChangePassword() {
    if (!connected_ || disconnecting_)
        return;
    // Modal: while it is open the frame can neither disconnect nor close,
    // so the command thread outlives it.
    CChangePasswordDialog dialog(this, commands_.get());
    dialog.exec();
}

void MainFrame::OnHelp() {
    const QString path = HelpFilePath(QCoreApplication::applicationFilePath());
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void MainFrame::OnWebSite() {
    QDesktopServices::openUrl(WebSiteUrl());
}

void MainFrame::OnAbout() {
    CAboutDialog dialog(this);
    dialog.exec();
}

} // namespace zelk
