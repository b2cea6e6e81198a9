/*
 * Keeps a dive's files on the disk and its events in memory. Calls such as BeginDive, Mark and
 * SetNote change the state held for the window and queue jobs; one writer thread runs the jobs in
 * order on its own Files and posts answers back through mailbox_. Sensor rows do not go through
 * the queue: they gather in pendingRows_ and are taken after each batch of jobs. dive_ goes up
 * with each begin, open and end, so that a late answer about an earlier dive is dropped. lock_
 * guards the queue, the waiting rows and the job counters.
 */
#include "dive/DiveLog.h"

#include "dive/DiveFormat.h"
#include "dive/DiveInfo.h"
#include "recording/RegularFile.h"
#include "recording/TelemetryTrack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::dive {
namespace {

// Dive folders of one second: "2027.01.04 10.00.00 dive (2)" and on.
constexpr int kMostFoldersOfOneName = 100;
// The dives searched for the one a recording belongs to, newest first.
constexpr int kMostDivesSearched = 1000;

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Must be called right after the call that failed, before another one changes errno.
QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Makes a new folder in parent named name, or name with " (2)" and on after
// it when one of that name is there; empty, with why, when none can be made.
QString MakeNewFolder(const QString& parent, const QString& name, QString& why) {
    // The plain name is tried first, then "name (2)" up to "name (100)".
    for (int n = 1; n <= kMostFoldersOfOneName; ++n) {
        QString path =
            QDir(parent).filePath(n == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(n));
        // mkdir is itself the test for an existing name, so a path returned here is a folder that
        // this very call made.
        if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
            return path;
        // With another error, such as a missing permission, a different name would not help.
        if (errno != EEXIST) {
            why = Errno();
            return {};
        }
    }
    why = QStringLiteral("too many dives of that second");
    return {};
}

// True once the bytes are written in full and synced to the disk. The file must be open
// unbuffered, because fdatasync knows nothing of bytes still held in QFile's own buffer.
bool WriteAndSync(QFile& file, const QByteArray& bytes) {
    return file.write(bytes) == bytes.size() && ::fdatasync(file.handle()) == 0;
}

// Creates the file at path, which must not be there, with its first bytes;
// it stays open for more.
bool CreateNew(QFile& file, const QString& path, const QByteArray& bytes) {
    file.setFileName(path);
    // NewOnly makes the open fail when the file is there already, so existing contents are not
    // overwritten.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) &&
           WriteAndSync(file, bytes);
}

// Rewrites a file of the log's own: the new text is written aside and renamed
// over it, so that the file is always whole. Empty, or why not.
QString Rewrite(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Until commit succeeds the old file is untouched; a QSaveFile destroyed without it drops the
    // new text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

// A small copy of the picture at path; null when it reads as none.
QImage MakeThumbnail(const QString& path) {
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0)
        return {};
    // Set before read, so that the reader delivers the picture already small. The height keeps the
    // proportions but is at least 1, since a very wide picture would otherwise round down to 0.
    reader.setScaledSize(
        QSize(DiveLog::kThumbnailWidth,
              std::max(1, size.height() * DiveLog::kThumbnailWidth / size.width())));
    return reader.read();
}

// Whether the table at path begins with the header line of ours.
bool StartsWith(const QString& path, const QByteArray& header) {
    QFile file;
    qint64 size = 0;
    // A file that cannot be opened, or that is shorter than the header, gives false.
    return OpenRegularFile(path, file, size) && file.read(header.size()) == header;
}

// The folder of the dive whose media table names the recording: by its path,
// else by its name (the recording was moved); else the recording's own.
QString FindDiveOf(const QString& recordingPath, const QString& divesFolder) {
    const QFileInfo recording(recordingPath);
    // The folder names start with year, month and day, so names in reverse order put the newest
    // dive first.
    const QFileInfoList dives =
        divesFolder.isEmpty()
            ? QFileInfoList()
            : QDir(divesFolder)
                  .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    QString sameName;
    for (qsizetype i = 0; i < std::min<qsizetype>(dives.size(), kMostDivesSearched); ++i) {
        QString folder = dives[i].absoluteFilePath();
        for (const DiveMedia& item : MediaTable::Read(QDir(folder).filePath(kMediaFile)).media) {
            if (item.kind != DiveMedia::Kind::Recording)
                continue;
            const QFileInfo named(item.file);
            // The same path settles the search at once. A matching name is just remembered, the
            // newest one, because an older dive may still name the exact path.
            if (named.absoluteFilePath() == recording.absoluteFilePath())
                return folder;
            if (sameName.isEmpty() && named.fileName() == recording.fileName())
                sameName = folder;
        }
    }
    return sameName.isEmpty() ? recording.absolutePath() : sameName;
}

} // namespace

