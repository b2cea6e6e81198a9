// The connection sequence end to end: the connect dialog driven as an
// operator would, against zelk-sim or a scripted peer.
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/SettingsStore.h"
#include "common/widgets/ObjectNames.h"
#include "common/widgets/Warning.h"
#include "link/ConnectEntries.h"
#include "link/ConnectSession.h"
#include "link/ConnectSettings.h"
#include "link/widgets/CConnectDialog.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CSensorsDialog.h"
#include "support/ConnectDialogDriver.h"
#include "support/PrivateNetwork.h"
#include "support/QtPrint.h"
#include "support/ScriptedPeer.h"
#include "support/SimProcess.h"
#include "support/TempConfig.h"
#include "support/WaitUntil.h"
#include "video/widgets/CVideoWindow.h"
#include "video/widgets/VideoHealthPane.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>

namespace zelk {
namespace {

using namespace std::chrono_literals;
using test::ConnectButton;
using test::FillRemote;
using test::SimProcess;

using test::kBound;
using test::WaitUntil;

// One call to the warning sink, kept so that a test can check both the title and the message. The
// parent widget the sink also receives is dropped.
struct Warning {
    QString caption;
    QString text;
};

// Fixture for the tests that connect by address. Warnings land in a vector instead of on the
// screen, so no message box can block a test, and a test can also prove that none was raised.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.Reset();
        // The sink captures this fixture, so it must be taken out again in TearDown, before the
        // vector it writes to is destroyed. Dialogs and frames local to a test body are gone by
        // then, so a warning raised while they are being destroyed is still recorded.
        SetWarningSink([this](QWidget*, const QString& caption, const QString& text) {
            warnings.push_back({caption, text});
        });
    }
    void TearDown() override { SetWarningSink({}); }

    // For tests that use the command connection alone: the other endpoints keep their defaults.
    static DiscoveryOptions Ports(std::uint16_t commandPort) {
        DiscoveryOptions options;
        options.endpoints.commandPort = commandPort;
        return options;
    }
    // Takes over every endpoint of the simulator. The frame tests need this because a login also
    // starts the video and the sensor stream, whose ports would otherwise be the defaults.
    static DiscoveryOptions Ports(const SimProcess& sim) {
        DiscoveryOptions options;
        options.endpoints = sim.Ports();
        return options;
    }
    // Presses Connect and waits until the attempt has ended one way or the other.
    static void Attempt(CConnectDialog& dialog) {
        // The click has to disable the button before it returns, or the wait below would be over
        // before the attempt began. A failure shows as the button enabled again, a success as a
        // non-zero result; result() alone can't tell a failure, since Rejected is 0. An ASSERT
        // here leaves this helper and not the test, so callers go on to their own checks.
        ConnectButton(dialog)->click();
        ASSERT_TRUE(
            WaitUntil([&] { return ConnectButton(dialog)->isEnabled() || dialog.result(); }));
    }

    test::TempConfig config;
    std::vector<Warning> warnings;
    ConnectSession session; // as the main frame's, it outlives each dialog
};

