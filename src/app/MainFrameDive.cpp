// The main frame's part of the dive log: the log kept from each login to its
// disconnection, "Mark" and its note line, the Events window, and the dive a
// replayed recording belongs to.
#include "app/MainFrame.h"

#include "app/CommandIds.h"
#include "common/widgets/AlarmLook.h"
#include "dive/DiveSettings.h"
#include "dive/widgets/CEventsWindow.h"
#include "dive/widgets/NoteLine.h"
#include "recording/widgets/SnapshotHandler.h"
#include "replay/ReplaySession.h"
#include "replay/widgets/ReplayBar.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>

namespace zelk {
namespace {

// The event's picture and readings, as the shown picture gives them.
dive::DiveEvent EventOf(const QDateTime& time, const std::optional<SensorRecord>& readings) {
    dive::DiveEvent event;
    event.localTime = time.toString(QLatin1String(dive::kEventTimeFormat));
    if (readings) {
        event.depthMetres = readings->depth / 10.0;
        event.headingDegrees = readings->heading;
        event.light = readings->light;
    }
    return event;
}

// Whether the event was marked in the recording at path: by its name, as the
// recording may have moved since with its dive.
bool MarkedIn(const dive::DiveEvent& event, const QString& path) {
    return event.frame && QFileInfo(event.recordingFile).fileName() == QFileInfo(path).fileName();
}

} // namespace

void MainFrame::CreateDiveLog() {
    // Every record, on the sensor receiver's thread; every recording, on its
    // own; every snapshot saved.
    SensorReceiver::Events records;
    records.recordReceived = [this](const SensorRecord& record) { diveLog_.AddRecord(record); };
    sensors_.AddObserver(std::move(records));
    recording_.AddObserver(diveLog_.Recordings());
    connect(snapshots_, &SnapshotHandler::Saved, this,
            [this](const QString& path) { diveLog_.AddSnapshot(path); });

    QAction* mark = AddAction(cmd::kMarkEvent, tr("Mark"), QStringLiteral("mark"));
    mark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    addAction(mark); // the key works wherever the focus is in the window
    connect(mark, &QAction::triggered, this, &MainFrame::MarkEvent);
    toolBar_->addSeparator();
    toolBar_->addAction(mark);

    // Out of sight the log is not: while it is off, the pane says why.
    diveLogPane_ = new QLabel(statusBar());
    diveLogPane_->setObjectName(QStringLiteral("diveLogPane"));
    SetAlarmLook(diveLogPane_, true);
    diveLogPane_->hide();
    statusBar()->insertPermanentWidget(0, diveLogPane_);
    // Permanent, so that the status bar's messages do not cover it.
    noteLine_ = new dive::NoteLine(statusBar());
    statusBar()->insertPermanentWidget(0, noteLine_);
    connect(noteLine_, &dive::NoteLine::NoteGiven, this,
            [this](int number, const QString& note) { diveLog_.SetNote(number, note); });
    connect(&diveLog_, &dive::DiveLog::Off, this, [this](const QString& why) {
        diveLogPane_->setText(QStringLiteral("Dive log off"));
        diveLogPane_->setToolTip(why);
        diveLogPane_->show();
        statusBar()->showMessage(why);
    });
    connect(&diveLog_, &dive::DiveLog::Opened, diveLogPane_, &QLabel::hide);
    connect(&diveLog_, &dive::DiveLog::PictureFailed, this,
            [this](int number, const QString& message) {
                statusBar()->showMessage(
                    QStringLiteral("Event %1 is kept without its picture: %2")
                        .arg(number)
                        .arg(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
            });

    connect(eventsWindow_, &dive::CEventsWindow::Chosen, this, [this](const dive::DiveEvent& e) {
        // Only an event of the recording replayed has a frame to go to.
        if (replay_->IsOpen() && MarkedIn(e, replay_->Path()))
            replay_->Seek(*e.frame);
    });
    // The position bar marks the events of the recording replayed, as the
    // log reads, marks or changes them.
    connect(&diveLog_, &dive::DiveLog::EventsChanged, this, [this] {
        std::vector<ReplayEventMark> marks;
        if (replay_->IsOpen())
            for (const dive::DiveEvent& event : diveLog_.Events())
                if (MarkedIn(event, replay_->Path()))
                    marks.push_back({event.number, *event.frame});
        replayBar_->SetEvents(std::move(marks));
    });
    connect(replay_, &ReplaySession::Opened, this,
            [this](const QString& path) { diveLog_.OpenDiveOf(path, dive::DivesFolder()); });
    connect(replay_, &ReplaySession::Closed, this, [this] {
        replayBar_->SetEvents({});
        if (!connected_)
            EndDiveLog();
    });
}

void MainFrame::BeginDiveLog(Ipv4 server) {
    diveLogPane_->hide();
    diveLog_.BeginDive(dive::DivesFolder(), {deviceKind_ ? QStringLiteral("Digital ZELK")
                                                         : QStringLiteral("Digital Helm"),
                                             QString::fromStdString(FormatIpv4(server))});
}

void MainFrame::EndDiveLog() {
    diveLog_.End();
    diveLogPane_->hide();
}

void MainFrame::MarkEvent() {
    const bool replaying = replay_->IsOpen();
    // A replay's event is the moment it shows, as it was recorded then.
    const std::optional<SensorRecord> readings =
        replaying ? sensors_.RecordedReading()
                  : sensors_.FreshRecord(std::chrono::steady_clock::now());
    const std::optional<QDateTime> recordedAt = replaying ? replay_->RecordedAtNow() : std::nullopt;
    dive::DiveEvent event = EventOf(recordedAt.value_or(QDateTime::currentDateTime()), readings);
    if (replaying) {
        event.recordingFile = replay_->Path();
        if (replay_->Now())
            event.frame = replay_->Now()->position.frame;
    } else {
        event.recordingFile = diveLog_.RunningRecording();
        event.frame = diveLog_.RunningFrame();
    }
    const dive::DiveLog::Picture picture{video_.SourcePin(), &video_.StopEvent(), video_.IsPaused(),
                                         recordedAt};
    QString whyNot;
    const int number = diveLog_.Mark(event, readings, picture, &whyNot);
    if (number == 0) {
        statusBar()->showMessage(QStringLiteral("No event was marked: %1").arg(whyNot));
        return;
    }
    statusBar()->showMessage(event.depthMetres
                                 ? QStringLiteral("Event %1 marked at %2 m")
                                       .arg(number)
                                       .arg(QString::number(*event.depthMetres, 'f', 1))
                                 : QStringLiteral("Event %1 marked").arg(number));
    noteLine_->Open(number);
}

} // namespace zelk