// The writer thread's own.
struct DiveLog::Files {
    // The number given to the dive by the window's side; it goes back with each answer so that
    // OnOpened and OnOff can tell whether it is still the current one.
    std::uint64_t dive = 0;
    bool open = false; // a dive's folder is there, and the log writes it
    bool live = false; // a dive under way, not an opened one
    QString folder;
    Vehicle vehicle;
    QDateTime start;
    QFile telemetry;
    // Open for appending; closed until the first mark of an opened dive
    // without a table.
    QFile events;
    // An events table is in the folder. AppendEvent chooses by it between adding to the table and
    // creating it.
    bool eventsThere = false;
    std::vector<DiveMedia> media;
    // The last live dive's, after its end: a recording that the
    // disconnection stopped finishes after it, and its length goes there.
    QString endedFolder;
    // A copy, because Close empties media when the dive ends.
    std::vector<DiveMedia> endedMedia;
    std::string rows; // being written; holds its capacity between writes

    QString Path(const char* name) const { return QDir(folder).filePath(QLatin1String(name)); }
};

// The writer thread starts in this initialiser list, so the members it uses must be declared
// before writer_.
DiveLog::DiveLog(Clock clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)),
      snapshot_(
          [this](const QString& path, bool saved, const QString& message) {
              // The thumbnail is made here, off the window thread.
              QImage thumbnail = saved ? MakeThumbnail(path) : QImage();
              mailbox_.Post([this, path, saved, message, thumbnail] {
                  OnPictureWritten(path, saved, message, thumbnail);
              });
          },
          PictureFile::NewOnly),
      writer_([this] { RunWriter(); }) {}

