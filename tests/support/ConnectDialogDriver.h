#pragma once

#include "common/widgets/ObjectNames.h"
#include "link/widgets/CConnectDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>

namespace zelk::test {

// Fills the connect dialog for a Remote "Digital Helm" attempt at the
// address, with the password, as an operator would.
inline void FillRemote(CConnectDialog& dialog, const QString& address, const QString& password) {
    dialog.findChild<QRadioButton*>(ControlName(1038))->click();
    dialog.findChild<QRadioButton*>(ControlName(1040))->click();
    dialog.findChild<QLineEdit*>(ControlName(1004))->setText(address);
    dialog.findChild<QLineEdit*>(ControlName(1001))->setText(password);
}

inline QPushButton* ConnectButton(CConnectDialog& dialog) {
    return dialog.findChild<QPushButton*>(ControlName(1));
}

} // namespace zelk::test
