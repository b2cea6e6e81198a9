#include "app/WindowPlaces.h"

#include <gtest/gtest.h>

namespace zelk {
namespace {

// Two screens side by side, the right one lower and with a panel on top.
TEST(WindowPlaces, AFrameIsKeptWhollyOnTheScreenItOverlapsMost) {
    const QList<QRect> screens{{0, 0, 1024, 768}, {1024, 40, 1280, 984}};
    struct Case {
        const char* what;
        QRect frame;
        QPoint kept;
    };
    const Case cases[] = {
        {"wholly on the first", {100, 50, 400, 300}, {100, 50}},
        {"wholly on the second", {1500, 300, 400, 300}, {1500, 300}},
        {"beyond every screen, to the right: on the first", {3000, 100, 400, 300}, {624, 100}},
        {"beyond every screen, up and left", {-900, -500, 400, 300}, {0, 0}},
        {"more on the first than the second", {800, 10, 400, 300}, {624, 10}},
        {"more on the second, above its panel", {1000, 0, 400, 300}, {1024, 40}},
        {"below the first", {100, 700, 400, 300}, {100, 468}},
        {"larger than the first: its top left stays", {-50, -50, 1100, 900}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeptOnScreen(c.frame, screens), c.kept) << c.what;
    EXPECT_EQ(KeptOnScreen({3000, 100, 400, 300}, {}), QPoint(3000, 100)) << "no screen";
}

} // namespace
} // namespace zelk