DiveLog::~DiveLog() {
    // Queues the closing of a dive still in progress before stopping_ is set; the writer runs that
    // job before it leaves, and join waits for it.
    End();
    {
        const std::lock_guard lock(lock_);
        // Set under the lock, so that the writer cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

// Refuses the job when the queue is full, which keeps a stalled disk from piling up work without
// bound. The caller learns of it from the result.
bool DiveLog::Post(Job job) {
    {
        const std::lock_guard lock(lock_);
        if (jobs_.size() >= kMostWaitingJobs)
            return false;
        jobs_.push_back(std::move(job));
        ++jobsPosted_;
    }
    wake_.notify_one();
    return true;
}

void DiveLog::RunWriter() {
    Files files;
    std::unique_lock lock(lock_);
    for (;;) {
        // AddRecord wakes nobody, so the time limit is what gets sensor rows written while no job
        // comes.
        wake_.wait_for(lock, kWriteInterval, [this] { return stopping_ || !jobs_.empty(); });
        std::deque<Job> jobs;
        // The whole queue is taken at once and run without the lock, so that callers do not wait
        // for the disk.
        jobs.swap(jobs_);
        const bool stop = stopping_;
        lock.unlock();
        for (const Job& job : jobs)
            job(files);
        // The rows that came meanwhile belong to the dive open now: those of
        // a dive that ended went with its end.
        lock.lock();
        files.rows.swap(pendingRows_);
        lock.unlock();
        WriteRows(files);
        // Stopping waits for a round that found no job. A batch taken together with the stop flag
        // is run first, and the loop then comes round again.
        if (stop && jobs.empty()) {
            EndOnWriter(files);
            lock.lock();
            jobsFinished_ += jobs.size();
            written_.notify_all();
            return;
        }
        lock.lock();
        // Counted after both the jobs and the rows are dealt with, so a caller released from
        // WaitUntilWritten knows that the rows of that round were handled too.
        jobsFinished_ += jobs.size();
        written_.notify_all();
    }
}

void DiveLog::WriteRows(Files& files) {
    if (files.rows.empty())
        return;
    // A view of files.rows without a copy: the string must stay unchanged until the write below is
    // done, and is cleared after it.
    const QByteArray rows =
        QByteArray::fromRawData(files.rows.data(), static_cast<qsizetype>(files.rows.size()));
    // Without an open, live dive there is nowhere to put the rows; they are dropped, and this
    // counts as no failure.
    const bool written = !files.open || !files.live || WriteAndSync(files.telemetry, rows);
    files.rows.clear();
    if (!written)
        TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                           .arg(QLatin1String(kTelemetryFile), files.telemetry.errorString()));
}

// Gives up on the dive after an error: closes its files, stops the gathering of its rows and
// reports why. What was already written stays on the disk.
void DiveLog::TurnOff(Files& files, const QString& why) {
    Close(files);
    {
        const std::lock_guard lock(lock_);
        // A later dive's rows are its own.
        if (files.dive == rowsDive_) {
            acceptRows_ = false;
            pendingRows_.clear();
        }
    }
    mailbox_.Post([this, dive = files.dive, why] { OnOff(dive, why); });
}

// Leaves endedFolder and endedMedia alone, as EndRecording may still need them.
void DiveLog::Close(Files& files) {
    files.open = false;
    files.telemetry.close();
    files.events.close();
    files.media.clear();
    files.rows.clear();
}

void DiveLog::BeginOnWriter(Files& files, const QString& divesFolder, const Vehicle& vehicle,
                            const QDateTime& start, std::uint64_t dive) {
    // Comes before the fields are overwritten, since it writes the end of the previous dive from
    // them.
    EndOnWriter(files);
    files.dive = dive;
    files.live = true;
    files.vehicle = vehicle;
    files.start = start;
    QString why;
    const QString folder =
        QDir().mkpath(divesFolder)
            ? MakeNewFolder(divesFolder, start.toString(QLatin1String(kFolderFormat)), why)
            : QString();
    if (folder.isEmpty()) {
        // MakeNewFolder gives a reason when it fails, so an empty one means that mkpath failed.
        if (why.isEmpty())
            why = QStringLiteral("it cannot be made");
        TurnOff(files, QStringLiteral("The dive log is off: the dives folder %1 cannot be written "
                                      "(%2).")
                           .arg(Native(divesFolder), why));
        return;
    }
    files.folder = folder;
    files.open = true;
    files.eventsThere = true;
    QFile info;
    // Reports its own failure, so the chain of calls below stops at the first file that cannot be
    // made and one message is sent.
    const auto create = [&](QFile& file, const char* name, const QByteArray& bytes) {
        if (CreateNew(file, files.Path(name), bytes))
            return true;
        TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                           .arg(Native(files.Path(name)), file.errorString()));
        return false;
    };
    // The media and info files are closed on return and later replaced whole by Rewrite; the
    // telemetry and events tables stay open for appending.
    QFile media;
    if (!create(files.telemetry, kTelemetryFile,
                QByteArray::fromStdString(TelemetryTrack::TableHeader())) ||
        !create(files.events, kEventsFile, EventsTable::HeaderLine()) ||
        !create(media, kMediaFile, MediaTable::Text({})) ||
        !create(info, kDiveInfoFile,
                DiveInfoFile::Text({vehicle.kind, vehicle.address, start, std::nullopt})))
        return;
    mailbox_.Post([this, dive, folder] { OnOpened(dive, folder, {}, {}); });
}

