/*
 * Checks the simulated vehicle and the server that sends out its state. The model tests feed
 * control records in and sample the result at times they make up, so no real time passes. The
 * server test runs a receiver against a live server on loopback, and the last test turns command
 * line arguments into server options. The model keeps its state from one sample to the next, so
 * the order of the steps in a test matters.
 */
#include "SensorServer.h"
#include "VehicleModel.h"
#include "sensors/SensorReceiver.h"
#include "support/WaitUntil.h"

#include <QCommandLineParser>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace zelk::sim {
namespace {

using namespace std::chrono_literals;

TEST(VehicleModelTest, ThrustersTurnAndSinkWithInertia) {
    VehicleModel model;
    // Time moves only when a test adds to t. The first sample, taken before any control, gives the
    // model its starting moment.
    auto t = VehicleModel::Clock::time_point{};
    model.Sample(t);
    ControlRecord control;
    control.axes = {127, 0, 0, 127}; // turn right, go down
    model.ApplyControl(control);

    SensorRecord now = model.Sample(t += 100ms);
    EXPECT_EQ(now.jetLeft, 250);
    EXPECT_EQ(now.jetRight, -250);
    EXPECT_EQ(now.jetA, -252);
    EXPECT_EQ(now.jetB, -252);
    // Moves the same clock and model on by 100 ms a step, so a second call carries on where the
    // first ended; ten steps are one second.
    const auto headingAfter = [&](int steps) {
        for (int i = 0; i < steps; ++i)
            now = model.Sample(t += 100ms);
        return int(now.heading);
    };
    const int start = now.heading;
    const int oneSecond = headingAfter(10);
    const int twoSeconds = headingAfter(10);
    // Gathering speed: the second second turns further than the first.
    EXPECT_GT(oneSecond, start);
    EXPECT_GT(twoSeconds - oneSecond, oneSecond - start);
    EXPECT_GT(now.depth, 0);

    // Coming back up stops at the surface.
    control.axes = {0, 0, 0, -127};
    model.ApplyControl(control);
    // Twenty seconds of rising against about two of sinking: the vehicle has long reached the
    // surface, and depth must rest at 0 instead of going negative.
    for (int i = 0; i < 200; ++i)
        now = model.Sample(t += 100ms);
    EXPECT_EQ(now.depth, 0);
    EXPECT_EQ(now.jetLeft, 0);
}

TEST(VehicleModelTest, LightFollowsTheLightButtons) {
    VehicleModel model;
    // Applies the words in order to one model, so the light left by one call is where the next
    // begins. Sampling at the same moment each time leaves the buttons as the only cause of a
    // change.
    const auto press = [&model](std::initializer_list<std::uint16_t> words) {
        ControlRecord control;
        for (const std::uint16_t word : words) {
            control.buttons = word;
            model.ApplyControl(control);
        }
        return model.Sample({}).light;
    };
    EXPECT_EQ(model.Sample({}).light, 0);
    EXPECT_EQ(press({0x0002, 0x00A2, 0x0000}), 128); // "Light": on
    EXPECT_EQ(press({0x0002, 0x0022, 0x0000}), 192); // "Light +"
    // Another step of 64 from 192 would make 256, so the light stops at its top value of 255.
    EXPECT_EQ(press({0x0002, 0x0022, 0x0000}), 255);
    EXPECT_EQ(press({0x0002, 0x00A2, 0x0000}), 0); // "Light": off
    EXPECT_EQ(press({0x0020, 0x0000}), 0);         // "Manipulator +" alone
}

TEST(SensorServerTest, FixedRecordSplitAndCutShort) {
    VehicleModel model;
    SensorServerOptions options;
    options.port = 0;
    options.fixedRecord = SensorRecord{9, 1, 2, 3, 4, 5, 6};
    options.splitRecords = true;
    // One whole record of 14 bytes and half of the next. The receiver must deliver the first and
    // drop the half when the stream ends.
    options.closeAfterBytes = 14 + 7;
    options.intervalMs = 10;
    SensorServer server(model, options);
    QString error;
    ASSERT_TRUE(server.Start(error)) << qPrintable(error);

    // What the callback and the receiver use is declared before the receiver, so it is still there
    // while the receiver shuts down.
    LatestSensorRecord latest;
    std::mutex mutex;
    std::vector<SensorRecord> records;
    SensorReceiver::Events events;
    events.recordReceived = [&](const SensorRecord& record) {
        // The callback runs on the receiver's thread, while the list is read on the test's.
        std::lock_guard lock(mutex);
        records.push_back(record);
    };
    SensorReceiver receiver(kLoopbackIpv4, server.Port(), {1, 2, 3, 4}, latest, events);
    EXPECT_TRUE(test::WaitUntil([&] { return !receiver.IsRunning(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(records, std::vector{*options.fixedRecord});
    server.Stop();
}

TEST(SensorServerTest, CommandLineOptions) {
    struct Case {
        QStringList arguments;
        bool ok;
    };
    const Case cases[] = {
        {{"--sensor-record", "255,-252,252,50,-50,-15,359", "--sensor-split"}, true},
        {{"--sensor-interval", "250", "--sensor-close-after", "21"}, true},
        {{"--sensor-record", "256,0,0,0,0,0,0"}, false},
        {{"--sensor-record", "1,2,3"}, false},
        {{"--sensor-interval", "0"}, false},
        {{"--sensor-close-after", "-1"}, false},
    };
    for (const Case& c : cases) {
        QCommandLineParser parser;
        AddSensorOptions(parser);
        // Parsing accepts any value for a known option. The ranges are checked afterwards by
        // ReadSensorOptions, which is where 256 for the light or an interval of 0 is refused.
        ASSERT_TRUE(parser.parse(QStringList{"zelk-sim"} + c.arguments))
            << parser.errorText().toStdString();
        SensorServerOptions options;
        QString error;
        EXPECT_EQ(ReadSensorOptions(parser, options, &error), c.ok)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(error.isEmpty(), c.ok);
    }
    QCommandLineParser parser;
    AddSensorOptions(parser);
    ASSERT_TRUE(parser.parse({"zelk-sim", "--sensor-record", "255,-252,252,50,-50,-15,359",
                              "--sensor-split", "--sensor-close-after", "21"}));
    SensorServerOptions options;
    ASSERT_TRUE(ReadSensorOptions(parser, options, nullptr));
    EXPECT_EQ(options.fixedRecord, (SensorRecord{255, -252, 252, 50, -50, -15, 359}));
    EXPECT_TRUE(options.splitRecords);
    EXPECT_EQ(options.closeAfterBytes, 21u);
    // No interval was given, so the default must come through unchanged.
    EXPECT_EQ(options.intervalMs, 100);
}

} // namespace
} // namespace zelk::sim