TEST_F(ConnectionTest, FailedAttemptsSayWhyInTheProgressBox) {
    // Three ways to fail, each at a different stage: the greeting is turned down, nothing listens
    // at all, or the greeting passes and the password does not.
    SimProcess refusing;
    // Command port 0 lets the system pick a free port, so simulators can run side by side. The
    // port really taken is read back with Port("command").
    ASSERT_TRUE(refusing.Start(
        {"--device", "helm", "--command-port", "0", "--discovery-port", "0", "--refuse-greeting"}));
    SimProcess wrongPassword;
    ASSERT_TRUE(wrongPassword.Start({"--device", "helm", "--password", "right", "--command-port",
                                     "0", "--discovery-port", "0"}));
    // A port nobody listens on: take a free one and let it go.
    const std::uint16_t closedPort = LocalPort(ListenTcp(kLoopbackIpv4, 0));

    struct Case {
        std::uint16_t port;
        const char* lastLine;
    };
    const Case cases[] = {
        {refusing.Port("command"), "Failed to connect."},
        {closedPort, "Failed to connect."},
        {wrongPassword.Port("command"), "Invalid password."},
    };
    for (const Case& c : cases) {
        // A new dialog for each case starts with an empty progress box, while the session is
        // shared, so the cases also show that a failed attempt leaves the session fit for the next
        // one.
        CConnectDialog dialog(nullptr, session, Ports(c.port));
        dialog.show();
        FillRemote(dialog, "127.0.0.1", "wrong");
        Attempt(dialog);
        EXPECT_TRUE(ConnectButton(dialog)->isEnabled());
        // The dialog is still open: a failed attempt gives the operator another try and does not
        // close it.
        EXPECT_EQ(dialog.result(), 0);
        // The progress text ends each line with a newline, so a plain split would give an empty
        // last part and lines.last() would not be the message.
        const QStringList lines = dialog.ProgressText().split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), QStringLiteral("Connecting..."));
        EXPECT_EQ(lines.last(), QString::fromLatin1(c.lastLine)) << c.port;
    }
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ConnectionTest, InvalidEntriesAreRefusedAndNothingIsSaved) {
    struct Case {
        bool remote;
        const char* entry;
        const char* message;
    };
    // The first ID fails on its colons, although the same digits with dashes are accepted in the
    // next test; the second has 10 hex digits instead of 12. The broadcast address is well formed
    // but names no single machine.
    const Case cases[] = {
        {false, "00:11:22:33:44:55", "Invalid machine ID"},
        {false, "0011223344", "Invalid machine ID"},
        {true, "255.255.255.255", "Invalid machine IP"},
        {true, "", "Invalid machine IP"},
    };
    for (const Case& c : cases) {
        warnings.clear();
        CConnectDialog dialog(nullptr, session);
        dialog.show();
        // The radio button decides which entry is checked: 1039 selects local mode with the
        // machine ID in 1000, 1040 selects remote mode with the address in 1004.
        dialog.findChild<QRadioButton*>(c.remote ? ControlName(1040) : ControlName(1039))->click();
        dialog.findChild<QLineEdit*>(c.remote ? ControlName(1004) : ControlName(1000))
            ->setText(c.entry);
        ConnectButton(dialog)->click();
        // Checked straight after the click with no wait, so the entries must be validated inside
        // the click handler. The still empty progress box shows that no attempt was started, which
        // is why this dialog can do without a simulator's ports.
        ASSERT_EQ(warnings.size(), 1u) << c.entry;
        EXPECT_EQ(warnings[0].caption, QStringLiteral("Connecting"));
        EXPECT_EQ(warnings[0].text, QString::fromLatin1(c.message));
        EXPECT_TRUE(ConnectButton(dialog)->isEnabled());
        EXPECT_TRUE(dialog.ProgressText().isEmpty());
    }
    // SetUp reset the configuration, so blank strings and 0 mean that none of the four refused
    // clicks wrote anything.
    EXPECT_TRUE(settings::kMachineId.Read().isEmpty());
    EXPECT_TRUE(settings::kMachineIp.Read().isEmpty());
    EXPECT_EQ(settings::kRemote.Read(), 0);
}

