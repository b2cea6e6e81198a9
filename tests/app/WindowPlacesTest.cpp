#include "app/WindowPlaces.h"

#include <QTest>
#include <QWidget>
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

// A window put back at (720, 40); the window manager frames it at frame, the
// operator then drags it to moved (or not), and it is hidden and shown again.
TEST(WindowPlaces, OnlyThePlacesTheOperatorMovedToAreSaved) {
    const QPoint placed(720, 40);
    {
        PlaceMemory piled(placed);
        piled.Moved(); // the window manager's own placing, before the frame
        piled.Framed();
        EXPECT_EQ(piled.ToSave({0, 0}), placed) << "piled at the top left, not moved";
    }
    {
        PlaceMemory dragged(placed);
        dragged.Framed();
        dragged.Moved();
        EXPECT_EQ(dragged.ToSave({858, 54}), QPoint(858, 54)) << "dragged by the operator";
        dragged.Hidden({858, 54});
        dragged.Moved();
        dragged.Framed();
        EXPECT_EQ(dragged.ToSave({0, 0}), QPoint(858, 54)) << "shown again and piled";
    }
    {
        PlaceMemory hidden(placed);
        hidden.Hidden({0, 0});
        hidden.Framed();
        EXPECT_EQ(hidden.ToSave({5, 5}), placed) << "hidden before it was ever framed";
    }
}

// The same through a real window: a move while the window is being mapped
// stands for a window manager that piles it; one once it is on the screen,
// for the operator's drag.
TEST(WindowPlaces, AWindowPiledWhileMappedIsSavedAtItsPlace) {
    QWidget window;
    window.resize(200, 100);
    PlaceFrame(window, {300, 200});
    window.show();
    window.move(0, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(FramePlace(window), QPoint(300, 200));
    window.move(150, 120);
    EXPECT_EQ(FramePlace(window), window.frameGeometry().topLeft());
    EXPECT_EQ(FramePlace(window), QPoint(150, 120));
}

} // namespace
} // namespace zelk
