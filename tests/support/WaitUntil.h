#pragma once

#include <QCoreApplication>

#include <chrono>

namespace zelk::test {

inline constexpr std::chrono::seconds kBound{10};

// Runs the event loop until the condition holds or the bound passes; false
// when the bound passed first.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace zelk::test
