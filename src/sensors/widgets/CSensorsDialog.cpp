#include "sensors/widgets/CSensorsDialog.h"
#include "common/widgets/ObjectNames.h"

#include "common/AppIdentity.h"
#include "common/widgets/AlarmLook.h"
#include "common/widgets/DialogUnits.h"
#include "common/widgets/Warning.h"
#include "sensors/InstrumentReadings.h"
#include "sensors/SensorSession.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CDepthGauge.h"
#include "sensors/widgets/CLightGauge.h"

#include <QGroupBox>
#include <QLabel>
#include <QThread>
#include <QTimer>

namespace zelk {
namespace {

// Returns the control with its own type, so that creating, naming, placing and storing it fit one
// expression.
template <typename Control>
Control* Place(Control* control, int id, const DialogUnits& units, int x, int y, int w, int h) {
    control->setObjectName(ControlName(id));
    units.Place(control, x, y, w, h);
    return control;
}

} // namespace

CSensorsDialog::CSensorsDialog(QWidget* owner, SensorSession& session)
    : ToolWindow(QStringLiteral("Sensors"), 133, owner), session_(session) {
    const DialogUnits units(this);
    setFixedSize(units.X(103), units.Y(192));
    CreateControls(units);

    repaintTimer_ = new QTimer(this);
    repaintTimer_->setSingleShot(true);
    repaintTimer_->setInterval(kRepaintInterval);
    connect(repaintTimer_, &QTimer::timeout, this, &CSensorsDialog::OnRepaintTimer);

    staleTimer_ = new QTimer(this);
    staleTimer_->setInterval(kStaleCheckInterval);
    connect(staleTimer_, &QTimer::timeout, this, &CSensorsDialog::ShowDataAge);
    staleTimer_->start();
    ShowDataAge(); // no reading yet

    // On the receiver thread; the session stops it before this window goes,
    // and posts still queued then are dropped with the window.
    SensorReceiver::Events events;
    events.latestStored = [this] {
        // A replayed reading comes on this window's own thread, and is
        // shown at once rather than through a post to itself.
        if (QThread::currentThread() == thread()) {
            OnSensorRecord();
            return;
        }
        if (!updatePosted_.exchange(true))
            mailbox_.Post([this] { OnSensorRecord(); });
    };
    events.failed = [this](const char* message) {
        const QString text = QString::fromLatin1(message);
        mailbox_.Post([this, text] { ShowReceiverFailure(text); });
    };
    session_.AddObserver(std::move(events));
}

void CSensorsDialog::CreateControls(const DialogUnits& units) {
    // Group boxes first, so that the instruments lie on top of them.
    units.Place(new QGroupBox(QStringLiteral("Light"), this), 7, 7, 89, 33);
    units.Place(new QGroupBox(QStringLiteral("Orientation"), this), 7, 42, 89, 79);
    units.Place(new QGroupBox(QStringLiteral("Depth"), this), 7, 123, 89, 61);
    light_ = Place(new CLightGauge(this), 1034, units, 13, 20, 75, 14);
    compass_ = Place(new CCompassGauge(this), 1021, units, 10, 52, 78, 66);
    depth_ = Place(new CDepthGauge(this), 1020, units, 15, 132, 72, 49);
    // The one free line of the window, below the depth display.
    noData_ = new QLabel(this);
    noData_->setObjectName(QStringLiteral("noData"));
    noData_->setAlignment(Qt::AlignCenter);
    SetAlarmLook(noData_, true);
    units.Place(noData_, 7, 184, 89, 8);
    noData_->hide();
}

void CSensorsDialog::SetRepaintInterval(std::chrono::milliseconds interval) {
    repaintTimer_->setInterval(interval);
}

void CSensorsDialog::OnSensorRecord() {
    // Cleared before the record is read: a record stored from here on posts again.
    updatePosted_ = false;
    readingsWaiting_ = true;
    ShowDataAge();
    // An idle timer means the interval has passed, so the reading shows at once; otherwise it
    // waits for the timeout together with later ones.
    if (!repaintTimer_->isActive())
        OnRepaintTimer();
}

void CSensorsDialog::OnRepaintTimer() {
    if (!readingsWaiting_)
        return;
    readingsWaiting_ = false;
    ShowLatestReadings();
    // Restarted only after something was shown: an interval without news lets the timer go idle,
    // and the next record is shown without delay.
    repaintTimer_->start();
}

void CSensorsDialog::ShowLatestReadings() {
    const InstrumentReadings readings = InstrumentReadings::From(session_.ShownRecord());
    light_->SetLight(readings.lightPercent);
    depth_->SetReadings(readings.depthMetres, readings.jetAMarks, readings.jetBMarks);
    compass_->SetReadings(readings.heading, readings.jetLeftMarks, readings.jetRightMarks);
}

void CSensorsDialog::ShowDataAge() {
    bool stale = false;
    QString text;
    if (session_.IsReplaying()) {
        // A recording without a reading for the moment shown.
        stale = !session_.RecordedReading();
        text = stale ? QStringLiteral("No data") : QString();
    } else {
        // Live only while a receiver is started and has spoken lately: after
        // Disconnect, and before the first record of a connection, what the
        // instruments hold is no reading of the vehicle as it is now.
        const ArrivalWatch::Reading reading = session_.Arrivals(ArrivalWatch::Clock::now());
        const bool quiet = reading.QuietLongerThan(SensorSession::kStaleAfter);
        stale = quiet || !reading.watching || !reading.itemCame;
        text = quiet   ? QStringLiteral("No data for %1 s").arg(reading.QuietSeconds())
               : stale ? QStringLiteral("No data")
                       : QString();
    }
    for (QWidget* instrument : std::initializer_list<QWidget*>{light_, compass_, depth_})
        instrument->setEnabled(!stale);
    noData_->setText(text);
    noData_->setVisible(stale);
}

void CSensorsDialog::ShowReceiverFailure(const QString& text) {
    ShowWarning(this, kAppName, text);
}

} // namespace zelk
