#include "app/MainFrame.h"

#include <QAction>
#include <QIcon>
#include <QToolBar>
#include <gtest/gtest.h>

namespace zelk {
namespace {

// A scaled screen (150 %, 200 %) takes the toolbar's and the program's
// icons at twice their pixels, drawn so, rather than enlarged.
TEST(ToolbarIcons, EveryIconHasATwiceAsLargeDrawing) {
    MainFrame frame;
    std::vector<QIcon> icons{frame.windowIcon()};
    for (const QToolBar* bar : frame.findChildren<QToolBar*>()) {
        for (const QAction* action : bar->actions()) {
            if (!action->isSeparator())
                icons.push_back(action->icon());
        }
    }
    ASSERT_GE(icons.size(), 7u);
    for (const QIcon& icon : icons) {
        const QList<QSize> sizes = icon.availableSizes();
        EXPECT_TRUE(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(64, 64))) << sizes.size();
        const QPixmap doubled = icon.pixmap(QSize(32, 32), 2.0);
        EXPECT_EQ(doubled.size(), QSize(64, 64));
    }
}

} // namespace
} // namespace zelk
