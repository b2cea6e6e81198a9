// The report of a dive made from a folder written here: what was dived,
// the recordings and snapshots, three events (one during a recording, one
// without its picture, a note that looks like markup) and a damaged line in
// each file; the page parsed back (its summary and sections, the plot, the
// lines skipped, nothing that runs or reaches out) and the PDF's pages; a
// dive without events, of readings alone; a folder that is no dive.
#include "dive/DiveReport.h"

#include "dive/DiveEvents.h"
#include "dive/DiveFormat.h"
#include "dive/DiveInfo.h"
#include "dive/DiveMedia.h"
#include "recording/TelemetryFormat.h"
#include "support/QtPrint.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <map>

namespace zelk::dive {
namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray TableHeader() {
    QByteArray line;
    for (const auto name : telemetry::kColumnNames)
        line += (line.isEmpty() ? "" : ",") + QByteArray(name.data(), qsizetype(name.size()));
    return line + '\n';
}

// Ten minutes of a dive from 12:00:00, a reading a second: down to 12.5 m at
// 12:06:15, then up again.
QByteArray DiveTable() {
    QByteArray table = TableHeader();
    const QDateTime start(QDate(2027, 1, 4), QTime(12, 0, 0));
    for (int second = 0; second < 600; ++second) {
        const int depthDm = second <= 375 ? second / 3 : 125 - (second - 375) / 3;
        table +=
            QStringLiteral("%1,%2,80,90,%3,0,0,0,0,\n")
                .arg(second)
                .arg(start.addSecs(second).toString(QLatin1String(telemetry::kLocalTimeFormat)))
                .arg(depthDm / 10.0, 0, 'f', 1)
                .toLatin1();
        if (second == 100)
            table += "101,2027-01-04 12:01:41.000,80,ninety,5.0,0,0,0,0,\n"; // damaged
    }
    return table;
}

std::vector<DiveEvent> ThreeEvents() {
    return {
        {1, "2027-01-04 12:02:00", 4.0, 90.0, 80, "", std::nullopt, "event 001.jpg",
         "Start of the weld"},
        {2, "2027-01-04 12:06:15", 12.5, 91.5, 80, "/dives/2027.01.04 12.05.00.avi", 1875,
         "event 002.jpg", "<script>alert(1)</script> crack & rust"},
        {3, "2027-01-04 12:09:00", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, "",
         ""},
    };
}

// The vehicle and times of the dive, half a minute before its readings
// begin and after they end, and a line that is no key's.
QByteArray DiveInfoText() {
    DiveInfo info{"Digital ZELK", "127.0.0.1", QDateTime(QDate(2027, 1, 4), QTime(11, 59, 30)),
                  QDateTime(QDate(2027, 1, 4), QTime(12, 10, 30))};
    return DiveInfoFile::Text(info) + "a line of nothing\n";
}

// The recording of event 2 with its length, one the program's end cut short
// (gone from the disk since), a snapshot, and a damaged row.
QByteArray MediaText() {
    return MediaTable::Text({
               {DiveMedia::Kind::Recording, "2027-01-04 12:05:00", "/dives/2027.01.04 12.05.00.avi",
                754'120},
               {DiveMedia::Kind::Snapshot, "2027-01-04 12:07:00", "/dives/2027.01.04 12.07.00.jpg",
                std::nullopt},
               {DiveMedia::Kind::Recording, "2027-01-04 12:08:00", "/dives/2027.01.04 12.08.00.avi",
                std::nullopt},
           }) +
           "film,2027-01-04 12:09:00,/dives/x.avi,\n";
}

// The elements of a page, as parsed.
struct Page {
    QString error;
    std::multimap<QString, QXmlStreamAttributes> elements;
    QString text;

    std::vector<QXmlStreamAttributes> All(const QString& name) const {
        std::vector<QXmlStreamAttributes> found;
        const auto [first, last] = elements.equal_range(name);
        for (auto it = first; it != last; ++it)
            found.push_back(it->second);
        return found;
    }
};

Page ParsePage(const QString& path) {
    QFile file(path);
    Page page;
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("no page"), {}, {}};
    QXmlStreamReader reader(&file);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            page.elements.emplace(reader.name().toString(), reader.attributes());
        else if (reader.isCharacters())
            page.text += reader.text();
    }
    if (reader.hasError())
        page.error = reader.errorString();
    return page;
}

