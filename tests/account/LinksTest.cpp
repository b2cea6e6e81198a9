/*
 * Drives link labels, the about box and the main window's Help menu with simulated mouse events
 * and triggered actions. The label tests read font, palette and cursor after the pointer has
 * moved. Where a URL should be opened, a recorder registered for its scheme receives the request
 * instead of the desktop's mail program or browser, so it has to exist before the click and live
 * until its list has been checked.
 */
#include "UrlRecorder.h"
#include "account/InfoLinks.h"
#include "account/widgets/CAboutDialog.h"
#include "account/widgets/HyperlinkLabel.h"
#include "app/CommandIds.h"
#include "app/MainFrame.h"
#include "common/widgets/ObjectNames.h"
#include "support/QtPrint.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace zelk {
namespace {

bool Underlined(const QLabel* label) {
    return label->font().underline();
}

// Two links beside a plain label in one window: each link alone is blue and
// underlined while the pointer is over it; the plain label never changes.
TEST(HyperlinkLabel, ColoursAndUnderlinesOnlyItself) {
    QDialog dialog;
    auto* first = new HyperlinkLabel(QStringLiteral("first"), &dialog);
    auto* second = new HyperlinkLabel(QStringLiteral("second"), &dialog);
    auto* plain = new QLabel(QStringLiteral("plain"), &dialog);
    first->setGeometry(0, 0, 80, 20);
    second->setGeometry(0, 30, 80, 20);
    plain->setGeometry(0, 60, 80, 20);
    dialog.resize(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    const QColor plainColor = plain->palette().color(QPalette::WindowText);
    // Were the plain text already this blue, the checks below could not tell a link from a label.
    ASSERT_NE(plainColor, QColor(0, 0, 192));
    for (const HyperlinkLabel* link : {first, second}) {
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 192));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_FALSE(Underlined(link));
    }

    QTest::mouseMove(first, QPoint(5, 5));
    EXPECT_TRUE(Underlined(first));
    EXPECT_FALSE(Underlined(second));
    QTest::mouseMove(second, QPoint(5, 5));
    EXPECT_FALSE(Underlined(first));
    EXPECT_TRUE(Underlined(second));
    QTest::mouseMove(plain, QPoint(5, 5));
    EXPECT_FALSE(Underlined(second));
    EXPECT_FALSE(Underlined(plain));
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), plainColor);
    // Children inherit the dialog's palette, so a link that coloured its parent would recolour its
    // neighbours too.
    EXPECT_EQ(dialog.palette().color(QPalette::WindowText), plainColor);
}

// A window closed with the pointer on its link shows the link plain when it
// is opened again.
TEST(HyperlinkLabel, ClosedWhileHoveredComesBackPlain) {
    QDialog dialog;
    auto* link = new HyperlinkLabel(QStringLiteral("link"), &dialog);
    link->setGeometry(0, 0, 80, 20);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseMove(link, QPoint(5, 5));
    ASSERT_TRUE(Underlined(link));
    // The pointer is not moved off the link first, so the underline has to go through hiding and
    // showing alone.
    dialog.hide();
    dialog.show();
    EXPECT_FALSE(Underlined(link));
}

// A click on the link is reported once; a press that slides off is none.
TEST(HyperlinkLabel, ReportsEachClickOnce) {
    QDialog dialog;
    auto* link = new HyperlinkLabel(QStringLiteral("link"), &dialog);
    link->setGeometry(0, 0, 80, 20);
    dialog.resize(100, 100);
    dialog.show();
    QSignalSpy clicks(link, &HyperlinkLabel::Clicked);
    QTest::mouseMove(link, QPoint(5, 5));
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(5, 5));
    // The link ends at y = 20 and the release comes at y = 60, so the count stays at the 1 of the
    // first click.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(5, 60));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(AboutBox, MakersNameOpensAMailToTheMaker) {
    test::UrlRecorder handler({"mailto"});
    CAboutDialog about(nullptr);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About ZELK Client"));
    QStringList texts;
    for (const QLabel* label : about.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("ZELK Client Version 1.1")) << qPrintable(texts.join('|'));

    auto* maker = about.findChild<HyperlinkLabel*>(ControlName(1004));
    ASSERT_NE(maker, nullptr);
    EXPECT_EQ(maker->text(), QStringLiteral("Orvane"));
    QTest::mouseMove(maker, QPoint(2, 2));
    ASSERT_TRUE(Underlined(maker));
    QTest::mouseClick(maker, Qt::LeftButton, {}, QPoint(2, 2));
    // Ends the test here if nothing was recorded, since the lines below read the first entry.
    ASSERT_EQ(handler.opened.size(), 1);
    EXPECT_EQ(handler.opened[0], MakerMailUrl());
    EXPECT_EQ(handler.opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(handler.opened[0].path().contains('@')) << qPrintable(handler.opened[0].path());
}

// The Help menu of the main window: the help index beside the program, the
// web site, and the about box, which runs modally.
TEST(HelpMenu, OpensHelpWebSiteAndAboutBox) {
    test::UrlRecorder handler({"file", "http", "https"});
    MainFrame frame;
    frame.show();

    frame.Action(cmd::kHelp)->trigger();
    frame.Action(cmd::kWebSite)->trigger();
    // Comparing whole lists also checks the order and that neither action opens a URL twice.
    EXPECT_EQ(handler.opened,
              (QList<QUrl>{QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                               QStringLiteral("/Client Help/index.html")),
                           WebSiteUrl()}));

    bool aboutShown = false;
    // The about action returns only after its box has closed, so the check is queued beforehand
    // and runs in the box's own event loop. It closes whatever window is modal, even one of the
    // wrong type: the test then fails on aboutShown instead of hanging in trigger().
    QTimer::singleShot(0, &frame, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        aboutShown = qobject_cast<CAboutDialog*>(modal) != nullptr;
        if (modal)
            modal->close();
    });
    frame.Action(cmd::kAbout)->trigger();
    EXPECT_TRUE(aboutShown);
}

} // namespace
} // namespace zelk
