/*
 * Checks the text form of the events table by putting rows from EventsTable::Line after
 * EventsTable::HeaderLine and reading the bytes back from memory. The header has to come first, as
 * rows without it count as skipped lines. Each read gives one EventsRead with the events accepted,
 * the number of lines skipped and whether the limit on events cut it short.
 */
#include "dive/DiveEvents.h"

#include <QBuffer>
#include <QLocale>

#include <gtest/gtest.h>

namespace zelk::dive {
namespace {

// QBuffer reads through a pointer to a non-const array, so the bytes are taken by value and live
// until the read returns.
EventsRead ReadBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return EventsTable::Read(buffer);
}

TEST(DiveEventsTable, EventsReadBackAsWrittenWhateverTheirNotesHold) {
    const std::vector<DiveEvent> written{
        {1, "2027-01-04 12:03:04", 12.5, 271.5, 80, "dive.avi", 1234, "event 001.jpg",
         "crack, 20 cm"},
        {2, "2027-01-04 12:04:00", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, "",
         ""},
        {3, "2027-01-04 12:05:00", 0.0, 0.0, 0, "weld \"B\", east.avi", 0, "event 003.jpg",
         "said \"corroded\"\r\non two lines"},
    };
    QByteArray bytes = EventsTable::HeaderLine();
    for (const auto& event : written)
        bytes += EventsTable::Line(event);
    // The header and three rows end four lines; the CR LF inside the third note must not add a
    // fifth.
    EXPECT_EQ(bytes.count('\n'), 4) << "one line a row";

    const EventsRead read = ReadBytes(bytes);
    ASSERT_EQ(read.events.size(), written.size());
    EXPECT_EQ(read.skippedLines, 0);
    EXPECT_EQ(read.events[0], written[0]);
    EXPECT_EQ(read.events[1], written[1]);
    // The third event cannot be compared whole, since the CR and the LF of its note each come back
    // as a space.
    EXPECT_EQ(read.events[2].recordingFile, written[2].recordingFile);
    EXPECT_EQ(read.events[2].note, "said \"corroded\"  on two lines");
}

TEST(DiveEventsTable, NumbersAreWrittenAlikeUnderEveryLocale) {
    QLocale::setDefault(QLocale(QLocale::German));
    // A German decimal comma would split 1234,50 into two fields.
    const QByteArray line = EventsTable::Line({7, "t", 1234.5, 90.0, 3, "", 5, "", ""});
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(line, "7,t,1234.50,90.0,3,,5,,\n");
}

TEST(DiveEventsTable, LinesThatAreNoRowAreSkippedAndCounted) {
    const QByteArray header = EventsTable::HeaderLine();
    const QByteArray good = EventsTable::Line({1, "t", 1.0, 2.0, 3, "", std::nullopt, "", "ok"});
    struct Case {
        const char* what;
        QByteArray bytes;
        std::size_t events;
        std::int64_t skipped;
    };
    // A damaged row is followed by a good one, so one event with one skipped line proves that
    // reading goes on after the damage, even after an open quote.
    const std::vector<Case> cases{
        {"empty file", "", 0, 0},
        {"no header: nothing is trusted", good + good, 0, 2},
        {"byte-order mark before the header", "\xEF\xBB\xBF" + header + good, 1, 0},
        {"Windows line ends", header + good.chopped(1) + "\r\n", 1, 0},
        {"a field too few", header + "1,t,1,2,3,,,\n" + good, 1, 1},
        {"a field too many", header + "1,t,1,2,3,,,,,x\n" + good, 1, 1},
        {"a quote left open", header + "1,t,1,2,3,,,,\"open\n" + good, 1, 1},
        {"a number that is none", header + "1,t,deep,2,3,,,,\n" + good, 1, 1},
        {"number 0", header + "0,t,1,2,3,,,,\n" + good, 1, 1},
        {"a line too long",
         header + "1,t,1,2,3,,,," + QByteArray(EventsTable::kLongestLine, 'x') + "\n" + good, 1, 1},
        {"last line without its end", header + good.chopped(1), 1, 0},
        {"blank lines", header + "\n\n" + good, 1, 0},
    };
    for (const auto& c : cases) {
        const EventsRead read = ReadBytes(c.bytes);
        EXPECT_EQ(read.events.size(), c.events) << c.what;
        EXPECT_EQ(read.skippedLines, c.skipped) << c.what;
    }
}

TEST(DiveEventsTable, ReadsNoMoreThanItIsAllowed) {
    QByteArray bytes = EventsTable::HeaderLine();
    const QByteArray row = EventsTable::Line({1, "t", 1.0, 2.0, 3, "", std::nullopt, "", ""});
    // The <= adds one row more than the table may hold.
    for (std::size_t i = 0; i <= EventsTable::kMostEvents; ++i)
        bytes += row;
    const EventsRead read = ReadBytes(bytes);
    EXPECT_EQ(read.events.size(), EventsTable::kMostEvents);
    EXPECT_TRUE(read.cutShort);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The second argument limits the bytes read, here to the header and two rows.
    const EventsRead firstRows =
        EventsTable::Read(buffer, EventsTable::HeaderLine().size() + 2 * row.size());
    EXPECT_EQ(firstRows.events.size(), 2U);
}

} // namespace
} // namespace zelk::dive