void DiveLog::OpenOnWriter(Files& files, const QString& recordingPath, const QString& divesFolder,
                           std::uint64_t dive) {
    EndOnWriter(files);
    files.dive = dive;
    // An opened dive takes new events and notes, but its telemetry, media and dive info are left
    // as they are.
    files.live = false;
    files.folder = FindDiveOf(recordingPath, divesFolder);
    const QString table = files.Path(kEventsFile);
    const QFileInfo tableInfo(table);
    // exists follows a link, so a link whose target is gone would look like no file; isSymLink
    // catches it, and the header test below then turns the log off.
    files.eventsThere = tableInfo.exists() || tableInfo.isSymLink();
    if (files.eventsThere && !StartsWith(table, EventsTable::HeaderLine())) {
        TurnOff(files, QStringLiteral("The dive log is off: %1 belongs to another program and "
                                      "stays.")
                           .arg(Native(table)));
        return;
    }
    std::vector<DiveEvent> events = EventsTable::Read(table).events;
    std::map<int, QImage> thumbnails;
    // Just the first kMostThumbnails events get a thumbnail. A picture that does not read leaves a
    // null image under its number.
    for (std::size_t i = 0; i < std::min(events.size(), kMostThumbnails); ++i) {
        if (!events[i].pictureFile.isEmpty())
            thumbnails[events[i].number] =
                MakeThumbnail(QDir(files.folder).filePath(events[i].pictureFile));
    }
    files.open = true;
    // The lambda is mutable so that the events and thumbnails can be moved on to OnOpened instead
    // of copied.
    mailbox_.Post([this, dive, folder = files.folder, events = std::move(events),
                   thumbnails = std::move(thumbnails)]() mutable {
        OnOpened(dive, folder, std::move(events), std::move(thumbnails));
    });
}

void DiveLog::AppendEvent(Files& files, const DiveEvent& event) {
    if (!files.open)
        return;
    const QString path = files.Path(kEventsFile);
    bool written = false;
    // The table can be in three states: open, there but closed, or not there yet. It is closed at
    // the first mark in an opened dive and after RewriteEvents has replaced it.
    if (files.events.isOpen())
        written = WriteAndSync(files.events, EventsTable::Line(event));
    else if (files.eventsThere) {
        files.events.setFileName(path);
        written =
            files.events.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered) &&
            WriteAndSync(files.events, EventsTable::Line(event));
    } else {
        // The header and the first row go out in one write, and CreateNew fails if a file of that
        // name has appeared meanwhile.
        written =
            CreateNew(files.events, path, EventsTable::HeaderLine() + EventsTable::Line(event));
        files.eventsThere = written;
    }
    if (!written)
        TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                           .arg(Native(path), files.events.errorString()));
}

// Replaces the whole table, since a changed note or picture name alters a row in the middle. The
// next AppendEvent opens the new file by its name.
void DiveLog::RewriteEvents(Files& files, const std::vector<DiveEvent>& events) {
    if (!files.open || !files.eventsThere)
        return;
    // The table is replaced by a new file: the one held open for appending
    // is the old one.
    files.events.close();
    const QString path = files.Path(kEventsFile);
    const QString why = Rewrite(path, EventsTable::Text(events));
    if (!why.isEmpty())
        TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                           .arg(Native(path), why));
}

void DiveLog::AddMedia(Files& files, DiveMedia item) {
    if (!files.open || !files.live)
        return;
    // The list is kept for the whole dive because the table is written anew from it with each
    // addition.
    files.media.push_back(std::move(item));
    const QString why = Rewrite(files.Path(kMediaFile), MediaTable::Text(files.media));
    if (!why.isEmpty())
        TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                           .arg(Native(files.Path(kMediaFile)), why));
}