TEST_F(ConnectionTest, EntriesAreSavedAndThePasswordOnlyWhenAsked) {
    SimProcess sim;
    // With every password refused the dialog stays open after each attempt, which allows the
    // second try below and shows that entries are saved even when the login fails.
    ASSERT_TRUE(sim.Start(
        {"--device", "helm", "--refuse-password", "--command-port", "0", "--discovery-port", "0"}));
    {
        CConnectDialog dialog(nullptr, session, Ports(sim.Port("command")));
        FillRemote(dialog, "127.0.0.1", "first secret");
        // The ID plays no part in a remote connection, yet it is saved along with the rest, so
        // that it is there when the operator goes back to local mode.
        dialog.findChild<QLineEdit*>(ControlName(1000))->setText("00-11-22-33-44-55");
        dialog.findChild<QCheckBox*>(ControlName(1003))->setChecked(true);
        Attempt(dialog);
        // A retry saves the ID as typed again: the cleaned one goes only to the attempt.
        EXPECT_EQ(dialog.findChild<QLineEdit*>(ControlName(1000))->text(), "00-11-22-33-44-55");
        Attempt(dialog);
    }
    EXPECT_EQ(settings::kMachineId.Read(), QStringLiteral("00-11-22-33-44-55"));
    EXPECT_EQ(settings::kConnection.Read(), 0);
    EXPECT_EQ(settings::kRemote.Read(), 1);
    EXPECT_EQ(settings::kMachineIp.Read(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(LoadSavedPassword().password, QStringLiteral("first secret"));
    {
        // Opens with the saved entries; an unchecked box keeps the old password.
        CConnectDialog dialog(nullptr, session, Ports(sim.Port("command")));
        EXPECT_TRUE(dialog.findChild<QRadioButton*>(ControlName(1040))->isChecked());
        EXPECT_TRUE(dialog.findChild<QLineEdit*>(ControlName(1004))->isEnabled());
        EXPECT_FALSE(dialog.findChild<QLineEdit*>(ControlName(1000))->isEnabled());
        EXPECT_EQ(dialog.findChild<QLineEdit*>(ControlName(1000))->text(), "00-11-22-33-44-55");
        EXPECT_EQ(dialog.findChild<QLineEdit*>(ControlName(1001))->text(), "first secret");
        EXPECT_TRUE(dialog.findChild<QCheckBox*>(ControlName(1003))->isChecked());
        // This password goes to the attempt but not to the store: after the block the saved one is
        // still "first secret".
        dialog.findChild<QLineEdit*>(ControlName(1001))->setText("second");
        dialog.findChild<QCheckBox*>(ControlName(1003))->setChecked(false);
        Attempt(dialog);
    }
    EXPECT_EQ(LoadSavedPassword().password, QStringLiteral("first secret"));
}

// The dialog that finds the saved password's key damaged tells of it once,
// over itself, and offers no password.
TEST_F(ConnectionTest, ADamagedKeyOfTheSavedPasswordIsToldOnce) {
    // SavePassword returns the error text, so an empty string means success. The save is needed
    // first because it leaves the key file that the next line damages.
    ASSERT_EQ(SavePassword(QStringLiteral("secret")), QString());
    // Cutting the file to no bytes leaves a key that exists but can't be used, a different case
    // from a key that was never made. It lies in the same directory as the settings file.
    ASSERT_TRUE(QFile::resize(QFileInfo(SettingsFilePath()).absolutePath() + "/secret.key", 0));
    {
        // Connect is not pressed in this test, so port 1 is never contacted. The warning may come
        // after the constructor has returned, hence the wait for it.
        CConnectDialog dialog(nullptr, session, Ports(1));
        ASSERT_TRUE(WaitUntil([&] { return !warnings.empty(); }));
        EXPECT_EQ(warnings[0].caption, QStringLiteral("Connecting"));
        EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("damaged")))
            << qPrintable(warnings[0].text);
        EXPECT_TRUE(dialog.findChild<QLineEdit*>(ControlName(1001))->text().isEmpty());
        EXPECT_FALSE(dialog.findChild<QCheckBox*>(ControlName(1003))->isChecked());
    }
    const CConnectDialog again(nullptr, session, Ports(1));
    // Gives a second warning, had one been queued, the chance to arrive; without this the count
    // could be 1 merely because the event loop had not run.
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings.size(), 1u);
}

