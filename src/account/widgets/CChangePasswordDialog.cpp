/*
 * Lays out the password dialog and carries one change at a time from the entries to the server and
 * back. OnOk checks the lengths, then the repeat, and posts the command; its result comes back
 * through a callback to OnChangeAnswered, which closes the dialog or lets the operator try again.
 * Between the two, waiting_ holds the dialog open: SetWaiting turns off the buttons and reject()
 * does nothing.
 */
#include "account/widgets/CChangePasswordDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/widgets/DialogUnits.h"
#include "common/widgets/Warning.h"
#include "link/CommandThread.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zelk {
namespace {

const QString kCaption = QStringLiteral("Change password");

// The parent owns the entry and deletes it, so the dialog needs no cleanup of its own.
QLineEdit* MakePasswordEntry(QWidget* parent, int id) {
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(ControlName(id));
    entry->setEchoMode(QLineEdit::Password);
    return entry;
}

} // namespace

CChangePasswordDialog::CChangePasswordDialog(QWidget* parent, CommandThread* commands)
    : QDialog(parent), commands_(commands) {
    setObjectName(DialogName(135));
    setWindowTitle(QStringLiteral("Change Password"));
    const DialogUnits du(this);
    setFixedSize(du.X(147), du.Y(92));

    auto* oldLabel = new QLabel(QStringLiteral("Old password: "), this);
    auto* newLabel = new QLabel(QStringLiteral("New password: "), this);
    auto* repeatLabel = new QLabel(QStringLiteral("New password: "), this);
    du.Place(oldLabel, 7, 10, 51, 8);
    du.Place(newLabel, 7, 30, 54, 8);
    du.Place(repeatLabel, 7, 50, 54, 8);
    oldPassword_ = MakePasswordEntry(this, 1005);
    newPassword_ = MakePasswordEntry(this, 1006);
    repeatPassword_ = MakePasswordEntry(this, 1008);
    // Each label names its entry to a screen reader; the two new ones apart.
    oldLabel->setBuddy(oldPassword_);
    newLabel->setBuddy(newPassword_);
    repeatLabel->setBuddy(repeatPassword_);
    repeatPassword_->setAccessibleName(QStringLiteral("New password, again"));
    // The first two entries take any length and are checked at OK, so that
    // an over-long paste is reported rather than silently cut.
    repeatPassword_->setMaxLength(kMaxLength);
    du.Place(oldPassword_, 64, 7, 76, 14);
    du.Place(newPassword_, 64, 27, 76, 14);
    du.Place(repeatPassword_, 64, 47, 76, 14);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(ControlName(1));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(ControlName(2));
    du.Place(ok_, 18, 71, 50, 14);
    du.Place(cancel_, 76, 71, 50, 14);

    connect(ok_, &QPushButton::clicked, this, &CChangePasswordDialog::OnOk);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// QDialog sends Escape and the close box here as well as Cancel, so this one test covers every way
// out but accept().
void CChangePasswordDialog::reject() {
    if (!waiting_)
        QDialog::reject();
}

// With OK disabled, neither a click nor Enter can post a second command.
void CChangePasswordDialog::SetWaiting(bool waiting) {
    waiting_ = waiting;
    ok_->setEnabled(!waiting);
    cancel_->setEnabled(!waiting);
}

// An entry of 100 characters passes, one of 101 is returned.
QLineEdit* CChangePasswordDialog::OverlongEntry() const {
    for (QLineEdit* entry : {oldPassword_, newPassword_, repeatPassword_}) {
        if (entry->text().size() > kMaxLength)
            return entry;
    }
    return nullptr;
}

// Length is checked before equality because the repeat entry cuts its text at 100: a 120-character
// password pasted into both would otherwise be reported as a wrong repeat.
void CChangePasswordDialog::OnOk() {
    if (QLineEdit* overlong = OverlongEntry()) {
        ShowWarning(this, kCaption,
                    QStringLiteral("Please enter no more than %1 characters.").arg(kMaxLength));
        overlong->setFocus();
        overlong->selectAll();
        return;
    }
    if (newPassword_->text() != repeatPassword_->text()) {
        ShowWarning(this, kCaption, QStringLiteral("Invalid password repeat"));
        return;
    }
    // One change at a time, and its answer always heard.
    SetWaiting(true);
    commands_->Post(std::make_unique<StringPairCommand>(CommandCode::ChangePassword,
                                                        oldPassword_->text(), newPassword_->text()),
                    this, [this](int result) { OnChangeAnswered(result); });
}

// Only 0 means the change was made. The buttons come back before the warning shows, so after a
// refusal the dialog is ready for another try.
void CChangePasswordDialog::OnChangeAnswered(int result) {
    SetWaiting(false);
    if (result != 0) {
        ShowWarning(this, kCaption, QStringLiteral("Password changing failed"));
        return;
    }
    accept();
}

} // namespace zelk