// Fills in the length of a recording that AddMedia entered without one, in the dive under way or,
// when none is, in the last one that ended.
void DiveLog::EndRecording(Files& files, const QString& path, std::int64_t lengthMs) {
    const bool running = files.open && files.live;
    std::vector<DiveMedia>& media = running ? files.media : files.endedMedia;
    // Searched from the newest back and among those without a length: when the same path was
    // recorded twice, the latest unfinished entry gets it.
    const auto item = std::find_if(media.rbegin(), media.rend(), [&](const auto& m) {
        return m.kind == DiveMedia::Kind::Recording && m.file == path && !m.lengthMs;
    });
    if (item == media.rend())
        return;
    item->lengthMs = lengthMs;
    const QString table =
        QDir(running ? files.folder : files.endedFolder).filePath(QLatin1String(kMediaFile));
    const QString why = Rewrite(table, MediaTable::Text(media));
    // After the end of a dive no log is open that could be turned off, so a failure then is not
    // reported.
    if (!why.isEmpty() && running)
        TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                           .arg(Native(table), why));
}

void DiveLog::EndOnWriter(Files& files) {
    if (!files.open)
        return;
    WriteRows(files);
    // Tested again because WriteRows may just have turned the log off.
    if (files.open && files.live) {
        files.endedFolder = files.folder;
        files.endedMedia = files.media;
        // Writes the file again, now with the end. That time is read when this job runs, on the
        // writer thread, so clock_ must be callable from there.
        const QString why = Rewrite(
            files.Path(kDiveInfoFile),
            DiveInfoFile::Text({files.vehicle.kind, files.vehicle.address, files.start, clock_()}));
        if (!why.isEmpty()) {
            TurnOff(files, QStringLiteral("The dive log is off: %1 could not be written (%2).")
                               .arg(Native(files.Path(kDiveInfoFile)), why));
            return;
        }
    }
    Close(files);
}

void DiveLog::BeginDive(const QString& divesFolder, const Vehicle& vehicle) {
    End();
    const std::uint64_t dive = ++dive_;
    state_ = State::Starting;
    live_ = true;
    folder_.clear();
    offReason_.clear();
    events_.clear();
    thumbnails_.clear();
    emit EventsChanged();
    const QDateTime start = clock_();
    bool posted = false;
    {
        // Does the work of Post by hand, because queuing the job and switching the rows over to
        // this dive must happen under one lock. Done apart, the writer could fail and turn the
        // rows off before they were turned on.
        const std::lock_guard lock(lock_);
        posted = jobs_.size() < kMostWaitingJobs;
        if (posted) {
            jobs_.push_back([this, divesFolder, vehicle, start, dive](Files& files) {
                BeginOnWriter(files, divesFolder, vehicle, start, dive);
            });
            ++jobsPosted_;
            // The rows from now on are this dive's; the writer takes them
            // once the folder is there.
            acceptRows_ = true;
            rowsDive_ = dive;
            rowsStart_ = start;
            // As much room as AddRecord lets wait.
            pendingRows_.reserve(kPendingRowsBytes);
        }
    }
    wake_.notify_one();
    if (!posted)
        OnOff(dive, QStringLiteral("The dive log is off: the disk does not keep up with it."));
}

void DiveLog::OpenDiveOf(const QString& recordingPath, const QString& divesFolder) {
    // Also stops the gathering of rows if a live dive was under way; this method does not start it
    // again.
    End();
    const std::uint64_t dive = ++dive_;
    state_ = State::Starting;
    live_ = false;
    folder_.clear();
    offReason_.clear();
    events_.clear();
    thumbnails_.clear();
    emit EventsChanged();
    if (!Post([this, recordingPath, divesFolder, dive](Files& files) {
            OpenOnWriter(files, recordingPath, divesFolder, dive);
        }))
        OnOff(dive, QStringLiteral("The dive log is off: the disk does not keep up with it."));
}