// The peer is scripted step by step, so the cancel falls exactly between the password being sent
// and its answer, a moment a real server would pass through too quickly to hit.
TEST_F(ConnectionTest, CancelDuringThePasswordExchangeClosesTheSocketAtOnce) {
    test::ScriptedPeer peer;
    // The peer's listener takes the dialog's connection; the test drives it.
    CConnectDialog dialog(nullptr, session, Ports(peer.Port()));
    dialog.show();
    FillRemote(dialog, "127.0.0.1", "pw");
    ConnectButton(dialog)->click();
    ASSERT_TRUE(peer.Accept());
    // The exchange up to the cancel: the client greets with four letters, the peer accepts with a
    // zero byte, and the client sends the password behind a two-byte length, high byte first. For
    // "pw" that is 0, 2, 'p', 'w'.
    EXPECT_EQ(peer.Read(4), (test::Bytes{'H', 'E', 'L', 'M'}));
    ASSERT_TRUE(peer.Send({0}));
    EXPECT_EQ(peer.Read(4), (test::Bytes{0, 2, 'p', 'w'}));
    // The line reaches the box through the event loop. Waiting for it makes the copy taken next
    // the final text, so any later change must come from the cancelled attempt.
    ASSERT_TRUE(WaitUntil([&] { return dialog.ProgressText().contains("Sending password..."); }));

    const QString before = dialog.ProgressText();
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(peer.ReadToEnd().has_value()); // the dialog ended the connection
    peer.Send({0, 1, 2, 3, 4});                // a late answer goes nowhere
    // Lets anything the old attempt may still have queued be delivered before the text is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.ProgressText(), before);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

class FrameConnectionTest : public ConnectionTest {
protected:
    // Runs "&Connect..." and drives the modal dialog: Remote Helm at address.
    void ConnectFrame(MainFrame& frame, const QString& address, const QString& password) {
        // trigger() doesn't return until the modal dialog closes, so the dialog has to be driven
        // from inside its own event loop. The timer is set first and fires there. The references
        // it captures stay valid because this function is still waiting in trigger().
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CConnectDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            FillRemote(*dialog, address, password);
            // With the dialog as its context, the reject timer set after this click is dropped
            // when a successful attempt has already destroyed the dialog. Callers check
            // IsConnected() to learn how it went.
            ConnectButton(*dialog)->click();
            // A failed attempt must not leave the test waiting on the dialog.
            QTimer::singleShot(kBound, dialog, &QDialog::reject);
        });
        frame.Action(cmd::kConnect)->trigger();
    }
};

TEST_F(FrameConnectionTest, ConnectNamesTheServerAndDisconnectPowersItOff) {
    struct Case {
        const char* bind;
        const char* title;
    };
    const Case cases[] = {
        {"127.0.0.1", "ZELK Client - connected to the digital helm at the local machine"},
        {"127.0.0.2", "ZELK Client - connected to the digital helm at 127.0.0.2"},
    };
    for (const Case& c : cases) {
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--bind", c.bind, "--device", "helm", "--password", "pw", "--trace",
                               "--command-port", "0", "--discovery-port", "0"}));
        MainFrame frame;
        frame.SetDiscoveryOptions(Ports(sim));
        frame.show();
        ConnectFrame(frame, c.bind, "pw");
        ASSERT_TRUE(frame.IsConnected()) << c.bind;
        EXPECT_EQ(frame.windowTitle(), QString::fromLatin1(c.title));
        EXPECT_FALSE(frame.Action(cmd::kConnect)->isEnabled());
        EXPECT_TRUE(frame.Action(cmd::kDisconnect)->isEnabled());
        EXPECT_TRUE(frame.Action(cmd::kChangePassword)->isEnabled());
        // The login starts the picture and the sensor stream with its identifier.
        EXPECT_TRUE(WaitUntil([&] { return frame.Video().HasRenderer(); }));
        EXPECT_TRUE(frame.Sensors().IsRunning());

        // The disconnection goes on after trigger() returns, so its end is waited for. The
        // simulator's trace comes from another process and may lag behind the frame, so it gets a
        // wait of its own.
        frame.Action(cmd::kDisconnect)->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
        EXPECT_FALSE(frame.Video().HasRenderer());
        EXPECT_FALSE(frame.Sensors().IsRunning());
        EXPECT_TRUE(sim.WaitForOutput("PowerOff, answer 0"));
        EXPECT_TRUE(warnings.empty());
        // The title keeps naming the last connection.
        EXPECT_EQ(frame.windowTitle(), QString::fromLatin1(c.title));
    }
}

