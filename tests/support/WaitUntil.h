#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <thread>

namespace zelk::test {

// How long a test waits for something that should come at once: far more
// than it takes on a loaded machine under a sanitizer, so that only a fault
// runs out of it.
inline constexpr std::chrono::seconds kBound{10};

enum class QtEvents {
    Run,  // queued calls, timers and deferred deletes of this thread go on
    Hold, // nothing is delivered to this thread while it waits
};

// Waits until the condition holds; false when the bound passed first. It
// looks again every millisecond, running this thread's Qt events in between
// unless told to hold them.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kBound,
               QtEvents events = QtEvents::Run) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (events == QtEvents::Run) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zelk::test
