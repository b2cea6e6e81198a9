// The client's side of the soak (bench/soak): the real main window, on the
// platform Qt is given (offscreen or a virtual X server), connected to a
// zelk-sim that the script keeps spoiling. It recovers as an operator would:
// video that stopped is started again ("On"), and a lost sensors stream or
// command link is mended by Disconnect and Connect; a video link or sensors
// port that is coming back by itself is left to do so, and counted when it
// is back. Every report interval
// it prints its resident memory and the recoveries so far.
//
//   zelk-soak-client --command-port P --video-port P --sensors-port P
//                    --local-socket-name NAME [--seconds N] [--report-seconds N]

#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/Warning.h"
#include "link/widgets/CConnectDialog.h"
#include "support/ConnectDialogDriver.h"
#include "support/ResidentMemory.h"
#include "video/VideoSettings.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;
using test::ResidentKb;

class Soak {
public:
    Soak(const Endpoints& endpoints, int seconds, int reportSeconds)
        : end_(Clock::now() + std::chrono::seconds(seconds)), reportSeconds_(reportSeconds) {
        DiscoveryOptions options;
        options.endpoints = endpoints;
        frame_.SetDiscoveryOptions(options);
        frame_.show();
        SetWarningSink([this](QWidget*, const QString&, const QString& text) {
            ++warnings_;
            if (text == QStringLiteral("Control command error."))
                commandsLost_ = true;
        });
        QObject::connect(&frame_.Video(), &VideoSession::LinkBack, [this] { ++linksBack_; });
        QObject::connect(&frame_.Sensors(), &SensorSession::ReadingsBack, [this] { ++linksBack_; });
        QObject::connect(&tick_, &QTimer::timeout, [this] { Tick(); });
        tick_.start(500);
        QTimer::singleShot(0, [this] { Connect(); });
    }

    int Run() {
        std::printf("%8s %10s %14s %10s %10s %9s\n", "seconds", "rss MB", "video restarts",
                    "reconnects", "links back", "warnings");
        const int status = QApplication::exec();
        SetWarningSink({});
        std::printf("soak: resident memory %.1f MB after the first report, %.1f MB at the end "
                    "(lowest %.1f, highest %.1f); %d video restarts, %d reconnects, %d links back "
                    "by themselves\n",
                    firstKb_ / 1024.0, lastKb_ / 1024.0, lowestKb_ / 1024.0, highestKb_ / 1024.0,
                    videoRestarts_, reconnects_, linksBack_);
        return status;
    }

private:
    // Runs "&Connect..." and drives the modal dialog: Remote Helm at loopback.
    void Connect() {
        commandsLost_ = false;
        connecting_ = true;
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<CConnectDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            test::FillRemote(*dialog, "127.0.0.1", "pw");
            test::ConnectButton(*dialog)->click();
            QTimer::singleShot(std::chrono::seconds(20), dialog, &QDialog::reject);
        });
        frame_.Action(cmd::kConnect)->trigger(); // runs the dialog to its end
        connecting_ = false;
    }

    void Tick() {
        // The connect dialog runs an event loop of its own, where this timer
        // goes on.
        if (connecting_)
            return;
        const auto now = Clock::now();
        if (now >= end_) {
            if (frame_.IsConnected())
                frame_.Action(cmd::kDisconnect)->trigger();
            if (!frame_.IsConnected()) {
                Report(now);
                frame_.close();
                QApplication::quit();
            }
            return;
        }
        if (now >= nextReport_) {
            Report(now);
            nextReport_ = now + std::chrono::seconds(reportSeconds_);
        }
        Recover();
    }

    void Recover() {
        if (frame_.IsDisconnecting())
            return;
        if (!frame_.IsConnected()) {
            ++reconnects_;
            Connect();
            return;
        }
        // Each tick first sees the fault, the next one acts on it, so that a
        // stream that is just starting is left alone.
        const bool videoDown = !frame_.Video().IsReceiving() && !frame_.Video().IsReconnecting();
        if (videoDown && videoWasDown_) {
            ++videoRestarts_;
            frame_.Video().StartVideo(settings::kVideoMode.Read());
            videoWasDown_ = false;
        } else {
            videoWasDown_ = videoDown;
        }
        const bool sensorsDown =
            !frame_.Sensors().IsRunning() && !frame_.Sensors().IsReconnecting();
        if (sensorsDown || commandsLost_)
            frame_.Action(cmd::kDisconnect)->trigger();
        else
            frame_.Control().SendControlRecord(); // the operator steers on
    }

    void Report(Clock::time_point now) {
        const long kb = ResidentKb();
        if (firstKb_ < 0)
            firstKb_ = lowestKb_ = highestKb_ = kb;
        lastKb_ = kb;
        lowestKb_ = std::min(lowestKb_, kb);
        highestKb_ = std::max(highestKb_, kb);
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
        std::printf("%8lld %10.1f %14d %10d %10d %9d\n", static_cast<long long>(elapsed.count()),
                    kb / 1024.0, videoRestarts_, reconnects_, linksBack_, warnings_);
        std::fflush(stdout);
    }

    MainFrame frame_;
    QTimer tick_;
    const Clock::time_point start_ = Clock::now();
    const Clock::time_point end_;
    const int reportSeconds_;
    Clock::time_point nextReport_ = start_;
    bool connecting_ = false;
    bool videoWasDown_ = false;
    bool commandsLost_ = false;
    int videoRestarts_ = 0;
    int reconnects_ = 0;
    int linksBack_ = 0;
    int warnings_ = 0;
    long firstKb_ = -1, lastKb_ = -1, lowestKb_ = -1, highestKb_ = -1;
};

} // namespace
} // namespace zelk

int main(int argc, char** argv) {
    // As the program does: a link that went away is an error return, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption command{"command-port", "Command port.", "port"};
    const QCommandLineOption video{"video-port", "Video port.", "port"};
    const QCommandLineOption sensors{"sensors-port", "Sensors port.", "port"};
    const QCommandLineOption local{"local-socket-name", "Local video socket.", "name"};
    const QCommandLineOption seconds{"seconds", "Length of the run (default 180).", "n", "180"};
    const QCommandLineOption report{"report-seconds", "Between two reports (default 10).", "n",
                                    "10"};
    parser.addOptions({command, video, sensors, local, seconds, report});
    parser.process(app);
    zelk::Endpoints endpoints;
    endpoints.commandPort = static_cast<std::uint16_t>(parser.value(command).toUInt());
    endpoints.videoPort = static_cast<std::uint16_t>(parser.value(video).toUInt());
    endpoints.sensorsPort = static_cast<std::uint16_t>(parser.value(sensors).toUInt());
    endpoints.localSocketName = parser.value(local).toStdString();
    zelk::Soak soak(endpoints, parser.value(seconds).toInt(), parser.value(report).toInt());
    return soak.Run();
}
