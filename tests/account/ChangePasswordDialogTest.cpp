#include "account/widgets/CChangePasswordDialog.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "link/CommandThread.h"
#include "support/QtPrint.h"
#include "support/ScriptedPeer.h"
#include "support/SimClient.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace zelk {
namespace {

using test::Bytes;
using test::WaitUntil;

const QString kRepeatRefused = QStringLiteral("Change password: Invalid password repeat");
const QString kChangeFailed = QStringLiteral("Change password: Password changing failed");
const QString kTooLong =
    QStringLiteral("Change password: Please enter no more than 100 characters.");

// The change-password request as it must go out: code 2, then the old and the
// new password as counted UTF-8 strings.
Bytes ChangeRequest(const QString& oldPassword, const QString& newPassword) {
    Bytes bytes{2};
    for (const QString& text : {oldPassword, newPassword}) {
        const QByteArray utf8 = text.toUtf8();
        bytes.push_back(static_cast<std::uint8_t>(utf8.size()));
        bytes.insert(bytes.end(), utf8.begin(), utf8.end());
    }
    return bytes;
}

// The dialog on a command connection, with its message boxes recorded as
// "caption: text" instead of shown.
class ChangePasswordFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetWarningSink([this](QWidget* owner, const QString& caption, const QString& text) {
            EXPECT_EQ(owner, dialog.get());
            warnings << caption + QStringLiteral(": ") + text;
        });
    }
    void TearDown() override { SetWarningSink({}); }

    void Open(CommandConnection connection) {
        commands = std::make_unique<CommandThread>(std::move(connection));
        dialog = std::make_unique<CChangePasswordDialog>(nullptr, commands.get());
        dialog->show();
    }
    QLineEdit* Entry(int id) const { return dialog->findChild<QLineEdit*>(ControlName(id)); }
    void Type(const QString& oldPassword, const QString& newPassword, const QString& repeat) {
        Entry(1005)->setText(oldPassword);
        Entry(1006)->setText(newPassword);
        Entry(1008)->setText(repeat);
    }
    QStringList Entries() const {
        return {Entry(1005)->text(), Entry(1006)->text(), Entry(1008)->text()};
    }
    void Click(int id) {
        QTest::mouseClick(dialog->findChild<QPushButton*>(ControlName(id)), Qt::LeftButton);
    }
    bool ClosedWith(QDialog::DialogCode code) {
        return WaitUntil([&] { return !dialog->isVisible(); }) && dialog->result() == code;
    }

    QStringList warnings;
    std::unique_ptr<CommandThread> commands;
    std::unique_ptr<CChangePasswordDialog> dialog;
};

class ChangePasswordDialogTest : public ChangePasswordFixture {
protected:
    void SetUp() override {
        ChangePasswordFixture::SetUp();
        Open(std::make_shared<Socket>(peer.Connect()));
    }
    test::ScriptedPeer peer;
};

TEST_F(ChangePasswordDialogTest, LooksAsDesigned) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Change Password"));
    for (int id : {1005, 1006, 1008})
        EXPECT_EQ(Entry(id)->echoMode(), QLineEdit::Password) << id;
    EXPECT_TRUE(dialog->findChild<QPushButton*>(ControlName(1))->isDefault());
}

// A repeat that differs only in case is refused and nothing goes out: the
// first request the server sees is the one sent after the repeat was mended.
// The server's acceptance closes the dialog.
TEST_F(ChangePasswordDialogTest, RepeatDifferingInCaseIsRefusedUnsent) {
    Type("old", "Secret", "secret");
    Click(1);
    EXPECT_EQ(warnings, QStringList{kRepeatRefused});
    EXPECT_TRUE(dialog->isVisible());

    Type("old", "mended", "mended");
    Click(1);
    const Bytes expected = ChangeRequest("old", "mended");
    EXPECT_EQ(peer.Read(expected.size()), expected);
    EXPECT_TRUE(dialog->isVisible()) << "open until the server answers";
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_TRUE(ClosedWith(QDialog::Accepted));
    EXPECT_EQ(warnings.size(), 1);
}