TEST_F(FrameConnectionTest, DisconnectWithTheServerGoneStillDisconnects) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(
        {"--device", "helm", "--password", "pw", "--command-port", "0", "--discovery-port", "0"}));
    MainFrame frame;
    frame.SetDiscoveryOptions(Ports(sim));
    ConnectFrame(frame, "127.0.0.1", "pw");
    ASSERT_TRUE(frame.IsConnected());
    // SIGKILL gives the server no chance to say goodbye: the system closes its sockets, and the
    // power-off has no one to answer it.
    sim.Stop(SIGKILL);

    frame.Action(cmd::kDisconnect)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
    // The server may die before the video link is up (a loaded machine):
    // that is told too, and truly; the power-off's failure always is.
    const auto videoLinkFailed = [](const Warning& w) {
        return w.text == QStringLiteral("Can not connect to the video port");
    };
    // Removes the warning that depends on timing, so that exactly one must remain whether or not
    // the video link came up before the server died.
    std::erase_if(warnings, videoLinkFailed);
    QStringList texts;
    for (const Warning& w : warnings)
        texts << w.text;
    ASSERT_EQ(warnings.size(), 1u) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(warnings[0].caption, QStringLiteral("ZELK Client"));
    EXPECT_EQ(warnings[0].text, QStringLiteral("PowerOff command error."));
    EXPECT_TRUE(frame.Action(cmd::kConnect)->isEnabled());
}

TEST_F(FrameConnectionTest, ClosingWhileConnectedSendsNoPowerOff) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--device", "helm", "--password", "pw", "--trace", "--command-port", "0",
                           "--discovery-port", "0"}));
    MainFrame frame;
    frame.SetDiscoveryOptions(Ports(sim));
    ConnectFrame(frame, "127.0.0.1", "pw");
    ASSERT_TRUE(frame.IsConnected());
    // Unlike Disconnect, closing the window just ends the link and leaves the device on.
    frame.close();
    // This wait must come before the check for PowerOff: once the connection has ended no further
    // command can arrive on it, so the text's absence means it was not sent and not merely that it
    // was late.
    EXPECT_TRUE(sim.WaitForOutput("connection ended"));
    EXPECT_FALSE(sim.Output().contains("PowerOff"));
}

// A click's release that waits behind its press for a slow server still
// reaches the vehicle when the window closes at once, or the operator
// disconnects at once: its last record is the operator's last state.
TEST_F(FrameConnectionTest, ClosingOrDisconnectingRightAfterAClickStillSendsItsRelease) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "close" : "disconnect");
        SimProcess sim;
        ASSERT_TRUE(sim.Start({"--device", "helm", "--password", "pw", "--trace", "--command-port",
                               "0", "--discovery-port", "0"}));
        {
            MainFrame frame;
            frame.SetDiscoveryOptions(Ports(sim));
            ConnectFrame(frame, "127.0.0.1", "pw");
            ASSERT_TRUE(frame.IsConnected());
            // Slow answers hold the release back behind the press. With a quick server both
            // records would be through before the window closes, and the test would prove nothing.
            ASSERT_TRUE(sim.SendLine(QStringLiteral("fault commands slow 60 latency 500")));
            ASSERT_TRUE(sim.WaitForOutput("control: armed"));
            // Button 12 is bit 12 of the button mask: 1 << 12 is 0x1000, the value in the press
            // record awaited next. Once that record is seen, the release is the part still
            // outstanding.
            frame.Control().ClickBitButton(12); // "Up"
            ASSERT_TRUE(sim.WaitForOutput("Control axes 0 0 0 0, buttons 0x1000, go 1"));
            if (close) {
                frame.close();
            } else {
                frame.Action(cmd::kDisconnect)->trigger();
                ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
            }
        }
        EXPECT_TRUE(sim.WaitForOutput("Control axes 0 0 0 0, buttons 0x0000, go 1"));
        EXPECT_TRUE(sim.WaitForOutput(close ? "connection ended" : "PowerOff, answer 0"));
        // Read after both waits, so the release and, on a disconnect, the power-off are in the
        // text. The order of their positions then shows that the release was sent first.
        const QString output = sim.Output();
        if (close)
            EXPECT_FALSE(output.contains(QStringLiteral("PowerOff")));
        else
            EXPECT_LT(output.indexOf(QStringLiteral("buttons 0x0000")),
                      output.indexOf(QStringLiteral("PowerOff")));
        EXPECT_TRUE(warnings.empty());
    }
}

