#include "sensors/SensorSession.h"

namespace zelk {

SensorSession::~SensorSession() {
    Stop();
}

void SensorSession::AddObserver(SensorReceiver::Events observer) {
    observers_.push_back(std::move(observer));
}

void SensorSession::Start(Ipv4 server, const ConnectionId& id) {
    Stop();
    StopReplay();
    // The receiver calls these on its thread; the observers do not change
    // while it runs.
    SensorReceiver::Events events;
    events.recordReceived = [this](const SensorRecord& record) {
        for (const SensorReceiver::Events& observer : observers_)
            if (observer.recordReceived)
                observer.recordReceived(record);
    };
    events.latestStored = [this] {
        records_.Mark(ArrivalWatch::Clock::now());
        for (const SensorReceiver::Events& observer : observers_)
            if (observer.latestStored)
                observer.latestStored();
    };
    events.failed = [this](const char* message) {
        for (const SensorReceiver::Events& observer : observers_)
            if (observer.failed)
                observer.failed(message);
    };
    records_.Start(ArrivalWatch::Clock::now());
    receiver_ = std::make_unique<SensorReceiver>(server, endpoints_.sensorsPort, id, latest_,
                                                 std::move(events));
}

void SensorSession::Stop() {
    receiver_.reset();
    records_.Stop();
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