// A refusal keeps the dialog and what was typed for another try; Cancel then
// closes it with nothing more sent.
TEST_F(ChangePasswordDialogTest, RefusalKeepsDialogAndEntriesAndCancelSendsNothing) {
    Type("wrong", "next", "next");
    Click(1);
    const Bytes expected = ChangeRequest("wrong", "next");
    ASSERT_EQ(peer.Read(expected.size()), expected);
    ASSERT_TRUE(peer.Send({1}));
    ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings, QStringList{kChangeFailed});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Entries(), (QStringList{"wrong", "next", "next"}));
    EXPECT_TRUE(dialog->findChild<QPushButton*>(ControlName(1))->isEnabled());

    Click(2);
    EXPECT_TRUE(ClosedWith(QDialog::Rejected));
    commands->Stop();
    EXPECT_EQ(peer.ReadToEnd(), Bytes{}) << "nothing sent, then the end";
}

// Cancel, Escape or the close box while the server decides once closed the
// dialog and hid the answer: the password could change while the operator
// believed it had not. The dialog now stays until the answer, and tells it.
TEST_F(ChangePasswordDialogTest, TheServersAnswerIsAlwaysTold) {
    for (const std::uint8_t answer : {1, 0}) {
        SCOPED_TRACE(answer);
        warnings.clear();
        Type("old", "new", "new");
        Click(1);
        const Bytes expected = ChangeRequest("old", "new");
        ASSERT_EQ(peer.Read(expected.size()), expected);
        Click(2);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        dialog->close();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->findChild<QPushButton*>(ControlName(2))->isEnabled());

        ASSERT_TRUE(peer.Send({answer}));
        if (answer == 0) {
            EXPECT_TRUE(ClosedWith(QDialog::Accepted));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
            EXPECT_EQ(warnings, QStringList{kChangeFailed});
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->findChild<QPushButton*>(ControlName(2))->isEnabled());
        }
    }
}

// 101 characters in the old or the new password are refused before anything
// is sent; exactly 100 go out. The repeat entry takes no more than 100.
TEST_F(ChangePasswordDialogTest, HundredCharactersAreTheLimit) {
    const QString hundred(100, QLatin1Char('p'));
    const QString longer = hundred + QLatin1Char('q');
    Entry(1008)->setText(longer);
    EXPECT_EQ(Entry(1008)->text(), hundred);

    for (const QStringList& typed : {QStringList{longer, hundred}, QStringList{hundred, longer}}) {
        warnings.clear();
        Type(typed[0], typed[1], hundred);
        Click(1);
        EXPECT_EQ(warnings, QStringList{kTooLong}) << typed[0].size() << " " << typed[1].size();
    }
    Type(hundred, hundred, hundred);
    Click(1);
    const Bytes expected = ChangeRequest(hundred, hundred);
    EXPECT_EQ(peer.Read(expected.size()), expected);
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_TRUE(ClosedWith(QDialog::Accepted));
}

// Against the project's server: a wrong old password is refused, the right
// one changes the password, which the next login must then use; its trace
// never shows a password.
TEST_F(ChangePasswordFixture, ChangesThePasswordOfZelkSim) {
    test::SimProcess sim;
    ASSERT_TRUE(sim.Start(
        {"--command-port", "0", "--discovery-port", "0", "--trace", "--password", "old-secret"}));
    auto login = [&](const QString& password) {
        auto connection = std::make_shared<Socket>(ConnectTcp(kLoopbackIpv4, sim.Port("command")));
        EXPECT_EQ(test::Greet(*connection, "ZELK"), 0);
        const int result = test::SendPassword(*connection, password);
        if (result == 0)
            ReceiveConnectionId(*connection);
        return std::make_pair(result, connection);
    };
    auto [loggedIn, connection] = login("old-secret");
    ASSERT_EQ(loggedIn, 0);
    Open(connection);

    Type("wrong-secret", "new-secret", "new-secret");
    Click(1);
    ASSERT_TRUE(WaitUntil([&] { return !warnings.isEmpty(); }));
    EXPECT_EQ(warnings, QStringList{kChangeFailed});

    Type("old-secret", "new-secret", "new-secret");
    Click(1);
    ASSERT_TRUE(ClosedWith(QDialog::Accepted));
    EXPECT_EQ(login("old-secret").first, 1);
    EXPECT_EQ(login("new-secret").first, 0);

    ASSERT_TRUE(sim.WaitForOutput("ChangePassword done"));
    const QString output = sim.Output();
    const QString trace = output.mid(output.indexOf("zelk-sim ready"));
    for (const char* secret : {"old-secret", "wrong-secret", "new-secret"})
        EXPECT_FALSE(trace.contains(secret)) << secret;
}

} // namespace
} // namespace zelk