// Fixture for a server that keeps its connection but stops answering, so that a power-off can be
// observed while it waits.
class SilentServerTest : public FrameConnectionTest {
protected:
    // Connects a shown frame to the server, then freezes the server: the
    // link stays up but nothing is answered any more.
    void ConnectAndSilence() {
        ASSERT_TRUE(sim.Start({"--device", "helm", "--password", "pw", "--command-port", "0",
                               "--discovery-port", "0"}));
        frame.SetDiscoveryOptions(Ports(sim));
        frame.show();
        ConnectFrame(frame, "127.0.0.1", "pw");
        ASSERT_TRUE(frame.IsConnected());
        ASSERT_TRUE(sim.Freeze());
    }

    // Declared before the frame, so the frame is destroyed first and its link is closed while the
    // simulator still exists.
    SimProcess sim;
    MainFrame frame;
};

// The power-off waits for its answer, not the window: a call posted meanwhile
// runs, the status bar says what is going on and nothing starts twice. Once
// the link ends, the disconnection ends with its message.
TEST_F(SilentServerTest, DisconnectKeepsTheWindowGoing) {
    ConnectAndSilence();
    frame.Action(cmd::kDisconnect)->trigger();
    bool ran = false;
    // Runs only if the event loop turns while the power-off is still unanswered, as it must be
    // with the server frozen.
    QTimer::singleShot(0, &frame, [&] { ran = true; });
    ASSERT_TRUE(WaitUntil([&] { return ran; }));
    EXPECT_TRUE(frame.IsDisconnecting());
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Disconnecting..."));
    EXPECT_FALSE(frame.Action(cmd::kConnect)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kDisconnect)->isEnabled());
    EXPECT_FALSE(frame.Action(cmd::kChangePassword)->isEnabled());
    // Called directly because the disabled action would swallow a trigger. The single warning
    // counted at the end confirms that this call started nothing.
    frame.OnDisconnect(); // a second one adds no second power-off
    EXPECT_TRUE(warnings.empty());

    // SIGKILL takes effect on a stopped process too. Its sockets close, and that ends the wait for
    // the answer with an error.
    sim.Stop(SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, QStringLiteral("PowerOff command error."));
    EXPECT_FALSE(frame.IsDisconnecting());
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_TRUE(frame.Action(cmd::kConnect)->isEnabled());
}

// Closing the window abandons a power-off that waits: the link is shut and
// nothing more is heard of it.
TEST_F(SilentServerTest, ClosingWhileThePowerOffWaitsSaysNothing) {
    ConnectAndSilence();
    frame.Action(cmd::kDisconnect)->trigger();
    // Checked with no event processed in between: the frame must be marked as disconnecting before
    // trigger() returns. In the same way close() must have shut the link by the time it returns.
    ASSERT_TRUE(frame.IsDisconnecting());
    frame.close();
    EXPECT_FALSE(frame.IsConnected());
    EXPECT_FALSE(frame.IsDisconnecting());
    QCoreApplication::processEvents(); // a result already on its way is dropped
    EXPECT_TRUE(warnings.empty());
}