QImage FromDataUri(const QString& uri, const char* type) {
    const QString prefix = QStringLiteral("data:%1;base64,").arg(QLatin1String(type));
    if (!uri.startsWith(prefix))
        return {};
    return QImage::fromData(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()));
}

qsizetype PdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression page(QStringLiteral(R"(/Type\s*/Page[^s])"));
    return QString::fromLatin1(file.readAll()).count(page);
}

class DiveReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkdir(name));
        folder = QDir(root.filePath(name));
    }
    bool WriteEvents(const std::vector<DiveEvent>& events, const QByteArray& damaged = {}) {
        QByteArray table = EventsTable::HeaderLine();
        for (const DiveEvent& event : events)
            table += EventsTable::Line(event);
        return WriteFile(folder.filePath(QLatin1String(kEventsFile)), table + damaged);
    }

    QTemporaryDir root;
    const QString name = QStringLiteral("2027.01.04 12.00.00 dive");
    QDir folder;
};

TEST_F(DiveReportTest, TellsTheDiveItsEventsAndTheLinesItSkipped) {
    ASSERT_TRUE(WriteFile(folder.filePath(QLatin1String(kTelemetryFile)), DiveTable()));
    ASSERT_TRUE(WriteEvents(ThreeEvents(), "4,2027-01-04 12:09:30,\"open quote,,,,,,,\n"));
    ASSERT_TRUE(WriteFile(folder.filePath(QLatin1String(kDiveInfoFile)), DiveInfoText()));
    ASSERT_TRUE(WriteFile(folder.filePath(QLatin1String(kMediaFile)), MediaText()));
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(QColor(0, 90, 140));
    ASSERT_TRUE(picture.save(folder.filePath(EventPictureName(1))));
    ASSERT_TRUE(picture.save(folder.filePath(EventPictureName(2))));

    std::vector<double> progress;
    const DiveReportResult result =
        WriteDiveReport(folder.path(), [&](double done) { progress.push_back(done); });
    ASSERT_TRUE(result.written) << result.message.toStdString();
    EXPECT_EQ(result.htmlPath, folder.filePath(QLatin1String(kReportHtmlFile)));
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    const Page page = ParsePage(result.htmlPath);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    // One section per event, in order, each with its facts.
    std::vector<QString> sections;
    for (const QXmlStreamAttributes& div : page.All(QStringLiteral("div")))
        if (div.value(QStringLiteral("class")) == QStringLiteral("event"))
            sections.push_back(div.value(QStringLiteral("id")).toString());
    std::sort(sections.begin(), sections.end());
    EXPECT_EQ(sections, (std::vector<QString>{"event-1", "event-2", "event-3"}));
    for (const char* fact :
         {"2027-01-04 12:06:15", "12.5 m", "91.5\u00B0", "2027.01.04 12.05.00.avi, frame 1875",
          "Start of the weld", "No picture was taken."})
        EXPECT_TRUE(page.text.contains(QString::fromUtf8(fact))) << fact;
    // The summary: the vehicle, the dive's times as logged, its depth, the
    // recordings (the one its event names once) and snapshots, the lines
    // skipped.
    for (const char* fact :
         {"Digital ZELK at 127.0.0.1", "2027-01-04 11:59:30", "2027-01-04 12:10:30", "0:11:00",
          "12.5 m at 12:06:15", "2027.01.04 12.05.00.avi, 12:34",
          "2027.01.04 12.08.00.avi, could not be read", "2027.01.04 12.07.00.jpg",
          "1 line of telemetry.csv could not be read and was skipped.",
          "1 line of events.csv could not be read and was skipped.",
          "1 line of media.csv could not be read and was skipped.",
          "1 line of dive.ini could not be read and was skipped."})
        EXPECT_TRUE(page.text.contains(QLatin1String(fact))) << fact;
    // Once in the summary, once in its event's section.
    EXPECT_EQ(page.text.count(QLatin1String("2027.01.04 12.05.00.avi, ")), 2);

    // The plot and the pictures are in the page, each at the size shown.
    std::map<QString, QImage> images;
    for (const QXmlStreamAttributes& img : page.All(QStringLiteral("img"))) {
        const QString source = img.value(QStringLiteral("src")).toString();
        QImage image = FromDataUri(source, "image/png");
        if (image.isNull())
            image = FromDataUri(source, "image/jpeg");
        EXPECT_FALSE(image.isNull()) << source.left(40).toStdString();
        images[img.value(QStringLiteral("alt")).toString()] = image;
    }
    ASSERT_EQ(images.size(), 3U);
    EXPECT_EQ(images["Depth over time, with the events marked"].size(), QSize(1280, 416));
    EXPECT_EQ(images["Event 1"].size(), QSize(400, 225));
    EXPECT_EQ(images["Event 2"].size(), QSize(400, 225));

    // The note that looks like markup is text; nothing runs, nothing is fetched.
    EXPECT_TRUE(page.text.contains(QLatin1String("<script>alert(1)</script> crack & rust")));
    EXPECT_TRUE(page.All(QStringLiteral("script")).empty());
    for (const auto& [element, attributes] : page.elements)
        for (const QXmlStreamAttribute& attribute : attributes)
            EXPECT_FALSE(attribute.value().contains(QLatin1String("://")))
                << element.toStdString() << " " << attribute.name().toString().toStdString();

    // The PDF: the summary with the plot, then three events of a third of a
    // page each.
    EXPECT_EQ(PdfPageCount(result.pdfPath), result.pages);
    EXPECT_EQ(result.pages, 2);
}

