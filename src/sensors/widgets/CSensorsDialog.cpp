#include "sensors/widgets/CSensorsDialog.h"

#include "sensors/InstrumentReadings.h"
#include "sensors/SensorReceiver.h"
#include "sensors/widgets/CCompassGauge.h"
#include "sensors/widgets/CDepthGauge.h"
#include "sensors/widgets/CLightGauge.h"

#include <QGroupBox>
#include <QMessageBox>
#include <QTimer>

namespace zelk {
namespace {

// Dialog units of the window's layout in pixels, as the classic dialog font
// (6 x 13 base units at 96 dpi) maps them; each edge is mapped on its own and
// rounded, so the controls keep the sizes the instruments were drawn for.
int DialogX(int units) {
    return (units * 6 + 2) / 4;
}
int DialogY(int units) {
    return (units * 13 + 4) / 8;
}
QRect DialogRect(int x, int y, int w, int h) {
    return QRect(QPoint(DialogX(x), DialogY(y)), QPoint(DialogX(x + w) - 1, DialogY(y + h) - 1));
}

template <typename Control> Control* Place(Control* control, int id, const QRect& rect) {
    control->setObjectName(QStringLiteral("control%1").arg(id));
    control->setGeometry(rect);
    return control;
}

} // namespace

CSensorsDialog::CSensorsDialog(QWidget* owner) : ToolWindow(QStringLiteral("Sensors"), 133, owner) {
    setFixedSize(DialogX(103), DialogY(192));
    CreateControls();

    captionTimer_ = new QTimer(this);
    captionTimer_->setObjectName(QStringLiteral("timer1"));
    captionTimer_->setInterval(1000);
    connect(captionTimer_, &QTimer::timeout, this, &CSensorsDialog::CaptionTimerTick);
    captionTimer_->start();
}

CSensorsDialog::~CSensorsDialog() {
    StopSensorReceiver();
}

void CSensorsDialog::CreateControls() {
    // Group boxes first, so that the instruments lie on top of them.
    const auto group = [this](const QString& title, const QRect& rect) {
        auto* box = new QGroupBox(title, this);
        box->setGeometry(rect);
    };
    group(QStringLiteral("Light"), DialogRect(7, 7, 89, 33));
    group(QStringLiteral("Orientation"), DialogRect(7, 42, 89, 79));
    group(QStringLiteral("Depth"), DialogRect(7, 123, 89, 61));
    light_ = Place(new CLightGauge(this), 1034, DialogRect(13, 20, 75, 14));
    compass_ = Place(new CCompassGauge(this), 1021, DialogRect(10, 52, 78, 66));
    depth_ = Place(new CDepthGauge(this), 1020, DialogRect(15, 132, 72, 49));
}

void CSensorsDialog::StartSensorReceiver(Ipv4 server, const ConnectionId& id) {
    StopSensorReceiver();
    SensorReceiver::Events events;
    // Both run on the receiver thread; the window's work is posted to the
    // GUI thread. The receiver is joined before this window goes away, and
    // posts still queued then are dropped with it.
    events.recordStored = [this](const SensorRecord&) {
        QMetaObject::invokeMethod(this, &CSensorsDialog::OnSensorRecord, Qt::QueuedConnection);
    };
    events.failed = [this](const char* message) {
        const QString text = QString::fromLatin1(message);
        QMetaObject::invokeMethod(
            this, [this, text] { ShowReceiverFailure(text); }, Qt::QueuedConnection);
    };
    receiver_ = std::make_unique<SensorReceiver>(server, endpoints_.sensorsPort, id, latest_,
                                                 std::move(events));
}

void CSensorsDialog::StopSensorReceiver() {
    receiver_.reset();
}

bool CSensorsDialog::IsSensorReceiverRunning() const {
    return receiver_ && receiver_->IsRunning();
}

void CSensorsDialog::OnSensorRecord() {
    // Each post redraws with whatever record is latest by now.
    const InstrumentReadings readings = InstrumentReadings::From(latest_.Load());
    light_->SetLight(readings.lightPercent);
    depth_->SetReadings(readings.depthMetres, readings.jetAMarks, readings.jetBMarks);
    compass_->SetReadings(readings.heading, readings.jetLeftMarks, readings.jetRightMarks);
}

void CSensorsDialog::ShowReceiverFailure(const QString& text) {
    // Not modal: the failure concerns the sensors alone, the rest of the
    // connection goes on while the box is open.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("ZELK Client"), text,
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace zelk