void DiveLog::End() {
    if (state_ == State::Closed)
        return;
    // An answer for the ended dive that is still in the mailbox now carries an old number and is
    // ignored.
    ++dive_;
    state_ = State::Closed;
    live_ = false;
    std::string rows;
    {
        const std::lock_guard lock(lock_);
        acceptRows_ = false;
        // The last rows travel with the end job, so they reach the dive that is ending even if the
        // next one begins before the writer gets to it.
        rows.swap(pendingRows_);
        // The end waits its turn however full the queue is: it frees the disk.
        jobs_.push_back([this, rows = std::move(rows)](Files& files) {
            files.rows += rows;
            EndOnWriter(files);
        });
        ++jobsPosted_;
    }
    wake_.notify_one();
}

QImage DiveLog::Thumbnail(int number) const {
    const auto found = thumbnails_.find(number);
    return found == thumbnails_.end() ? QImage() : found->second;
}

// Returns the new event's number, or 0 with the reason in whyNot, which may be null. The event
// appears in the list at once, while its row and picture are written later.
int DiveLog::Mark(DiveEvent event, const std::optional<SensorRecord>& readings,
                  const Picture& picture, QString* whyNot) {
    if (state_ != State::Open) {
        if (whyNot != nullptr)
            *whyNot = state_ == State::Off        ? offReason_
                      : state_ == State::Starting ? QStringLiteral("The dive log is starting.")
                                                  : QStringLiteral("No dive is logged now.");
        return 0;
    }
    // One more than the highest number in use, so gaps are not filled: after events 1, 2 and 5
    // comes 6.
    int number = 1;
    for (const DiveEvent& e : events_)
        number = std::max(number, e.number + 1);
    event.number = number;
    const bool withPicture = picture.pin != nullptr && picture.stopEvent != nullptr;
    event.pictureFile = withPicture ? EventPictureName(number) : QString();
    // Queued before the event joins the list, so that a refused event is not shown as kept.
    if (!Post([this, event](Files& files) { AppendEvent(files, event); })) {
        if (whyNot != nullptr)
            *whyNot = QStringLiteral("The dive log does not keep up with the disk: the event was "
                                     "not kept.");
        return 0;
    }
    events_.push_back(event);
    emit EventsChanged();
    // The row already names the picture at this point; if the picture fails, OnPictureWritten
    // takes the name out again.
    if (withPicture)
        snapshot_.Take(
            *picture.pin, *picture.stopEvent, picture.paused,
            QDir(folder_).filePath(event.pictureFile), [readings] { return readings; },
            picture.takenAt);
    return number;
}

bool DiveLog::SetNote(int number, const QString& note) {
    if (state_ != State::Open)
        return false;
    const auto event = std::find_if(events_.begin(), events_.end(),
                                    [number](const DiveEvent& e) { return e.number == number; });
    if (event == events_.end())
        return false;
    event->note = note;
    // The job carries a copy of the list, because events_ belongs to the caller's side and may
    // change before the writer gets to it.
    if (!Post([this, events = events_](Files& files) { RewriteEvents(files, events); }))
        return false;
    emit EventsChanged();
    return true;
}

void DiveLog::AddSnapshot(const QString& path) {
    // Read now and not in the job, which may run later.
    const QString time = clock_().toString(QLatin1String(kMediaTimeFormat));
    Post([this, path, time](Files& files) {
        AddMedia(files, {DiveMedia::Kind::Snapshot, time, path, std::nullopt});
    });
}

void DiveLog::AddRecord(const SensorRecord& record) {
    const QDateTime now = clock_();
    const std::lock_guard lock(lock_);
    if (!acceptRows_)
        return;
    // The row's time counts from the start of the dive: a record 2.5 seconds after it gets 2500
    // milliseconds.
    const std::string row =
        TelemetryTrack::TableRow(rowsStart_.msecsTo(now), now, record, TelemetryTrack::kNoFrame);
    // A row that does not fit is dropped whole, so the table gets no partial row when the disk
    // falls behind.
    if (pendingRows_.size() + row.size() <= kPendingRowsBytes)
        pendingRows_ += row;
}

