// The built program on an X server under a real window manager (openbox), as
// an operator's desktop runs it: the windows come back to the same place at
// every start, a window saved beyond the screen comes back wholly on it, the
// program closes as File > Exit does on SIGTERM, and a recording named on the
// command line opens its replay.
#include "recording/DiveRecording.h"
#include "support/QtPrint.h"
#include "support/SimProcess.h"

#include <QDir>
#include <QFile>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <map>

// gtest finds it beside QRect, in the global namespace.
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << rect.width() << "x" << rect.height() << "+" << rect.x() << "+" << rect.y();
}

namespace zelk {
namespace {

using test::SimProcess;
using namespace std::chrono_literals;

// A program's whole output, or an empty string when it failed or took longer
// than within.
QString Output(const QStringList& command, std::chrono::milliseconds within = 10s) {
    SimProcess program;
    if (!program.LaunchCommand(command) || program.WaitForExit(within) != 0)
        return {};
    return program.Output();
}

int Number(const QString& text, const QString& name) {
    const QRegularExpression pattern(QRegularExpression::escape(name) +
                                     QStringLiteral(":\\s+(-?\\d+)"));
    return pattern.match(text).captured(1).toInt();
}

// Where a window of the X server lies, frame and all, as the window manager
// framed it; a null rectangle when it cannot be told.
QRect FrameOf(const QString& window) {
    const QString info = Output({"xwininfo", "-id", window});
    const QStringList extents = Output({"xprop", "-id", window, "_NET_FRAME_EXTENTS"})
                                    .section('=', 1)
                                    .split(',', Qt::SkipEmptyParts);
    if (info.isEmpty() || extents.size() != 4)
        return {};
    const int left = extents[0].trimmed().toInt();
    const int top = extents[2].trimmed().toInt();
    return {Number(info, "Absolute upper-left X") - left,
            Number(info, "Absolute upper-left Y") - top,
            Number(info, "Width") + left + extents[1].trimmed().toInt(),
            Number(info, "Height") + top + extents[3].trimmed().toInt()};
}

class Desktop : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(windowManager.LaunchCommand({"openbox", "--sm-disable"}));
        // The window manager is there once it names its check window.
        bool managing = false;
        for (int tries = 0; tries < 100 && !managing; ++tries)
            managing = Output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        ASSERT_TRUE(managing) << "openbox did not start";
    }

    QString SettingsFile() const {
        return config.filePath(QStringLiteral("Orvane/ZELK Client.ini"));
    }

    bool Launch(SimProcess& client, const QStringList& arguments = {}) {
        return client.LaunchCommand(QStringList{"env", "XDG_CONFIG_HOME=" + config.path(),
                                                "QT_QPA_PLATFORM=xcb", ZELK_CLIENT_FILE} +
                                    arguments);
    }
    // The visible window of client with this exact title, once it is there.
    static QString WindowNamed(const SimProcess& client, const QString& title) {
        return Output({"xdotool", "search", "--all", "--sync", "--onlyvisible", "--pid",
                       QString::number(client.Pid()), "--name",
                       "^" + QRegularExpression::escape(title) + "$"})
            .section('\n', 0, 0);
    }

    QTemporaryDir config;
    SimProcess windowManager;
};

// The main window and two tool windows, one of them saved off to the right
// of the screen (640 × 480): the same frames at each of five starts, each
// start closed by SIGTERM, which saves the places as File > Exit does.
TEST_F(Desktop, WindowsComeBackToTheSamePlaceAtEveryStart) {
    {
        QSettings seed(SettingsFile(), QSettings::IniFormat);
        seed.setValue("x", 120);
        seed.setValue("y", 90);
        for (const auto& [section, x, y] :
             {std::tuple{"cd", 3000, 30}, std::tuple{"sd", 20, 100}}) {
            seed.setValue(QStringLiteral("%1/x").arg(section), x);
            seed.setValue(QStringLiteral("%1/y").arg(section), y);
            seed.setValue(QStringLiteral("%1/v").arg(section), 1);
        }
    }
    const QRect screen(0, 0, 640, 480);
    const std::map<QString, QString> titles{
        {"main", "ZELK Client"}, {"camera", "Camera Control"}, {"sensors", "Sensors"}};
    std::map<QString, QRect> first;
    for (int start = 1; start <= 5; ++start) {
        SimProcess client;
        ASSERT_TRUE(Launch(client));
        std::map<QString, QString> windows;
        for (const auto& [name, title] : titles) {
            windows[name] = WindowNamed(client, title);
            ASSERT_FALSE(windows[name].isEmpty()) << qPrintable(name) << " at start " << start;
        }
        // The camera panel is brought onto the screen once it has its frame.
        QRect camera;
        for (int tries = 0; tries < 200 && !screen.contains(camera); ++tries)
            camera = FrameOf(windows["camera"]);
        EXPECT_TRUE(screen.contains(camera))
            << "start " << start << ": " << testing::PrintToString(camera);
        for (const auto& [name, window] : windows) {
            const QRect frame = FrameOf(window);
            if (start == 1)
                first[name] = frame;
            EXPECT_EQ(frame, first[name]) << qPrintable(name) << " at start " << start;
        }
        EXPECT_EQ(client.Stop(SIGTERM), 0) << "start " << start;
    }
    EXPECT_EQ(first["main"].topLeft(), QPoint(120, 90));
    EXPECT_EQ(first["sensors"].topLeft(), QPoint(20, 100));
    EXPECT_EQ(first["camera"].right(), screen.right());
}

// As a file manager starts it for a recording: the replay opens.
TEST_F(Desktop, ARecordingNamedOnTheCommandLineIsReplayed) {
    test::DiveRecording dive;
    ASSERT_TRUE(dive.Record(10));
    SimProcess client;
    ASSERT_TRUE(Launch(client, {dive.Path()}));
    const QString title = "ZELK Client - replay of dive " + QFileInfo(dive.Path()).fileName();
    EXPECT_FALSE(WindowNamed(client, title).isEmpty());
    EXPECT_EQ(client.Stop(SIGTERM), 0);
}

} // namespace
} // namespace zelk
