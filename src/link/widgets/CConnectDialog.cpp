#include "link/widgets/CConnectDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/widgets/DialogUnits.h"
#include "common/widgets/Warning.h"
#include "link/ConnectEntries.h"
#include "link/ConnectSession.h"
#include "link/ConnectSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

namespace zelk {
namespace {

const QString kCaption = QStringLiteral("Connecting");
constexpr int kMaxPasswordLength = 100;

// The object name comes from the numeric id, and the parent owns the control. QPlainTextEdit has
// no setText, so the call has to be dropped at compile time; a text passed for either kind of edit
// box is ignored.
template <typename Control> Control* Make(QWidget* parent, int id, const QString& text = {}) {
    auto* control = new Control(parent);
    control->setObjectName(ControlName(id));
    if constexpr (!std::is_same_v<Control, QLineEdit> && !std::is_same_v<Control, QPlainTextEdit>)
        control->setText(text);
    return control;
}

} // namespace

CConnectDialog::CConnectDialog(QWidget* parent, ConnectSession& session, DiscoveryOptions discovery)
    : QDialog(parent), session_(session), discovery_(std::move(discovery)) {
    setObjectName(DialogName(130));
    setWindowTitle(kCaption);
    setModal(true);
    BuildControls();
    LoadEntries();
}

CConnectDialog::~CConnectDialog() {
    // Nothing of an attempt still under way may reach a dialog that is gone.
    session_.Cancel();
}

void CConnectDialog::BuildControls() {
    const DialogUnits du(this);
    setFixedSize(du.X(139), du.Y(177));

    zelk_ = Make<QRadioButton>(this, 1037, QStringLiteral("Digital ZELK"));
    helm_ = Make<QRadioButton>(this, 1038, QStringLiteral("Digital Helm"));
    local_ = Make<QRadioButton>(this, 1039, QStringLiteral("Local"));
    remoteButton_ = Make<QRadioButton>(this, 1040, QStringLiteral("Remote"));
    du.Place(zelk_, 7, 7, 58, 10);
    du.Place(helm_, 70, 7, 62, 10);
    du.Place(local_, 7, 22, 33, 10);
    du.Place(remoteButton_, 70, 22, 41, 10);
    auto* kinds = new QButtonGroup(this);
    kinds->addButton(zelk_);
    kinds->addButton(helm_);
    auto* modes = new QButtonGroup(this);
    modes->addButton(local_);
    modes->addButton(remoteButton_);
    for (QRadioButton* radio : {zelk_, helm_, local_, remoteButton_}) {
        radio->setFocusPolicy(Qt::ClickFocus); // no tab stops, but reached by the arrow keys
        radio->installEventFilter(this);
    }

    auto* ipLabel = new QLabel(QStringLiteral("Machine IP:"), this);
    auto* idLabel = new QLabel(QStringLiteral("Machine ID:"), this);
    auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
    du.Place(ipLabel, 7, 40, 42, 8);
    du.Place(idLabel, 7, 60, 42, 8);
    du.Place(passwordLabel, 7, 81, 43, 8);
    machineIp_ = Make<QLineEdit>(this, 1004);
    machineId_ = Make<QLineEdit>(this, 1000);
    password_ = Make<QLineEdit>(this, 1001);
    // The labels name the entries to a screen reader.
    machineIp_->installEventFilter(this);
    machineId_->installEventFilter(this);
    ipLabel->setBuddy(machineIp_);
    idLabel->setBuddy(machineId_);
    passwordLabel->setBuddy(password_);
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kMaxPasswordLength);
    du.Place(machineIp_, 53, 37, 79, 14);
    du.Place(machineId_, 53, 57, 79, 14);
    du.Place(password_, 53, 78, 79, 14);

    savePassword_ = Make<QCheckBox>(this, 1003, QStringLiteral("Save the password"));
    du.Place(savePassword_, 6, 98, 78, 10);
    connectButton_ = Make<QPushButton>(this, 1, QStringLiteral("Connect"));
    cancelButton_ = Make<QPushButton>(this, 2, QStringLiteral("Cancel"));
    connectButton_->setDefault(true);
    du.Place(connectButton_, 6, 116, 59, 14);
    du.Place(cancelButton_, 73, 116, 59, 14);

    progress_ = Make<QPlainTextEdit>(this, 1002);
    progress_->setReadOnly(true);
    progress_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    progress_->setAccessibleName(QStringLiteral("Progress"));
    du.Place(progress_, 7, 134, 125, 36);

    QWidget::setTabOrder(machineIp_, machineId_);
    QWidget::setTabOrder(machineId_, password_);
    QWidget::setTabOrder(password_, savePassword_);
    QWidget::setTabOrder(savePassword_, connectButton_);
    QWidget::setTabOrder(connectButton_, cancelButton_);
    QWidget::setTabOrder(cancelButton_, progress_);

