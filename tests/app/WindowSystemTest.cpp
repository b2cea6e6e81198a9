/*
 * Tests the choice of Qt platform twice: as a table of arguments and environments given to
 * ChosenPlatform, then through ChooseWindowSystem and ForgetWindowSystemChoice on the process's
 * real variables. An empty result stands for no choice, which leaves the platform to the user or
 * to Qt. The second test's steps depend on their order, since each starts from the variables the
 * last one left.
 */
#include "app/WindowSystem.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace zelk {
namespace {

TEST(WindowSystem, XWaylandUnlessTheUserChose) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> environment;
        QStringList arguments;
        QString platform;
    };
    // "xcb" is expected where DISPLAY or -display names an X screen and neither a non-empty
    // QT_QPA_PLATFORM nor -platform is given.
    const Case cases[] = {
        {"X desktop", {{"DISPLAY", ":0"}}, {}, "xcb"},
        {"Wayland desktop with XWayland",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         {},
         "xcb"},
        {"the user's platform", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, {}, ""},
        {"the user's platform on Wayland",
         {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "wayland"}},
         {},
         ""},
        {"-platform", {{"DISPLAY", ":0"}}, {"zelk-client", "-platform", "offscreen"}, ""},
        {"-display", {}, {"zelk-client", "-display", ":1"}, "xcb"},
        {"Wayland without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, ""},
        {"no desktop", {}, {}, ""},
        {"an empty platform is none", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}}, {}, "xcb"},
    };
    for (const Case& c : cases) {
        // Starts empty, so the variables of the machine running the test cannot sway a row.
        QProcessEnvironment environment;
        for (const auto& [name, value] : c.environment)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        EXPECT_EQ(ChosenPlatform(c.arguments, environment), c.platform) << c.what;
    }
}

TEST(WindowSystem, TheChoiceLastsUntilTheApplicationIsMade) {
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QPA_PLATFORM");
    qputenv("DISPLAY", ":99");
    char program[] = "zelk-client";
    char* argv[] = {program};
    EXPECT_TRUE(ChooseWindowSystem(1, argv));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
    ForgetWindowSystemChoice();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));

    // A platform already set makes the call return false and keeps its value.
    qputenv("QT_QPA_PLATFORM", "wayland");
    EXPECT_FALSE(ChooseWindowSystem(1, argv));
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");

    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace
} // namespace zelk
