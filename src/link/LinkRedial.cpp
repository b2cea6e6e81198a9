#include "link/LinkRedial.h"

#include <QTimer>

#include <algorithm>

namespace zelk {

std::chrono::milliseconds RedialWait(const RedialTimes& times, int attempt) {
    if (times.waits.empty())
        return std::chrono::milliseconds{0};
    const auto last = static_cast<int>(times.waits.size()) - 1;
    return times.waits[static_cast<std::size_t>(std::clamp(attempt, 0, last))];
}

LinkRedial::LinkRedial(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), timer_(new QTimer(this)) {
    timer_->setObjectName(QStringLiteral("redialTimer"));
    timer_->setSingleShot(true);
    // Never early: a coarse timer may come up to a twentieth of its time sooner.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LinkRedial::OnTimer);
}

void LinkRedial::Begin(Clock::time_point now) {
    active_ = true;
    attempting_ = false;
    attempts_ = 0;
    lostAt_ = now;
    WaitForNextAttempt();
}

void LinkRedial::AttemptEnded() {
    if (!IsAttempting())
        return;
    attempting_ = false;
    WaitForNextAttempt();
}

LinkRedial::Clock::duration LinkRedial::Answered(Clock::time_point now) {
    const Clock::duration lost = LostFor(now);
    Cancel();
    return lost;
}

void LinkRedial::Cancel() {
    timer_->stop();
    active_ = false;
    attempting_ = false;
}

void LinkRedial::WaitForNextAttempt() {
    timer_->start(RedialWait(times_, attempts_));
}

void LinkRedial::OnTimer() {
    if (!active_)
        return;
    if (attempting_) {
        // Nothing came within the bound: this attempt is given up.
        attempting_ = false;
        actions_.abandon();
        if (active_)
            WaitForNextAttempt();
        return;
    }
    attempting_ = true;
    ++attempts_;
    timer_->start(times_.attemptLimit);
    actions_.attempt();
}

} // namespace zelk
