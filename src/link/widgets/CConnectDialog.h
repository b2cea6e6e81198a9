#pragma once

#include "link/ConnectWorker.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace zelk {

class ConnectSession;

// Dialog 130, "Connecting": the operator picks the device kind and how it is
// reached, enters the machine ID or IP and the password, and follows the
// attempt in the progress box. Ends with OK once logged in. The attempt
// runs in the session, which outlives the dialog (one dialog at a time uses
// it); the dialog gives up the session's attempt when it goes.
class CConnectDialog : public QDialog {
    Q_OBJECT
public:
    // Tests use other ports and short discovery waits.
    CConnectDialog(QWidget* parent, ConnectSession& session, DiscoveryOptions discovery = {});
    ~CConnectDialog() override;

    // Appends one line to the progress box and scrolls to it.
    void AppendProgress(const QString& text);

    // Valid once the dialog ended with OK.
    const LoginResult& Result() const { return result_; }
    bool DeviceKindZelk() const { return deviceKind_; }

    // The progress box's text, for tests.
    QString ProgressText() const;

    // Cancel, Escape and the close box: abandons a running attempt at once.
    void reject() override;

protected:
    // The arrow keys among the choices, which are no tab stops (KeyTarget).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void LoadEntries();
    void SetRemote(bool remote);
    void OnConnect();
    void OnLoginDone(LoginResult result);
    void OnAttemptEnded();
    // Where an arrow key pressed in from leads: Up from an entry to the
    // chosen way of reaching the machine, Up again to the chosen device
    // kind, Down back the same way; Left and Right choose the other button
    // of a group. Null where the key keeps its usual meaning.
    QWidget* KeyTarget(QObject* from, int key);

    ConnectSession& session_;
    DiscoveryOptions discovery_;
    bool deviceKind_ = false;
    bool remote_ = false;
    LoginResult result_;

    QRadioButton* zelk_ = nullptr;
    QRadioButton* helm_ = nullptr;
    QRadioButton* local_ = nullptr;
    QRadioButton* remoteButton_ = nullptr;
    QLineEdit* machineIp_ = nullptr;
    QLineEdit* machineId_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPlainTextEdit* progress_ = nullptr;
};

} // namespace zelk
