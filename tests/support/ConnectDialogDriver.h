#pragma once

#include "common/widgets/ObjectNames.h"
#include "link/widgets/CConnectDialog.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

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

// Triggers connect (the main window's "&Connect...") and drives the modal
// dialog it opens: a Remote Helm attempt at the address with the password,
// the dialog given up after kBound if the attempt has not closed it.
inline void ConnectThroughDialog(QAction& connect, const QString& address,
                                 const QString& password) {
    QTimer::singleShot(0, [address, password] {
        auto* dialog = qobject_cast<CConnectDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        FillRemote(*dialog, address, password);
        ConnectButton(*dialog)->click();
        QTimer::singleShot(kBound, dialog, &QDialog::reject);
    });
    connect.trigger();
}

} // namespace zelk::test
