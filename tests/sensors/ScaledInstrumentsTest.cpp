// The instruments on a screen scaled to 150 % (this program runs with
// QT_SCALE_FACTOR=1.5, see CMakeLists.txt): a control at a whole position of
// the window's units starts half-way into a device pixel.
#include "sensors/widgets/CLightGauge.h"

#include <QImage>
#include <gtest/gtest.h>

namespace zelk {
namespace {

// The light bar's frame is on the first and last pixels the bar covers on
// the screen, on every side: full, the bar is yellow inside, and what lies
// around it is the window's own colour.
TEST(ScaledInstrumentsTest, TheLightBarsFrameKeepsItsFourEdges) {
    QWidget window;
    window.resize(160, 60);
    auto* gauge = new CLightGauge(&window);
    gauge->setGeometry(13, 13, 113, 22);
    gauge->SetLight(100);
    window.show();
    ASSERT_EQ(window.devicePixelRatioF(), 1.5) << "run with QT_SCALE_FACTOR=1.5";
    const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb around = drawn.pixel(1, 1);
    const QRgb ink = qRgb(0, 0, 0);
    // The edge pixels of the bar along a line through its middle.
    const auto ends = [&](QPoint from, QPoint step) {
        std::vector<QRgb> covered;
        for (QPoint p = from; drawn.rect().contains(p); p += step) {
            if (drawn.pixel(p) != around)
                covered.push_back(drawn.pixel(p));
        }
        return covered;
    };
    const int middleX = qRound((13 + 56) * 1.5);
    const int middleY = qRound((13 + 11) * 1.5);
    for (const auto& [line, what] :
         {std::pair{ends({middleX, 0}, {0, 1}), "down"}, {ends({0, middleY}, {1, 0}), "across"}}) {
        ASSERT_GE(line.size(), 3u) << what;
        EXPECT_EQ(line.front(), ink) << what;
        EXPECT_EQ(line.back(), ink) << what;
        EXPECT_EQ(line[line.size() / 2], qRgb(255, 255, 0)) << what;
    }
}

} // namespace
} // namespace zelk