QString DiveLog::RunningRecording() const {
    const std::lock_guard lock(recordingLock_);
    return runningRecording_;
}

std::optional<std::int64_t> DiveLog::RunningFrame() const {
    if (RunningRecording().isEmpty())
        return std::nullopt;
    // Loaded once, so that the value tested is the value returned. It is -1 from Started until a
    // frame is shown.
    const std::int64_t frame = latestFrame_.load();
    return frame < 0 ? std::nullopt : std::optional<std::int64_t>(frame);
}

void DiveLog::Started(const std::string& path) {
    const QString file = QString::fromStdString(path);
    // Reset before the new path is published, so that RunningFrame does not pair the new recording
    // with a frame of the previous one.
    latestFrame_ = -1;
    videoMs_ = 0;
    {
        const std::lock_guard lock(recordingLock_);
        runningRecording_ = file;
    }
    const QString time = clock_().toString(QLatin1String(kMediaTimeFormat));
    Post([this, file, time](Files& files) {
        AddMedia(files, {DiveMedia::Kind::Recording, time, file, std::nullopt});
    });
}

void DiveLog::Finished(const std::string& path, RecordingEnd /*reason*/) {
    const QString file = QString::fromStdString(path);
    {
        const std::lock_guard lock(recordingLock_);
        if (runningRecording_ != file)
            return; // it never started
        runningRecording_.clear();
    }
    // The length is read now, since the next Started sets videoMs_ back to zero, perhaps before
    // this job runs.
    Post([this, file, lengthMs = videoMs_.load()](Files& files) {
        EndRecording(files, file, lengthMs);
    });
}

void DiveLog::WaitUntilWritten() {
    // Pictures come first: a finished one may still lead to further work, and the marker job below
    // covers just what is queued before it.
    snapshot_.WaitUntilWritten();
    std::unique_lock lock(lock_);
    // An empty job that marks the present end of the queue. With seven jobs posted so far the
    // target is 8, reached once the writer has finished this one and those before it.
    jobs_.push_back([](Files&) {});
    const std::uint64_t target = ++jobsPosted_;
    wake_.notify_one();
    written_.wait(lock, [&] { return jobsFinished_ >= target; });
}

void DiveLog::OnOpened(std::uint64_t dive, const QString& folder, std::vector<DiveEvent> events,
                       std::map<int, QImage> thumbnails) {
    // The dive was ended or replaced while the writer was opening it.
    if (dive != dive_)
        return;
    state_ = State::Open;
    folder_ = folder;
    events_ = std::move(events);
    thumbnails_ = std::move(thumbnails);
    emit Opened(folder);
    emit EventsChanged();
}

void DiveLog::OnOff(std::uint64_t dive, const QString& why) {
    if (dive != dive_)
        return;
    state_ = State::Off;
    offReason_ = why;
    emit Off(why);
}

void DiveLog::OnPictureWritten(const QString& path, bool saved, const QString& message,
                               QImage thumbnail) {
    const QFileInfo picture(path);
    // The folder tells the dives apart, because picture names such as "event 001.jpg" repeat from
    // one dive to the next.
    if (state_ != State::Open || picture.absolutePath() != QFileInfo(folder_).absoluteFilePath())
        return; // another dive's
    const auto event = std::find_if(events_.begin(), events_.end(), [&](const DiveEvent& e) {
        return e.pictureFile == picture.fileName();
    });
    if (event == events_.end())
        return;
    if (saved) {
        thumbnails_[event->number] = std::move(thumbnail);
        emit EventsChanged();
        return;
    }
    // The row names no picture that is not there.
    event->pictureFile.clear();
    // Copied before the signals, because a slot may change events_ and leave the iterator invalid.
    const int number = event->number;
    Post([this, events = events_](Files& files) { RewriteEvents(files, events); });
    emit EventsChanged();
    emit PictureFailed(number, message);
}

} // namespace zelk::dive
