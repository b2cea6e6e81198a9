/*
 * Reads a dive's tables from its folder and writes one report twice, as an HTML page and as a PDF.
 * WriteDiveReport gathers the readings, events and summary into DiveFacts, draws the plot, then
 * sends each block through the same HTML builders two times: once with images embedded as data
 * URIs for the page, once with images named as document resources for PdfPages, which lays the
 * blocks down the sheets. Both outputs are QSaveFiles, so nothing under the final names changes
 * before commit. PdfPages must begin before a block is laid out and end before the PDF is
 * committed or cancelled.
 */
#include "dive/DiveReport.h"

#include "dive/DiveEvents.h"
#include "dive/DiveFormat.h"
#include "dive/DivePlot.h"
#include "dive/DiveSummary.h"
#include "recording/RegularFile.h"
#include "replay/AviReader.h"
#include "replay/DepthProfile.h"
#include "replay/ReplaySession.h"
#include "replay/TelemetryTable.h"

#include "common/StreamTime.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

#include <cmath>
#include <optional>

namespace zelk::dive {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Each picture is shown within this box, and read at that size.
constexpr QSize kPictureBox(400, 300);
// The plot, drawn at twice the size it is shown at, for print.
constexpr QSize kPlotSize(1280, 416);
// Exactly half of kPlotSize; the two must keep the same proportions, or the plot is shown
// stretched.
constexpr QSize kPlotShown(640, 208);
// A larger file, or a picture wider or taller, is no picture of an event's
// (the camera's are at most 4096 pixels across).
constexpr qint64 kLargestPicture = 64LL * 1024 * 1024;
// Compared with the size the picture's header gives, before memory for the pixels is needed.
constexpr int kLargestSide = 8192;
constexpr int kPdfResolution = 300;
// How far the reading of the dive's table takes the report, and the events.
constexpr double kTableShare = 0.3;
// The tables take progress to 0.3 and the events to 0.98; what is left covers the closing of both
// files.
constexpr double kEventsShare = 0.68;

// Serves as the page's style element and as the default style sheet of each QTextDocument, which
// knows only part of CSS. The break rules therefore help when a browser prints the page; in the
// PDF it is PdfPages::Place that keeps a block together.
constexpr char kStyle[] =
    R"(body { font-family: sans-serif; color: #222; margin: 2em auto; max-width: 62em; padding: 0 1em; }
h1 { margin-bottom: 0.2em; }
th { text-align: left; vertical-align: top; padding-right: 1em; font-weight: bold; }
td { vertical-align: top; }
.event { border-top: 1px solid #bbb; padding: 0.4em 0; break-inside: avoid; page-break-inside: avoid; }
.warning { color: #a33; }
.quiet { color: #666; }
img { border: 0; }
)";

const QString& Na() {
    static const QString text = QStringLiteral("not read");
    return text;
}

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Counts from the date and clock as they stand, with no change of time zone. The result is
// compared with the localMs of readings, so both must count days alike.
std::int64_t LocalMs(const QDateTime& time) {
    return time.date().toJulianDay() * kMsPerDay + time.time().msecsSinceStartOfDay();
}

QString DateTimeText(std::int64_t localMs) {
    // A row is made only to borrow its conversion from a count back to a date and time, the
    // reverse of LocalMs.
    TelemetryTable::Row row;
    row.localMs = localMs;
    return row.LocalTime().toString(QLatin1String(kEventTimeFormat));
}

// "H:MM:SS", hours shown however short: the replay's clock of a long recording.
QString DurationText(std::int64_t ms) {
    constexpr std::int64_t kAnHourMs = 3'600'000;
    return ReplayClockText(ms, kAnHourMs);
}

QString MetresText(double metres) {
    return QString::number(metres, 'f', 1) + QStringLiteral(" m");
}

QString LinesSkipped(std::int64_t count, const char* file) {
    return count == 1 ? QStringLiteral("1 line of %1 could not be read and was skipped.")
                            .arg(QLatin1String(file))
                      : QStringLiteral("%1 lines of %2 could not be read and were skipped.")
                            .arg(count)
                            .arg(QLatin1String(file));
}

// The dive's table of readings, summed up as it is read.
struct DiveTrack {
    // Stays false when the file cannot be opened and when what it holds is not a table; the report
    // then carries a warning but is still written.
    bool found = false;
    std::int64_t skippedLines = 0;
    DepthProfile profile; // by local time
};

DiveTrack ReadTrack(const QString& path, const std::atomic<bool>* stop,
                    const std::function<void(double)>& progress) {
    DiveTrack track;
    QFile file;
    qint64 size = 0;
    if (!OpenRegularFile(path, file, size))
        return track;
    std::int64_t rows = 0;
    // The readings go straight into the profile and are not kept here. A scan ended by stop leaves
    // a partial profile, which is why the caller checks for a stop before it uses the track.
    const TelemetryTable::Scanned scanned =
        TelemetryTable::Scan(file, size, stop, [&](const auto& /*header*/, const auto& row) {
            track.profile.Add(row.localMs, row.record.depth);
            // Telling progress once in 4096 rows keeps its cost small beside the reading, and the
            // test of size keeps the division from zero.
            if (++rows % 4096 == 0 && size > 0)
                progress(double(file.pos()) / double(size));
        });
    track.found = scanned.isTable;
    track.skippedLines = scanned.skippedLines;
    return track;
}

// A picture beside the events' table, by its plain name (nothing of it may
// lead out of the folder), read at the size it is shown at; null when it
// cannot be read.
QImage ReadPicture(const QDir& folder, const QString& name) {
    // A name refused here gives a null image like a damaged picture does, and EventHtml then words
    // the two cases: no name at all, or a picture that could not be read.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return {};
    QFile file;
    qint64 size = 0;
    if (!OpenRegularFile(folder.filePath(name), file, size) || size > kLargestPicture)
        return {};
    QImageReader reader(&file);
    // The size comes from the header, without decoding, so an oversized picture is turned away
    // cheaply. A format that cannot tell its size is turned away too.
    const QSize full = reader.size();
    if (!full.isValid() || full.width() > kLargestSide || full.height() > kLargestSide)
        return {};
    // Only larger pictures are scaled, and they keep their proportions: 1600 by 900 becomes 400 by
    // 225, while 320 by 240 stays as it is.
    if (full.width() > kPictureBox.width() || full.height() > kPictureBox.height())
        reader.setScaledSize(full.scaled(kPictureBox, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    // Checks the decoded image itself, so the box holds whatever size the decoder delivered.
    if (picture.width() > kPictureBox.width() || picture.height() > kPictureBox.height())
        picture = picture.scaled(kPictureBox, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QString DataUri(const QImage& image, const char* format, const char* type) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The 85 is the picture quality for JPEG; PNG loses nothing, and there it bears only on how
    // hard the data is compressed.
    image.save(&buffer, format, 85);
    return QStringLiteral("data:%1;base64,").arg(QLatin1String(type)) +
           QString::fromLatin1(bytes.toBase64());
}

QString Row(const QString& name, const QString& valueHtml) {
    // The value goes in as HTML, so a caller must escape any text taken from a file first. Both
    // values are filled in one call, which leaves percent signs inside them alone.
    return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, valueHtml);
}

QString ImageHtml(const QString& source, QSize size, const QString& alt) {
    // The values are filled in one after another, so source must hold nothing like %2. The callers
    // pass a base64 data URI or a plain resource name, neither with a percent sign; alt goes in
    // last and may hold anything.
    return QStringLiteral(R"(<img src="%1" width="%2" height="%3" alt="%4"/>)")
        .arg(source)
        .arg(size.width())
        .arg(size.height())
        .arg(Escaped(alt));
}

// What the report tells of the whole dive.
struct DiveFacts {
    QString name; // of the dive's folder
    DiveSummary summary;
    // Filled in the same order as summary.recordings and read by the same index, so the two must
    // stay equally long.
    std::vector<QString> recordingLengths; // beside summary.recordings
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    // Not owned: it points into the track that WriteDiveReport holds for as long as these facts
    // are used.
    const DepthProfile* profile = nullptr;
    std::size_t events = 0;
    std::vector<QString> warnings;
};

// Takes plain text and returns HTML: the items are escaped here, so callers must not escape them
// before.
QString ListHtml(const std::vector<QString>& items) {
    if (items.empty())
        return QStringLiteral("none");
    QStringList lines;
    for (const QString& item : items)
        lines << Escaped(item);
    return lines.join(QStringLiteral("<br/>"));
}

// Called once for the page and once for print with the same facts; only plotSource differs, a data
// URI or the name of a resource. An empty one puts a sentence in the plot's place.
QString SummaryHtml(const DiveFacts& facts, const QString& plotSource) {
    QString html =
        QStringLiteral("<h1>Dive report</h1>\n<p class=\"quiet\">%1</p>\n<h2>Summary</h2>\n")
            .arg(Escaped(facts.name));
    for (const QString& warning : facts.warnings)
        html += QStringLiteral("<p class=\"warning\">%1</p>\n").arg(Escaped(warning));
    const DiveSummary& summary = facts.summary;
    // Kind and address are joined by "at" when both are known, and either stands alone when the
    // other is missing.
    QString vehicle = summary.vehicleKind;
    if (!summary.vehicleAddress.isEmpty())
        vehicle +=
            (vehicle.isEmpty() ? QString() : QStringLiteral(" at ")) + summary.vehicleAddress;
    html += QStringLiteral("<table class=\"facts\" cellpadding=\"2\">\n");
    html += Row(QStringLiteral("Vehicle"),
                vehicle.isEmpty() ? QStringLiteral("not recorded") : Escaped(vehicle));
    html += Row(QStringLiteral("Start"), facts.start ? DateTimeText(*facts.start) : Na());
    html += Row(QStringLiteral("End"), facts.end ? DateTimeText(*facts.end) : Na());
    html += Row(QStringLiteral("Duration"),
                facts.start && facts.end ? DurationText(*facts.end - *facts.start) : Na());
    // Guards the dereferences of Deepest() below, which has a point to give only when the profile
    // holds readings.
    const bool depths = facts.profile != nullptr && !facts.profile->IsEmpty();
    html += Row(QStringLiteral("Deepest point"),
                depths ? QStringLiteral("%1 at %2")
                             .arg(MetresText(facts.profile->Deepest()->depthDm / 10.0),
                                  ClockText(facts.profile->Deepest()->time))
                       : QStringLiteral("no depth was read"));
    html += Row(QStringLiteral("Events"), QString::number(facts.events));
    std::vector<QString> recordings;
    for (std::size_t i = 0; i < summary.recordings.size(); ++i)
        recordings.push_back(QStringLiteral("%1, %2").arg(
            QFileInfo(summary.recordings[i].file).fileName(), facts.recordingLengths[i]));
    html += Row(QStringLiteral("Recordings"), ListHtml(recordings));
    std::vector<QString> snapshots;
    for (const QString& snapshot : summary.snapshots)
        snapshots.push_back(QFileInfo(snapshot).fileName());
    html += Row(QStringLiteral("Snapshots"), ListHtml(snapshots));
    html += QStringLiteral("</table>\n<h2>Depth over time</h2>\n");
    html += plotSource.isEmpty()
                ? QStringLiteral("<p>No depth was read in this dive.</p>\n")
                : QStringLiteral("<p>%1</p>\n")
                      .arg(ImageHtml(plotSource, kPlotShown,
                                     QStringLiteral("Depth over time, with the events marked")));
    html += QStringLiteral("<h2>Events</h2>\n");
    if (facts.events == 0)
        html += QStringLiteral("<p>No events were marked in this dive.</p>\n");
    return html;
}

QString EventHtml(const DiveEvent& event, const QString& pictureSource, QSize pictureSize) {
    QString picture;
    if (!pictureSource.isEmpty()) {
        // The link below takes the encoded file name and this image in a single arg call, so an
        // escape such as %20 in the name is not taken for a place marker.
        const QString image =
            ImageHtml(pictureSource, pictureSize, QStringLiteral("Event %1").arg(event.number));
        // The picture as taken lies beside the report.
        picture = QStringLiteral(R"(<a href="%1">%2</a>)")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(event.pictureFile)), image);
    } else {
        picture = QStringLiteral("<span class=\"quiet\">%1</span>")
                      .arg(event.pictureFile.isEmpty()
                               ? QStringLiteral("No picture was taken.")
                               : QStringLiteral("The picture %1 could not be read.")
                                     .arg(Escaped(event.pictureFile)));
    }
    QString facts;
    facts += Row(QStringLiteral("Time"), Escaped(event.localTime));
    facts +=
        Row(QStringLiteral("Depth"), event.depthMetres ? MetresText(*event.depthMetres) : Na());
    facts += Row(QStringLiteral("Heading"),
                 event.headingDegrees
                     ? QString::number(*event.headingDegrees, 'f', 1) + QStringLiteral("\u00B0")
                     : Na());
    facts += Row(QStringLiteral("Light"), event.light ? QString::number(*event.light) : Na());
    // A frame number is shown only beside a recording, since it means nothing without the file it
    // counts in.
    QString recording = QStringLiteral("none running");
    if (!event.recordingFile.isEmpty())
        recording = Escaped(QFileInfo(event.recordingFile).fileName()) +
                    (event.frame ? QStringLiteral(", frame %1").arg(*event.frame) : QString());
    facts += Row(QStringLiteral("Recording"), recording);
    facts += Row(QStringLiteral("Note"), event.note.isEmpty()
                                             ? QStringLiteral("<span class=\"quiet\">none</span>")
                                             : Escaped(event.note));
    // The picture and facts go in last and together, so a note that holds "%4" is printed as
    // written. The first column has a fixed width, the picture box and 8 more, so that the facts
    // line up from event to event even where a picture is small or missing.
    return QStringLiteral(
               "<div class=\"event\" id=\"event-%1\">\n<h3>Event %1</h3>\n"
               "<table cellpadding=\"4\"><tr><td width=\"%2\">%3</td>\n"
               "<td><table class=\"facts\" cellpadding=\"2\">\n%4</table></td></tr></table>\n"
               "</div>\n")
        .arg(event.number)
        .arg(kPictureBox.width() + 8)
        .arg(picture, facts);
}

// The report for print: blocks of text laid down the pages, each on the
// page it begins on when it fits there, else on the next; one taller than
// a page runs over as many as it needs. Each page is numbered at its foot.
class PdfPages {
public:
    // Keeps a reference to the writer, which must outlive this object. The order of calls is
    // Begin, then Document and Place for each block, then End once.
    explicit PdfPages(QPdfWriter& writer) : writer_(writer) {}

    bool Begin() {
        // Starting the painter opens the first page. The writer's resolution, page size and
        // margins must be set by now, because the body is measured from them just below.
        if (!painter_.begin(&writer_))
            return false;
        QFont font = painter_.font();
        font.setPointSizeF(8);
        painter_.setFont(font);
        // The foot takes two lines of the small footer font, and the body is what remains above
        // it. Document needs the body's width, so it cannot be called before this.
        footer_ = painter_.fontMetrics().height() * 2;
        body_ = QSizeF(writer_.width(), writer_.height() - footer_);
        return true;
    }

    // A document to lay out, for the pages, with the image it shows by
    // name (its size is known before the layout).
    std::unique_ptr<QTextDocument> Document(const QString& html, const QString& imageName,
                                            const QImage& image) {
        auto document = std::make_unique<QTextDocument>();
        // Makes sizes in points count at the writer's resolution instead of the screen's; without
        // it the text would be laid out for the wrong scale.
        document->documentLayout()->setPaintDevice(&writer_);
        if (!image.isNull())
            document->addResource(QTextDocument::ImageResource, QUrl(imageName), image);
        // The image above is added before the HTML is set, so the layout finds it; imageName must
        // equal the src used in the HTML.
        QFont font = document->defaultFont();
        font.setPointSizeF(10);
        document->setDefaultFont(font);
        document->setDefaultStyleSheet(QLatin1String(kStyle));
        document->setHtml(html);
        document->setTextWidth(body_.width());
        return document;
    }

    void Place(QTextDocument& document) {
        const double height = document.size().height();
        // On a page still empty a new one would gain nothing and leave a blank sheet, hence the
        // test of y_. With a body of 3000, a block of 800 at 2500 moves to the next page and
        // leaves y_ at 800.
        if (height > body_.height() - y_ && y_ > 0)
            NewPage();
        if (height <= body_.height()) {
            // Save and restore undo the shift, so that the footer and the next block are placed
            // from the page's own origin.
            painter_.save();
            painter_.translate(0, y_);
            document.drawContents(&painter_);
            painter_.restore();
            y_ += height;
            return;
        }
        // Taller than a page: laid out in pages of the body's height.
        document.setPageSize(body_);
        // The first part goes on the current page, which is already a fresh one here. Later parts
        // each ask for their own.
        for (int page = 0; page < document.pageCount(); ++page) {
            if (page > 0)
                NewPage();
            painter_.save();
            // Shifts the wanted slice up to the top of the sheet and clips to it: with a body of
            // 3000, page 2 is moved by -6000 and shows 6000 to 9000.
            painter_.translate(0, -page * body_.height());
            document.drawContents(&painter_,
                                  QRectF(0, page * body_.height(), body_.width(), body_.height()));
            painter_.restore();
        }
        y_ = body_.height(); // the next block begins a page
    }

    // The number of pages.
    int End() {
        // NewPage writes the footer of the page it leaves, so the last page gets its footer here.
        // Ending the painter then completes the PDF in its device, which must happen before that
        // file is committed.
        Footer();
        painter_.end();
        return page_;
    }

private:
    void NewPage() {
        // The footer has to come first, while the painter is still on the old page and page_ still
        // holds its number.
        Footer();
        writer_.newPage();
        ++page_;
        y_ = 0;
    }
    void Footer() {
        painter_.drawText(QRectF(0, body_.height(), body_.width(), footer_), Qt::AlignCenter,
                          QStringLiteral("Page %1").arg(page_));
    }

    QPdfWriter& writer_;
    QPainter painter_;
    QSizeF body_;
    double footer_ = 0;
    // Where the next block begins, measured down from the top of the body in the writer's units; 0
    // means that the page is empty.
    double y_ = 0;
    int page_ = 1;
};

// The length the log measured; else, for a recording that the log did not
// see end, the file's own.
QString RecordingLength(const QDir& folder, const DiveSummary::Recording& recording) {
    std::optional<std::int64_t> ms = recording.lengthMs;
    // A video is opened only when the log has no length for it. One that does not open costs the
    // report just this entry, and the reader's message is dropped.
    if (!ms) {
        QString message;
        const std::unique_ptr<AviReader> video =
            AviReader::Open(folder.absoluteFilePath(recording.file), message);
        if (video == nullptr)
            return QStringLiteral("could not be read");
        // Asks for the time at the frame count, one past the last frame, so the last frame's own
        // duration is included: 100 frames at 25 a second, counted from 0, give 4 s, where frame
        // 99 begins at 3.96 s.
        ms = StreamMs(video->FrameTime(video->FrameCount()));
    }
    return ReplayClockText(*ms, *ms);
}

} // namespace

DiveReportResult WriteDiveReport(const QString& folderPath, const ReportProgress& progress,
                                 const std::atomic<bool>* stop) {
    DiveReportResult result;
    const QDir folder(folderPath);
    // The progress function may be empty, and calling an empty std::function throws, so every
    // report of progress goes through here.
    const auto told = [&](double done) {
        if (progress)
            progress(std::clamp(done, 0.0, 1.0));
    };
    const auto stopped = [&] { return stop != nullptr && *stop; };
    const QString eventsPath = folder.filePath(QLatin1String(kEventsFile));
    const QString tablePath = folder.filePath(QLatin1String(kTelemetryFile));
    // Either table is enough for a report; only a folder with neither is refused.
    if (!QFileInfo(eventsPath).isFile() && !QFileInfo(tablePath).isFile()) {
        result.message = QStringLiteral("%1 is no dive: it holds neither %2 nor %3.")
                             .arg(QDir::toNativeSeparators(folderPath), QLatin1String(kEventsFile),
                                  QLatin1String(kTelemetryFile));
        return result;
    }

    const DiveTrack track =
        ReadTrack(tablePath, stop, [&](double done) { told(done * kTableShare); });
    const EventsRead events = EventsTable::Read(eventsPath);
    // The result still has written false and an empty message, which is how a caller tells a stop
    // from a failure.
    if (stopped())
        return result;

    DiveFacts facts;
    facts.name = QFileInfo(folderPath).fileName();
    facts.summary = ReadDiveSummary(folderPath, events);
    for (const DiveSummary::Recording& recording : facts.summary.recordings)
        facts.recordingLengths.push_back(RecordingLength(folder, recording));
    facts.profile = &track.profile;
    facts.events = events.events.size();
    if (!track.found)
        facts.warnings.push_back(
            QStringLiteral("The dive's readings (%1) are missing or could not be read.")
                .arg(QLatin1String(kTelemetryFile)));
    if (track.skippedLines > 0)
        facts.warnings.push_back(LinesSkipped(track.skippedLines, kTelemetryFile));
    if (events.skippedLines > 0)
        facts.warnings.push_back(LinesSkipped(events.skippedLines, kEventsFile));
    if (facts.summary.skippedMediaLines > 0)
        facts.warnings.push_back(LinesSkipped(facts.summary.skippedMediaLines, kMediaFile));
    if (facts.summary.skippedInfoLines > 0)
        facts.warnings.push_back(LinesSkipped(facts.summary.skippedInfoLines, kDiveInfoFile));
    if (events.cutShort)
        facts.warnings.push_back(
            QStringLiteral("%1 holds more events than a report shows: the first %2 are shown.")
                .arg(QLatin1String(kEventsFile))
                .arg(EventsTable::kMostEvents));

    // When the dive began and ended: the log wrote it down, else its
    // readings tell, else its events.
    std::vector<PlotEvent> marks;
    // An event whose time does not parse gets no mark on the plot and does not affect start or
    // end, but it keeps its section in the report.
    for (const DiveEvent& event : events.events) {
        const QDateTime time =
            QDateTime::fromString(event.localTime, QLatin1String(kEventTimeFormat));
        if (!time.isValid())
            continue;
        PlotEvent mark{event.number, LocalMs(time), std::nullopt};
        // Metres become whole decimetres by rounding: 12.36 gives 124, where a plain cast would
        // give 123.
        if (event.depthMetres)
            mark.depthDm = int(std::lround(*event.depthMetres * 10));
        marks.push_back(mark);
    }
    if (!track.profile.IsEmpty()) {
        facts.start = track.profile.Start();
        facts.end = track.profile.End();
    }
    // Events widen the span of the readings, or start one when there are none: readings from 10:00
    // to 10:40 and an event at 10:42 end the dive at 10:42.
    for (const PlotEvent& mark : marks) {
        facts.start = std::min(facts.start.value_or(mark.localMs), mark.localMs);
        facts.end = std::max(facts.end.value_or(mark.localMs), mark.localMs);
    }
    // Comes after the readings and events so that the log's own times replace theirs, the start
    // and the end each by itself.
    if (facts.summary.start)
        facts.start = LocalMs(*facts.summary.start);
    if (facts.summary.end)
        facts.end = LocalMs(*facts.summary.end);
    // A null plot becomes an empty source in SummaryHtml, for the page and for print alike.
    const QImage plot = track.profile.IsEmpty() && marks.empty()
                            ? QImage()
                            : DrawDepthPlot(track.profile, marks, kPlotSize);

    // Each QSaveFile collects its data under a temporary name and drops it if destroyed without a
    // commit, so the early returns below leave an earlier report in place.
    QSaveFile html(folder.filePath(QLatin1String(kReportHtmlFile)));
    QSaveFile pdf(folder.filePath(QLatin1String(kReportPdfFile)));
    const auto failed = [&](const QSaveFile& file) {
        result.message = QStringLiteral("The report could not be written into %1: %2")
                             .arg(QDir::toNativeSeparators(folderPath), file.errorString());
        return result;
    };
    if (!html.open(QIODevice::WriteOnly))
        return failed(html);
    if (!pdf.open(QIODevice::WriteOnly))
        return failed(pdf);
    QPdfWriter writer(&pdf);
    // The page setup has to be complete before pages.Begin(), which measures the sheet.
    writer.setResolution(kPdfResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("Dive report: %1").arg(facts.name));
    writer.setCreator(QStringLiteral("ZELK Client"));
    PdfPages pages(writer);
    if (!pages.Begin())
        return failed(pdf);

    // The outcome of a write is not looked at here: QSaveFile remembers a failed one, and its
    // commit then returns false.
    const auto write = [&](const QString& text) { html.write(text.toUtf8()); };
    write(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                         "<title>Dive report: %1</title>\n<style>\n%2</style>\n</head>\n<body>\n")
              .arg(Escaped(facts.name), QLatin1String(kStyle)));
    write(SummaryHtml(facts, plot.isNull() ? QString() : DataUri(plot, "PNG", "image/png")));
    {
        const QString name = QStringLiteral("plot");
        // The same name serves as the img source and as the resource key, which is how the
        // document finds the plot.
        const std::unique_ptr<QTextDocument> summary =
            pages.Document(SummaryHtml(facts, plot.isNull() ? QString() : name), name, plot);
        pages.Place(*summary);
    }
    told(kTableShare);
    for (std::size_t i = 0; i < events.events.size(); ++i) {
        // Stop is looked at once per event, so a stop waits at most for the event at hand.
        if (stopped()) {
            html.cancelWriting();
            // The painter must finish first, since ending it still writes to the PDF's device;
            // only then is that file dropped.
            pages.End();
            pdf.cancelWriting();
            return {};
        }
        const DiveEvent& event = events.events[i];
        // Decoded once and used for both outputs; it is released at the end of each turn, together
        // with the event's document.
        const QImage picture = ReadPicture(folder, event.pictureFile);
        write(EventHtml(event,
                        picture.isNull() ? QString() : DataUri(picture, "JPEG", "image/jpeg"),
                        picture.size()));
        const QString name = QStringLiteral("picture");
        const std::unique_ptr<QTextDocument> block = pages.Document(
            EventHtml(event, picture.isNull() ? QString() : name, picture.size()), name, picture);
        pages.Place(*block);
        // After the third of ten events this tells 0.3 + 0.68 * 3 / 10 = 0.504.
        told(kTableShare + kEventsShare * double(i + 1) / double(events.events.size()));
    }
    write(QStringLiteral("</body>\n</html>\n"));
    // Ends the PDF before its commit, as the closing part of the file is written only now.
    result.pages = pages.End();
    // The page that opens comes last: it is there only when both are.
    if (!pdf.commit())
        return failed(pdf);
    if (!html.commit())
        return failed(html);
    // Set only after both commits have succeeded, so the paths below name finished files.
    result.written = true;
    result.htmlPath = html.fileName();
    result.pdfPath = pdf.fileName();
    told(1);
    return result;
}

} // namespace zelk::dive
