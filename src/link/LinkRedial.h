#pragma once

// A stream link that is opened again by itself once it failed, while the
// command connection lives: the waits between the attempts (0.5 s, then 1,
// 2 and 4 s, then every 5 s) and the bound of each attempt, kept on a timer
// of the owner's thread. The owner's attempt only starts the thread that
// connects, so that thread never waits for a peer; the owner tells the
// redial how each attempt went, and the redial calls the next one, or gives
// up on one that got no answer within its bound, until the link answers or
// the owner cancels it (a disconnection, the operator's stop).
//
// The owner's thread (the window thread) only.

#include "common/SettingKey.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class QTimer;

namespace zelk {

namespace settings {

// "Reconnect the picture and the readings by themselves" (Tools menu).
inline constexpr IntSetting kReconnectLinks{"", "reconnect", 1};

} // namespace settings

struct RedialTimes {
    // The wait before each attempt, the first counted from the loss; the
    // last one repeats.
    std::vector<std::chrono::milliseconds> waits{std::chrono::milliseconds{500},
                                                 std::chrono::seconds{1}, std::chrono::seconds{2},
                                                 std::chrono::seconds{4}, std::chrono::seconds{5}};
    // An attempt that got no answer by then (a peer that takes the
    // connection and says nothing) is given up, and the next one waits.
    std::chrono::milliseconds attemptLimit{std::chrono::seconds{5}};
};

// The wait before the attempt of this number (0 for the first).
std::chrono::milliseconds RedialWait(const RedialTimes& times, int attempt);

class LinkRedial : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    struct Actions {
        std::function<void()> attempt; // start opening the link again
        std::function<void()> abandon; // end the attempt under way: it got no answer in time
    };

    explicit LinkRedial(Actions actions, QObject* parent = nullptr);

    void SetTimes(RedialTimes times) { times_ = std::move(times); }

    // The link was lost at now: attempts follow until Answered or Cancel.
    void Begin(Clock::time_point now);
    // The attempt under way ended without an answer (its connect failed or
    // the peer closed); the next one comes after its wait.
    void AttemptEnded();
    // The attempt under way answered: the redial ends. How long the link was
    // lost, from Begin.
    Clock::duration Answered(Clock::time_point now);
    // Ends the redial where it is; no attempt comes any more.
    void Cancel();

    // From Begin until Answered or Cancel.
    bool IsActive() const { return active_; }
    // An attempt is under way (the owner's thread is connecting).
    bool IsAttempting() const { return active_ && attempting_; }
    // Attempts made since Begin.
    int Attempts() const { return attempts_; }
    Clock::duration LostFor(Clock::time_point now) const {
        return active_ ? now - lostAt_ : Clock::duration{};
    }

private:
    void OnTimer();
    void WaitForNextAttempt();

    const Actions actions_;
    RedialTimes times_;
    QTimer* timer_ = nullptr; // the wait before an attempt, then the attempt's bound
    bool active_ = false;
    bool attempting_ = false;
    int attempts_ = 0;
    Clock::time_point lostAt_;
};

} // namespace zelk