// A folder of readings alone (another program's, or the log's files lost):
// its readings tell the dive's times.
TEST_F(DiveReportTest, SaysSoWhenTheDiveHasNoEvents) {
    ASSERT_TRUE(WriteFile(folder.filePath(QLatin1String(kTelemetryFile)), DiveTable()));
    ASSERT_TRUE(WriteEvents({}));
    const DiveReportResult result = WriteDiveReport(folder.path());
    ASSERT_TRUE(result.written) << result.message.toStdString();
    const Page page = ParsePage(result.htmlPath);
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    EXPECT_TRUE(page.text.contains(QLatin1String("No events were marked in this dive.")));
    for (const char* fact :
         {"Vehicle", "not recorded", "2027-01-04 12:00:00", "2027-01-04 12:09:59", "0:09:59"})
        EXPECT_TRUE(page.text.contains(QLatin1String(fact))) << fact;
    EXPECT_EQ(page.text.count(QLatin1String("none")), 2) << page.text.toStdString();
    EXPECT_EQ(PdfPageCount(result.pdfPath), 1);
}

TEST_F(DiveReportTest, AReportStoppedHalfWayLeavesTheEarlierOneAsItWas) {
    ASSERT_TRUE(WriteFile(folder.filePath(QLatin1String(kTelemetryFile)), DiveTable()));
    std::vector<DiveEvent> events;
    for (int number = 1; number <= 20; ++number)
        events.push_back({number, "2027-01-04 12:02:00", 4.0, 90.0, 80, "", std::nullopt, "", ""});
    ASSERT_TRUE(WriteEvents(events));
    ASSERT_TRUE(WriteDiveReport(folder.path()).written);
    const auto read = [&](const char* name) {
        QFile file(folder.filePath(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray page = read(kReportHtmlFile);
    const QByteArray pdf = read(kReportPdfFile);

    for (DiveEvent& event : events)
        event.note = QStringLiteral("seen again");
    ASSERT_TRUE(WriteEvents(events));
    std::atomic<bool> stop = false;
    const DiveReportResult result = WriteDiveReport(
        folder.path(), [&](double done) { stop = stop || done > 0.5; }, &stop);
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.message.isEmpty()) << result.message.toStdString();
    EXPECT_EQ(read(kReportHtmlFile), page);
    EXPECT_EQ(read(kReportPdfFile), pdf);
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 4)
        << folder.entryList().join(' ').toStdString();
}

TEST_F(DiveReportTest, WritesNothingIntoAFolderThatIsNoDive) {
    const DiveReportResult result = WriteDiveReport(folder.path());
    EXPECT_FALSE(result.written);
    EXPECT_TRUE(result.message.contains(QLatin1String("is no dive")))
        << result.message.toStdString();
    EXPECT_TRUE(folder.isEmpty());
}

} // namespace
} // namespace zelk::dive