// The status bar and the sensors window tell the operator when the server
// falls silent, and take it back once it streams again.
TEST_F(FrameConnectionTest, LinkHealthFollowsAServerThatStallsAndResumes) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start(
        {"--device", "helm", "--password", "pw", "--command-port", "0", "--discovery-port", "0"}));
    MainFrame frame;
    frame.SetDiscoveryOptions(Ports(sim));
    frame.show();
    const auto* video = frame.findChild<VideoHealthPane*>(QStringLiteral("videoHealth"));
    const auto* control = frame.findChild<QLabel*>(QStringLiteral("controlRoundTrip"));
    const QLabel* noData = frame.SensorsWindow()->NoDataLabel();
    ASSERT_TRUE(video && control);
    // Before a connection there is nothing to measure, so both readings stay out of the status
    // bar.
    EXPECT_TRUE(video->isHidden());
    EXPECT_TRUE(control->isHidden());

    ConnectFrame(frame, "127.0.0.1", "pw");
    ASSERT_TRUE(frame.IsConnected());
    // Matches text such as "Video 25 f/s · 40 ms". The alarm text "No video for ..." doesn't
    // match, so showsPictures also serves to tell the recovery further down.
    const QRegularExpression streaming(QStringLiteral("^Video \\d+ f/s \u00B7 \\d+ ms$"));
    const auto showsPictures = [&] {
        return !video->isHidden() && !video->IsAlarm() && streaming.match(video->text()).hasMatch();
    };
    ASSERT_TRUE(WaitUntil(showsPictures)) << video->text().toStdString();
    // The round trip is measured on a control record, so one is sent here to make the label
    // appear.
    frame.Control().SendControlRecord();
    ASSERT_TRUE(WaitUntil([&] { return !control->isHidden(); }));
    // A whole number from 1 up or "< 1": "Control 12 ms" and "Control < 1 ms" pass, "Control 0 ms"
    // does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Control (< 1|[1-9]\\d*) ms$"))
                    .match(control->text())
                    .hasMatch())
        << control->text().toStdString();

    ASSERT_TRUE(sim.Freeze());
    ASSERT_TRUE(WaitUntil([&] { return video->IsAlarm(); }));
    EXPECT_TRUE(video->text().startsWith(QStringLiteral("No video for ")))
        << video->text().toStdString();
    // Video and sensors notice the silence independently, so each gets its own wait, both for the
    // stall and for the recovery.
    ASSERT_TRUE(WaitUntil([&] { return !noData->isHidden(); }));
    EXPECT_FALSE(frame.SensorsWindow()->CompassGauge()->isEnabled());

    ASSERT_TRUE(sim.Thaw());
    ASSERT_TRUE(WaitUntil(showsPictures)) << video->text().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return noData->isHidden(); }));
    EXPECT_TRUE(frame.SensorsWindow()->CompassGauge()->isEnabled());

    frame.Action(cmd::kDisconnect)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !frame.IsConnected(); }));
    // The pane may be hidden a little after the frame counts as disconnected, so it is waited for
    // separately.
    ASSERT_TRUE(WaitUntil([&] { return video->isHidden(); }));
    EXPECT_TRUE(control->isHidden());
    // The last readings stay, greyed: they are no longer live.
    EXPECT_EQ(noData->text(), QStringLiteral("No data"));
    EXPECT_FALSE(noData->isHidden());
    EXPECT_FALSE(frame.SensorsWindow()->CompassGauge()->isEnabled());
    EXPECT_TRUE(warnings.empty());
}

// Local mode broadcasts, so these run in a network namespace of their own,
// where the fixed discovery ports are free too.
class LocalConnectionTest : public test::PrivateNetworkTest {
protected:
    void SetUp() override {
        test::PrivateNetworkTest::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function alone. Without this check the
        // setup would carry on outside a private namespace.
        if (IsSkipped())
            return;
        // Sends broadcasts over loopback, so that the dialog's discovery reaches a simulator on
        // this same machine.
        ASSERT_TRUE(RouteBroadcastToLoopback());
        config.Reset();
        SetWarningSink([this](QWidget*, const QString&, const QString& text) { warnings << text; });
    }
    void TearDown() override { SetWarningSink({}); }

