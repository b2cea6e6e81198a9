#include "common/Mailbox.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <thread>
#include <vector>

namespace zelk {
namespace {

using test::WaitUntil;

// Work from several threads runs on the mailbox's thread, every piece once,
// each thread's pieces in the order they were posted.
TEST(Mailbox, RunsEveryPieceOnItsThreadInTheOrderOfEachPoster) {
    constexpr int kPosters = 4;
    constexpr int kPieces = 500;
    Mailbox mailbox;
    QThread* const home = QThread::currentThread();
    std::vector<std::vector<int>> seen(kPosters); // the window thread only
    int ran = 0;
    bool onHome = true;
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPieces; ++i)
                mailbox.Post([&, p, i] {
                    onHome = onHome && QThread::currentThread() == home;
                    seen[static_cast<std::size_t>(p)].push_back(i);
                    ++ran;
                });
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    ASSERT_TRUE(WaitUntil([&] { return ran == kPosters * kPieces; }));
    EXPECT_TRUE(onHome);
    for (const std::vector<int>& pieces : seen) {
        ASSERT_EQ(pieces.size(), std::size_t{kPieces});
        for (int i = 0; i < kPieces; ++i)
            EXPECT_EQ(pieces[static_cast<std::size_t>(i)], i);
    }
}

// An owner that goes takes its waiting work with it, unrun, and a piece may
// end the owner while later pieces wait.
TEST(Mailbox, WorkLeftWhenTheMailboxGoesIsDroppedUnrun) {
    auto mailbox = std::make_unique<Mailbox>();
    int ran = 0;
    auto capture = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = capture;
    mailbox->Post([&] {
        ++ran;
        mailbox.reset();
    });
    mailbox->Post([&ran, capture] { ran += 100; });
    capture.reset();
    ASSERT_TRUE(WaitUntil([&] { return mailbox == nullptr; }));
    // The second piece's wake-up, if still queued, finds no mailbox.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace zelk
