// The filters panel: its enabling rules, the hand-over of every change to the
// running video source, and the storing of what the source got.
#include "VideoTestSupport.h"
#include "common/widgets/ObjectNames.h"
#include "video/VideoSession.h"
#include "video/VideoSourcePin.h"
#include "video/widgets/CFiltersControlDialog.h"

#include <QCheckBox>
#include <QSettings>
#include <QSlider>
#include <gtest/gtest.h>

#include <memory>

namespace zelk {
namespace {

class FiltersPanelTest : public ::testing::Test {
protected:
    // The tests of one process share a store, so what one test saved would otherwise be loaded by
    // the next.
    void SetUp() override { Store().remove(QStringLiteral("filter")); }

    // Opens the store afresh for each look. Format, scope and both names have to match those the
    // filter settings are saved under, or the removal and the checks would go to another file.
    static QSettings Store() {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvane"),
                         QStringLiteral("ZELK Client"));
    }
    // Null when the id belongs to a slider; the test of the enabling rules uses this to tell the
    // two kinds of control apart.
    static QCheckBox* Box(CFiltersControlDialog& panel, int id) {
        return panel.findChild<QCheckBox*>(ControlName(id));
    }
    static QSlider* Slider(CFiltersControlDialog& panel, int id) {
        return panel.findChild<QSlider*>(ControlName(id));
    }
};

TEST_F(FiltersPanelTest, ControlsShowTheStoredSettingsWithTheirRanges) {
    FilterSettings stored;
    // These values differ from the defaults, and -120 and 200 lie outside a slider's initial range
    // of 0 to 99: they survive only if the panel sets the range before the value.
    stored.brightnessValue = -120;
    stored.colourCr = 200;
    stored.saturationValue = 35;
    SaveFilterSettings(stored);
    VideoSession session;
    CFiltersControlDialog panel(nullptr, session);
    EXPECT_EQ(panel.Settings(), stored);
    EXPECT_EQ(Slider(panel, 1057)->value(), -120);
    EXPECT_EQ(Slider(panel, 1049)->value(), 200);
    EXPECT_EQ(Slider(panel, 1053)->value(), 35);
    struct Range {
        int id, minimum, maximum, tick;
    };
    for (const Range& r :
         {Range{1045, 0, 100, 10}, Range{1054, 0, 100, 10}, Range{1058, -255, 255, 50},
          Range{1049, -255, 255, 50}, Range{1053, 0, 100, 10}, Range{1057, -150, 150, 30}}) {
        EXPECT_EQ(Slider(panel, r.id)->minimum(), r.minimum) << r.id;
        EXPECT_EQ(Slider(panel, r.id)->maximum(), r.maximum) << r.id;
        EXPECT_EQ(Slider(panel, r.id)->tickInterval(), r.tick) << r.id;
    }
}

TEST_F(FiltersPanelTest, EnablingRulesFollowEveryClick) {
    struct State {
        int id;
        bool enabled;
        bool checked; // for sliders: ignored
    };
    struct Case {
        const char* name;
        FilterSettings stored;
        std::vector<int> clicks;
        std::vector<State> expected;
    };
    // By default each group is off with its Auto on, so a case changes only what it needs. Here
    // Lighting starts on, and the click on 1047 turns it off.
    FilterSettings lightingAutomatic;
    lightingAutomatic.brightnessOn = 1;
    FilterSettings colourManual;
    colourManual.colourAuto = 0;
    const Case cases[] = {
        // Until the first click everything is enabled, whatever the settings.
        {"untouched", {}, {}, {{1059, true, true}, {1057, true, false}, {1051, true, true}}},
        {"Lighting off leaves Auto checked",
         lightingAutomatic,
         {1047},
         {{1047, true, false}, {1059, false, true}, {1057, false, false}}},
        {"Color on, manual",
         colourManual,
         {1048},
         {{1048, true, true}, {1052, true, false}, {1058, true, false}, {1049, true, false}}},
        {"Color on, then Auto",
         colourManual,
         {1048, 1052},
         {{1052, true, true}, {1058, false, false}, {1049, false, false}}},
        // One click applies the rules to every group.
        {"Saturation on",
         {},
         {1050},
         {{1056, true, true},
          {1053, false, false},
          {1051, false, true},
          {1045, false, false},
          {1054, false, false},
          {1059, false, true},
          {1057, false, false}}},
    };
    // Each case gets a new panel, since the settings are saved before it is built and earlier
    // clicks must not carry over. The session is declared first because the panel refers to it and
    // has to go before it.
    for (const Case& c : cases) {
        SaveFilterSettings(c.stored);
        VideoSession session;
        CFiltersControlDialog panel(nullptr, session);
        for (int id : c.clicks)
            Box(panel, id)->click();
        for (const State& state : c.expected) {
            if (QCheckBox* box = Box(panel, state.id)) {
                EXPECT_EQ(box->isEnabled(), state.enabled) << c.name << " " << state.id;
                EXPECT_EQ(box->isChecked(), state.checked) << c.name << " " << state.id;
            } else {
                EXPECT_EQ(Slider(panel, state.id)->isEnabled(), state.enabled)
                    << c.name << " " << state.id;
            }
        }
    }
}

TEST_F(FiltersPanelTest, ChangesReachTheSourceAtOnceAndTheStoreOnlyThroughIt) {
    VideoSession session;
    // Held by pointer so that the panel can be destroyed further down while the session still
    // runs.
    auto panel = std::make_unique<CFiltersControlDialog>(nullptr, session);
    panel->show();

    // No video: the panel keeps the change to itself, even when hidden.
    Slider(*panel, 1053)->setValue(40);
    Box(*panel, 1050)->click();
    panel->hide();
    EXPECT_EQ(panel->Settings().saturationValue, 40);
    EXPECT_EQ(panel->Settings().saturationOn, 1);
    // SetUp removed the whole group, so its absence shows that neither the changes nor the hiding
    // wrote anything.
    EXPECT_FALSE(Store().childGroups().contains(QStringLiteral("filter")));

    test::LiveSim sim;
    ASSERT_TRUE(sim.Start({"--video-small", "320x240@25"}));
    session.SetEndpoints(sim.endpoints);
    session.OpenVideoLink({1, 2, 3, 4}, kLoopbackIpv4, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return session.SourcePin() != nullptr; }));
    // Sharing ownership keeps the source valid for the checks, whatever the session does with its
    // own pointer.
    const std::shared_ptr<VideoSourcePin> pin = session.SourcePin();
    // The source took the store's settings, not the panel's.
    EXPECT_EQ(pin->CurrentFilterSettings(), FilterSettings{});
    panel->show();

    // A drag: every step reaches the picture at once, the store only when
    // the slider is let go.
    QSlider* colour = Slider(*panel, 1058);
    // With the slider held down, setSliderPosition acts as a drag: the loop moves it to -10, -20
    // and -30, and setSliderDown(false) is the release.
    colour->setSliderDown(true);
    for (int value = -10; value >= -30; value -= 10) {
        colour->setSliderPosition(value);
        EXPECT_EQ(pin->CurrentFilterSettings(), panel->Settings());
    }
    EXPECT_FALSE(Store().childGroups().contains(QStringLiteral("filter")));
    colour->setSliderDown(false);
    EXPECT_EQ(LoadFilterSettings(), panel->Settings());
    EXPECT_EQ(LoadFilterSettings().colourCb, -30);
    // The 40 set before there was any video arrives here too: a change hands over the panel's
    // whole settings, not just the slider that moved.
    EXPECT_EQ(LoadFilterSettings().saturationValue, 40);
    // A store writes the complete set of entries, including those still at their defaults.
    for (const FilterEntry& key : kFilterEntries)
        EXPECT_TRUE(Store().contains(QStringLiteral("filter/%1").arg(key.entry))) << key.entry;

    // Steps without a drag (keys, wheel) are stored once they pause.
    Slider(*panel, 1049)->setValue(60);
    Slider(*panel, 1049)->setValue(70);
    EXPECT_EQ(pin->CurrentFilterSettings().colourCr, 70);
    // No Qt events have run since the last step, so the store still holds the 0 from the drag's
    // release. WaitUntil runs them, which lets the delayed store happen.
    EXPECT_EQ(LoadFilterSettings().colourCr, 0);
    EXPECT_TRUE(test::WaitUntil([&] { return LoadFilterSettings().colourCr == 70; }));

    // A click reaches the picture at once; hiding the panel stores it.
    Box(*panel, 1048)->click();
    // Nothing is waited for between the click and this check, so the source has to take the change
    // within the click itself.
    EXPECT_EQ(pin->CurrentFilterSettings().colourOn, 1);
    panel->hide();
    EXPECT_EQ(LoadFilterSettings().colourOn, 1);

    // Closing the program stores the last change too.
    Box(*panel, 1048)->click();
    // Here the panel is destroyed without being hidden first, so its destruction alone has to
    // store the 0.
    panel.reset();
    EXPECT_EQ(LoadFilterSettings().colourOn, 0);
    session.StopVideo(true);
}

} // namespace
} // namespace zelk