    connect(zelk_, &QRadioButton::clicked, this, [this] { deviceKind_ = true; });
    connect(helm_, &QRadioButton::clicked, this, [this] { deviceKind_ = false; });
    connect(local_, &QRadioButton::clicked, this, [this] { SetRemote(false); });
    connect(remoteButton_, &QRadioButton::clicked, this, [this] { SetRemote(true); });
    connect(connectButton_, &QPushButton::clicked, this, &CConnectDialog::OnConnect);
    connect(cancelButton_, &QPushButton::clicked, this, &CConnectDialog::reject);
}

void CConnectDialog::LoadEntries() {
    deviceKind_ = settings::kConnection.ReadBool();
    (deviceKind_ ? zelk_ : helm_)->setChecked(true);
    SetRemote(settings::kRemote.ReadBool());
    (remote_ ? remoteButton_ : local_)->setChecked(true);
    machineIp_->setText(settings::kMachineIp.Read());
    machineId_->setText(settings::kMachineId.Read());
    const SavedPassword saved = LoadSavedPassword();
    password_->setText(saved.password);
    // Nothing records the box itself: it shows whether a password is saved.
    savePassword_->setChecked(!saved.password.isEmpty());
    if (!saved.notice.isEmpty()) {
        // Told once the dialog is up, over it.
        QMetaObject::invokeMethod(
            this, [this, notice = saved.notice] { ShowWarning(this, kCaption, notice); },
            Qt::QueuedConnection);
    }
}

// The entry that does not apply is disabled but keeps its text, so switching back and forth loses
// nothing and OnConnect can store both.
void CConnectDialog::SetRemote(bool remote) {
    remote_ = remote;
    machineIp_->setEnabled(remote);
    machineId_->setEnabled(!remote);
}

bool CConnectDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (QWidget* target = KeyTarget(watched, static_cast<QKeyEvent*>(event)->key())) {
            target->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QWidget* CConnectDialog::KeyTarget(QObject* from, int key) {
    const bool inKinds = from == zelk_ || from == helm_;
    const bool inModes = from == local_ || from == remoteButton_;
    QRadioButton* kind = deviceKind_ ? zelk_ : helm_;
    QRadioButton* mode = remote_ ? remoteButton_ : local_;
    switch (key) {
    case Qt::Key_Up:
        return inModes ? kind : (from == machineIp_ || from == machineId_) ? mode : nullptr;
    case Qt::Key_Down:
        if (inKinds)
            return mode;
        return inModes ? (remote_ ? machineIp_ : machineId_) : nullptr;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!inKinds && !inModes)
            return nullptr;
        QRadioButton* other =
            inKinds ? (kind == zelk_ ? helm_ : zelk_) : (mode == local_ ? remoteButton_ : local_);
        other->click(); // chosen as a click chooses it
        return other;
    }
    default:
        return nullptr;
    }
}

void CConnectDialog::AppendProgress(const QString& text) {
    // Text is inserted at the cursor and replaces a selection. The operator may have clicked or
    // selected in the box, so the cursor first goes to the end.
    progress_->moveCursor(QTextCursor::End);
    progress_->insertPlainText(text + QLatin1Char('\n'));
    progress_->moveCursor(QTextCursor::End);
    progress_->ensureCursorVisible();
}

QString CConnectDialog::ProgressText() const {
    return progress_->toPlainText();
}

void CConnectDialog::OnConnect() {
    connectButton_->setEnabled(false);
    const QString cleanedId = CleanMachineId(machineId_->text());
    if (!remote_ && cleanedId.size() != 12) {
        ShowWarning(this, kCaption, QStringLiteral("Invalid machine ID"));
        connectButton_->setEnabled(true);
        return;
    }
    Ipv4 server = kInvalidIpv4;
    if (remote_) {
        server = ParseMachineIp(machineIp_->text());
        if (server == kInvalidIpv4) {
            ShowWarning(this, kCaption, QStringLiteral("Invalid machine IP"));
            connectButton_->setEnabled(true);
            return;
        }
    }

    settings::kConnection.WriteBool(deviceKind_);
    settings::kRemote.WriteBool(remote_);
    settings::kMachineId.Write(machineId_->text());
    settings::kMachineIp.Write(machineIp_->text());
    if (savePassword_->isChecked()) {
        if (const QString notice = SavePassword(password_->text()); !notice.isEmpty())
            ShowWarning(this, kCaption, notice);
    }

    ConnectRequest request{deviceKind_, remote_, cleanedId, server, password_->text(), discovery_};
    // The session makes the attempt's calls on this thread; the previous
    // attempt, if any, has already ended.
    session_.Start(std::move(request),
                   {
                       [this](const QString& line) { AppendProgress(line); },
                       [this](const QString& text) { ShowWarning(this, kCaption, text); },
                       [this](LoginResult result) { OnLoginDone(std::move(result)); },
                       [this] { OnAttemptEnded(); },
                   });
}

void CConnectDialog::OnAttemptEnded() {
    connectButton_->setEnabled(true);
}

void CConnectDialog::OnLoginDone(LoginResult result) {
    // Stored before accept(), since the caller may read Result() as soon as the dialog has ended.
    result_ = std::move(result);
    accept();
}

void CConnectDialog::reject() {
    // At once: the attempt is silenced and its socket shut.
    session_.Cancel();
    QDialog::reject();
}

} // namespace zelk
