// The bookkeeping of puts on the screen against a server that answers when
// the test says: an image is held until the server is done with it, the
// number in flight is bounded, the newest picture waits for room and still
// reaches the screen once the server caught up.
#include "platform/ScreenPuts.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

// Answers every request up to answeredUpTo; records the pictures put, by
// their colour.
struct FakeServer {
    std::vector<int> put;
    ScreenPuts::Ticket nextTicket = 1;
    ScreenPuts::Ticket answeredUpTo = 0;
    bool refuses = false;
    std::vector<ScreenPuts::Ticket> forgotten;

    ScreenPuts::Server Calls() {
        return {[this](const ScreenPut& p) -> std::optional<ScreenPuts::Ticket> {
                    if (refuses)
                        return std::nullopt;
                    put.push_back(qBlue(p.image.pixel(0, 0)));
                    return nextTicket++;
                },
                [this](ScreenPuts::Ticket ticket) { return ticket <= answeredUpTo; },
                [this](ScreenPuts::Ticket ticket) { forgotten.push_back(ticket); }};
    }
    void CatchUp() { answeredUpTo = nextTicket - 1; }
};

QImage Picture(QRgb colour) {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

ScreenPut Whole(const QImage& image) {
    return {image, image.rect(), {0, 0}};
}

TEST(ScreenPutsTest, HoldsAnImageUntilTheServerAnsweredForItsPut) {
    FakeServer server;
    ScreenPuts puts(2, server.Calls());
    const QImage first = Picture(1);
    const QImage second = Picture(2);
    ASSERT_EQ(puts.Put(Whole(first)), ScreenPuts::Outcome::Sent);
    ASSERT_EQ(puts.Put(Whole(second)), ScreenPuts::Outcome::Sent);

    // Not answered: both stay held, however often it looks.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(puts.Retry(), ScreenPuts::Outcome::Sent);
    EXPECT_FALSE(first.isDetached());
    EXPECT_FALSE(second.isDetached());
    EXPECT_TRUE(puts.Busy());

    // The server got past the first put only.
    server.answeredUpTo = 1;
    puts.Retry();
    EXPECT_TRUE(first.isDetached());
    EXPECT_FALSE(second.isDetached());

    server.CatchUp();
    puts.Retry();
    EXPECT_TRUE(second.isDetached());
    EXPECT_FALSE(puts.Busy());
}

TEST(ScreenPutsTest, TheNewestPictureWaitsForRoomAndIsPutOnceTheServerCaughtUp) {
    FakeServer server;
    ScreenPuts puts(2, server.Calls());
    puts.Put(Whole(Picture(1)));
    puts.Put(Whole(Picture(2)));
    const QImage skipped = Picture(3);
    EXPECT_EQ(puts.Put(Whole(skipped)), ScreenPuts::Outcome::Waiting);
    EXPECT_EQ(puts.Put(Whole(Picture(4))), ScreenPuts::Outcome::Waiting);
    EXPECT_TRUE(skipped.isDetached()) << "a newer picture took its place";
    EXPECT_EQ(puts.InFlight(), 2U);
    EXPECT_EQ(puts.Retry(), ScreenPuts::Outcome::Waiting);

    // The stream stands still now; the last picture goes once there is room.
    server.answeredUpTo = 1;
    EXPECT_EQ(puts.Retry(), ScreenPuts::Outcome::Sent);
    EXPECT_EQ(server.put, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(puts.Retry(), ScreenPuts::Outcome::Sent);
    EXPECT_EQ(server.put.size(), 3U) << "put once";

    server.CatchUp();
    puts.Retry();
    EXPECT_FALSE(puts.Busy());
}

TEST(ScreenPutsTest, APictureShownAnotherWayIsNotPutLater) {
    FakeServer server;
    ScreenPuts puts(1, server.Calls());
    puts.Put(Whole(Picture(1)));
    EXPECT_EQ(puts.Put(Whole(Picture(2))), ScreenPuts::Outcome::Waiting);
    puts.DropWaiting();
    server.CatchUp();
    EXPECT_EQ(puts.Retry(), ScreenPuts::Outcome::Sent);
    EXPECT_EQ(server.put, std::vector<int>{1});
    EXPECT_FALSE(puts.Busy());
}

TEST(ScreenPutsTest, APutRefusedHoldsNothing) {
    FakeServer server;
    server.refuses = true;
    ScreenPuts puts(2, server.Calls());
    const QImage image = Picture(1);
    EXPECT_EQ(puts.Put(Whole(image)), ScreenPuts::Outcome::Failed);
    EXPECT_TRUE(image.isDetached());
    EXPECT_FALSE(puts.Busy());
}

TEST(ScreenPutsTest, AnswersStillDueAreForgottenAtTheEnd) {
    FakeServer server;
    {
        ScreenPuts puts(3, server.Calls());
        puts.Put(Whole(Picture(1)));
        puts.Put(Whole(Picture(2)));
        server.answeredUpTo = 1;
        puts.Put(Whole(Picture(3)));
    }
    EXPECT_EQ(server.forgotten, (std::vector<ScreenPuts::Ticket>{2, 3}));
}

} // namespace
} // namespace zelk
