#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zelk {

class CommandThread;

// Dialog 135, "Change Password": the old password and the new one twice.
// OK checks the entries and asks the server to make the change; the dialog
// stays open, and answering, while the server decides, and closes only when
// it accepted. On a refusal the entries stay for another try. While the
// server decides the dialog cannot be left (Cancel, Escape, the close box),
// so the operator always learns whether the password changed; the command's
// own time limit bounds the wait.
class CChangePasswordDialog : public QDialog {
    Q_OBJECT
public:
    // commands carries the connection's commands; it must outlive the dialog.
    CChangePasswordDialog(QWidget* parent, CommandThread* commands);

    // The longest entry the dialog takes, in characters.
    static constexpr int kMaxLength = 100;

    // Closes the dialog unless the server is deciding.
    void reject() override;

private:
    void OnOk();
    // OK and Cancel wait for the server's answer.
    void SetWaiting(bool waiting);
    void OnChangeAnswered(int result);
    // The first entry longer than kMaxLength, or null.
    QLineEdit* OverlongEntry() const;

    CommandThread* commands_;
    QLineEdit* oldPassword_ = nullptr;
    QLineEdit* newPassword_ = nullptr;
    QLineEdit* repeatPassword_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool waiting_ = false;
};

} // namespace zelk
