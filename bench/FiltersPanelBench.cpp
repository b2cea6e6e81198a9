// What dragging a filters-panel slider costs the window thread, with the
// settings file on a real disk: the panel drives a live video source from an
// in-process zelk-sim, and the operator's drags are played at a mouse's pace.
// For every step of a drag it sums the time of the step's own handling (the
// hand-over to the picture) and of whatever else the window thread then does
// for the panel (the stores of the settings, which sync the file).
//
// As a peer on the same disk: a step that stores the fourteen settings one
// write each, as the panel once did, and a step that stores them in one write.
//
//   zelk-filters-bench [--config DIR] [--drags N]
//
// DIR must be on the disk to be measured (not a tmpfs); it defaults to
// "filters-bench-config" beside the program. bench/run passes a folder of
// the release build.

#include "VideoServer.h"
#include "common/SettingsStore.h"
#include "common/widgets/ObjectNames.h"
#include "picture/ImageFilters.h"
#include "video/VideoSession.h"
#include "video/widgets/CFiltersControlDialog.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QSlider>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kStepsPerDrag = 60;
constexpr auto kStepInterval = std::chrono::microseconds(16'667); // a 60 Hz mouse
constexpr double kTargetMs = 2.0;

struct Figures {
    double totalMs = 0;
    double longestMs = 0;
    double handOverMs = 0; // of totalMs: the steps' own handling
    int steps = 0;

    void Add(double ms) {
        totalMs += ms;
        longestMs = std::max(longestMs, ms);
    }
    double PerStep() const { return steps > 0 ? totalMs / steps : 0; }
};

double TimeOf(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return Milliseconds(Clock::now() - start).count();
}

// Runs the window thread's events until the time, counting only the time
// spent handling them.
double HandleEventsUntil(Clock::time_point until) {
    double busyMs = 0;
    while (Clock::now() < until) {
        busyMs += TimeOf([] { QCoreApplication::processEvents(); });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return busyMs;
}

// Drags the slider from end to end and back, one step per mouse move.
Figures Drag(QSlider* slider, int drags) {
    Figures figures;
    const int stride = (slider->maximum() - slider->minimum()) / kStepsPerDrag;
    for (int drag = 0; drag < drags; ++drag) {
        const bool up = drag % 2 == 0;
        slider->setSliderDown(true);
        for (int step = 1; step <= kStepsPerDrag; ++step) {
            const Clock::time_point next = Clock::now() + kStepInterval;
            const int position =
                up ? slider->minimum() + step * stride : slider->maximum() - step * stride;
            const double handOver = TimeOf([&] { slider->setSliderPosition(position); });
            figures.handOverMs += handOver;
            double ms = handOver;
            if (step == kStepsPerDrag)
                ms += TimeOf([&] { slider->setSliderDown(false); }); // let go
            ms += HandleEventsUntil(next);
            figures.Add(ms);
            ++figures.steps;
        }
    }
    return figures;
}

// The peer: a store of the fourteen settings on every step.
Figures StoreEveryStep(int steps, const std::function<void(int)>& store) {
    Figures figures;
    for (int step = 0; step < steps; ++step) {
        figures.Add(TimeOf([&] { store(step); }));
        ++figures.steps;
    }
    return figures;
}

// As the panel once stored them: one write, and one sync, per setting.
void StoreOneByOne(int value) {
    for (const FilterEntry& e : kFilterEntries)
        WriteProfileInt(QString::fromLatin1(kFilterSection), QString::fromLatin1(e.entry), value);
}

void StoreTogether(int value) {
    FilterSettings settings;
    settings.brightnessValue = value;
    SaveFilterSettings(settings);
}

template <typename Condition> bool WaitFor(Condition condition) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int Run(const QString& configFolder, int drags) {
    QDir().mkpath(configFolder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder);
    const QStorageInfo disk(configFolder);
    std::printf("settings file: %s (%s)\n", qPrintable(SettingsFilePath()),
                disk.fileSystemType().constData());
    if (disk.fileSystemType() == "tmpfs")
        std::printf("warning: a tmpfs folder measures memory, not a disk\n");

    Endpoints endpoints;
    endpoints.videoPort = 0;
    endpoints.localSocketName = "zelk-filters-bench-" + std::to_string(::getpid());
    sim::VideoServerOptions options;
    options.port = 0;
    options.localSocketName = endpoints.localSocketName;
    options.smallAndFast = {320, 240, 25};
    sim::VideoServer server(options);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "zelk-sim's video server: %s\n", qPrintable(error));
        return 1;
    }
    VideoSession session;
    session.SetEndpoints(endpoints);
    session.OpenVideoLink({1, 2, 3, 4}, MakeIpv4(127, 0, 0, 1), 0);
    if (!WaitFor([&] { return session.SourcePin() != nullptr; })) {
        std::fprintf(stderr, "no video source came up\n");
        return 1;
    }
    // The pictures stop coming, so that the window thread's time is the panel's.
    session.TogglePause();

    CFiltersControlDialog panel(nullptr, session);
    panel.show();
    auto* slider = panel.findChild<QSlider*>(ControlName(1057));
    const Figures panelDrags = Drag(slider, drags);
    panel.hide();
    const bool handedOver = session.SourcePin()->CurrentFilterSettings() == panel.Settings();
    const bool stored = LoadFilterSettings() == panel.Settings();
    session.StopVideo(true);

    constexpr int kPeerSteps = 10;
    const Figures oneByOne = StoreEveryStep(kPeerSteps, StoreOneByOne);
    const Figures together = StoreEveryStep(kPeerSteps, StoreTogether);

    std::printf("filters panel, %d drags of %d steps at 60 Hz:\n", drags, kStepsPerDrag);
    std::printf("  window-thread time per slider step: %.3f ms (longest step %.2f ms)"
                " [target < %.0f ms: %s]\n",
                panelDrags.PerStep(), panelDrags.longestMs, kTargetMs,
                panelDrags.PerStep() < kTargetMs ? "met" : "NOT met");
    std::printf("  of which the hand-over to the picture: %.3f ms per step\n",
                panelDrags.handOverMs / panelDrags.steps);
    std::printf("  last step in the picture: %s; in the store: %s\n", handedOver ? "yes" : "NO",
                stored ? "yes" : "NO");
    std::printf("peer, every step stored on the same disk (%d steps):\n", kPeerSteps);
    std::printf("  fourteen writes per step: %.2f ms per step (ratio %.0fx)\n", oneByOne.PerStep(),
                oneByOne.PerStep() / std::max(panelDrags.PerStep(), 1e-9));
    std::printf("  one write per step:       %.2f ms per step (ratio %.0fx)\n", together.PerStep(),
                together.PerStep() / std::max(panelDrags.PerStep(), 1e-9));
    return handedOver && stored ? 0 : 1;
}

} // namespace
} // namespace zelk

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString config =
        QCoreApplication::applicationDirPath() + QStringLiteral("/filters-bench-config");
    int drags = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
            config = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--drags") == 0 && i + 1 < argc) {
            drags = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--config DIR] [--drags N]\n", argv[0]);
            return 2;
        }
    }
    return zelk::Run(config, drags);
}
