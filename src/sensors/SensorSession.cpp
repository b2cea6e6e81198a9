#include "sensors/SensorSession.h"

namespace zelk {

SensorSession::SensorSession(QObject* parent)
    : QObject(parent), redial_({[this] { Redial(); }, [this] { AbandonRedial(); }}, this) {}

SensorSession::~SensorSession() {
    Stop();
}

void SensorSession::AddObserver(SensorReceiver::Events observer) {
    observers_.push_back(std::move(observer));
}

void SensorSession::Start(Ipv4 server, const ConnectionId& id) {
    Stop();
    StopReplay();
    server_ = server;
    id_ = id;
    records_.Start(ArrivalWatch::Clock::now());
    StartReceiver(false);
}

void SensorSession::StartReceiver(bool attempt) {
    const int serial = ++serial_;
    awaitingAnswer_ = attempt;
    // The receiver calls these on its thread; the observers do not change
    // while it runs.
    SensorReceiver::Events events;
    events.recordReceived = [this](const SensorRecord& record) {
        for (const SensorReceiver::Events& observer : observers_)
            if (observer.recordReceived)
                observer.recordReceived(record);
    };
    events.latestStored = [this, serial] {
        records_.Mark(ArrivalWatch::Clock::now());
        if (awaitingAnswer_.exchange(false))
            mailbox_.Post([this, serial] { OnAttemptAnswered(serial); });
        for (const SensorReceiver::Events& observer : observers_)
            if (observer.latestStored)
                observer.latestStored();
    };
    events.failed = [this, attempt](const char* message) {
        if (attempt)
            return; // the next attempt follows
        for (const SensorReceiver::Events& observer : observers_)
            if (observer.failed)
                observer.failed(message);
    };
    events.ended = [this, serial](bool connected) {
        mailbox_.Post([this, serial, connected] { OnReceiverEnded(serial, connected); });
    };
    receiver_ = std::make_unique<SensorReceiver>(server_, endpoints_.sensorsPort, id_, latest_,
                                                 std::move(events));
}

void SensorSession::Stop() {
    redial_.Cancel();
    receiver_.reset();
    records_.Stop();
}

void SensorSession::SetReconnect(bool on) {
    reconnect_ = on;
    if (on || !redial_.IsActive())
        return;
    // The readings stay stale, as after any end of the stream.
    redial_.Cancel();
    receiver_.reset();
}

void SensorSession::OnReceiverEnded(int serial, bool connected) {
    if (serial != serial_)
        return; // a receiver stopped or replaced since
    if (redial_.IsAttempting()) {
        redial_.AttemptEnded();
        return;
    }
    // A port that could not be reached at the start was told as ever.
    if (!connected || redial_.IsActive())
        return;
    if (reconnect_)
        redial_.Begin(std::chrono::steady_clock::now());
    emit ReadingsLost(reconnect_);
}

void SensorSession::OnAttemptAnswered(int serial) {
    if (serial != serial_ || !redial_.IsAttempting())
        return;
    const auto gap = redial_.Answered(std::chrono::steady_clock::now());
    emit ReadingsBack(std::chrono::duration_cast<std::chrono::milliseconds>(gap));
}

void SensorSession::Redial() {
    // The ended receiver is joined first; its thread has finished.
    receiver_.reset();
    StartReceiver(true);
}

void SensorSession::AbandonRedial() {
    receiver_.reset(); // its connect or its read ends at once
}

bool SensorSession::IsRunning() const {
    return receiver_ && receiver_->IsRunning();
}

SensorRecord SensorSession::ShownRecord() const {
    return replaying_ ? shownRecorded_ : latest_.Load();
}

std::optional<SensorRecord> SensorSession::FreshRecord(ArrivalWatch::Clock::time_point now) const {
    if (replaying_)
        return recorded_;
    if (!IsRunning())
        return std::nullopt;
    // The record a receiver keeps from an earlier connection is no reading
    // of this one.
    const ArrivalWatch::Reading arrivals = records_.Read(now);
    if (!arrivals.itemCame || arrivals.QuietLongerThan(kStaleAfter))
        return std::nullopt;
    return latest_.Load();
}

} // namespace zelk

namespace zelk {

void SensorSession::StartReplay() {
    Stop();
    replaying_ = true;
    shownRecorded_ = {};
    ShowRecorded(std::nullopt);
}

void SensorSession::StopReplay() {
    if (!replaying_)
        return;
    // Cleared before the observers are called, so that one asking IsReplaying already gets false.
    replaying_ = false;
    recorded_.reset();
    // The windows look again: the last reading shown stays, plain.
    for (const SensorReceiver::Events& observer : observers_)
        if (observer.latestStored)
            observer.latestStored();
}

void SensorSession::ShowRecorded(const std::optional<SensorRecord>& record) {
    if (!replaying_)
        return;
    recorded_ = record;
    if (record)
        shownRecorded_ = *record;
    for (const SensorReceiver::Events& observer : observers_)
        if (observer.latestStored)
            observer.latestStored();
}

} // namespace zelk