    // Chooses the device kind and local mode before filling in the ID and password. With this kind
    // the attempt begins with a power-on signal, the first progress line in the test below.
    static void FillLocal(CConnectDialog& dialog, const QString& id, const QString& password) {
        dialog.findChild<QRadioButton*>(ControlName(1037))->click(); // Digital ZELK: wakes it too
        dialog.findChild<QRadioButton*>(ControlName(1039))->click();
        dialog.findChild<QLineEdit*>(ControlName(1000))->setText(id);
        dialog.findChild<QLineEdit*>(ControlName(1001))->setText(password);
    }

    test::TempConfig config;
    QStringList warnings;
    ConnectSession session;
};

TEST_F(LocalConnectionTest, FindsTheServerOnThisComputer) {
    SimProcess sim;
    ASSERT_TRUE(sim.Start({"--bind", "0.0.0.0", "--machine-id", "0a1b2c3d4e5f", "--password", "pw",
                           "--device", "zelk"}));
    CConnectDialog dialog(nullptr, session);
    dialog.show();
    // The same ID as the simulator's 0a1b2c3d4e5f, but in capitals with dashes and a space. It
    // must match once cleaned, while the settings keep it as typed.
    FillLocal(dialog, "0A-1B-2C 3D-4E-5F", "pw");
    dialog.findChild<QPushButton*>(ControlName(1))->click();
    ASSERT_TRUE(WaitUntil([&] { return dialog.result() == QDialog::Accepted; }))
        << dialog.ProgressText().toStdString();
    EXPECT_EQ(dialog.Result().serverAddress, kLoopbackIpv4);
    EXPECT_TRUE(dialog.DeviceKindZelk());
    // The whole text is compared, so "Finding device..." standing there once also proves that the
    // first pass found the server.
    EXPECT_EQ(dialog.ProgressText(),
              "Sending power on signal...\nFinding device...\nConnecting...\n"
              "Sending password...\n");
    EXPECT_EQ(settings::kMachineId.Read(), QStringLiteral("0A-1B-2C 3D-4E-5F"));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(LocalConnectionTest, NothingAnsweringEndsWithCanNotFindDevice) {
    DiscoveryOptions quick;
    // Five passes of 50 ms take about a quarter of a second, where the program's own 15 s passes
    // would take 75 s. Each pass adds its own "Finding device..." line, hence the count of five.
    quick.passTimeout = 50ms;
    CConnectDialog dialog(nullptr, session, quick);
    dialog.show();
    FillLocal(dialog, "0a1b2c3d4e5f", "pw");
    dialog.findChild<QPushButton*>(ControlName(1))->click();
    ASSERT_TRUE(
        WaitUntil([&] { return dialog.findChild<QPushButton*>(ControlName(1))->isEnabled(); }));
    const QStringList lines = dialog.ProgressText().split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.count("Finding device..."), 5);
    EXPECT_EQ(lines.last(), QStringLiteral("Can not find device."));
}

TEST_F(LocalConnectionTest, CancelDuringDiscoveryEndsAtOnce) {
    auto dialog = std::make_unique<CConnectDialog>(nullptr, session); // the program's 15 s passes
    dialog->show();
    FillLocal(*dialog, "0a1b2c3d4e5f", "pw");
    dialog->findChild<QPushButton*>(ControlName(1))->click();
    // Cancelling any earlier could catch the attempt before discovery has begun, which is not the
    // wait this test is about.
    ASSERT_TRUE(WaitUntil([&] { return dialog->ProgressText().contains("Finding device..."); }));
    dialog->reject();
    EXPECT_FALSE(dialog->isVisible());
    // The session's end joins the abandoned attempt; a hang there fails by
    // the test's time-out long before the five passes would end.
    dialog.reset();
}

} // namespace
} // namespace zelk
