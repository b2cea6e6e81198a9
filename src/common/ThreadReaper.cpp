/*
 * Passes references through a locked queue to one background thread, which drops them in order.
 * Hand starts that thread when none is running; Finish raises a flag, wakes it and joins it. Run
 * returns only once the queue is empty, so finishing still drains what was queued.
 */
#include "common/ThreadReaper.h"

#include <system_error>

namespace zelk {

ThreadReaper::~ThreadReaper() {
    Finish();
}

void ThreadReaper::Hand(std::shared_ptr<void> object) {
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&ThreadReaper::Run, this);
        } catch (const std::system_error&) {
            return; // object is dropped here
        }
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(object));
    }
    handed_.notify_one();
}

void ThreadReaper::Finish() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    handed_.notify_one();
    thread_.join();
    // The thread has ended, so no lock is needed; clearing the flag lets a later Hand start a new
    // thread that waits for work again.
    finishing_ = false;
}

void ThreadReaper::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return finishing_ || !pending_.empty(); });
        if (pending_.empty())
            return; // finishing, with nothing left
        std::shared_ptr<void> object = std::move(pending_.front());
        pending_.pop_front();
        // Unlocked during the drop, so Hand can queue more without waiting for a slow destructor.
        lock.unlock();
        object.reset(); // may wait for a worker to end
        lock.lock();
    }
}

} // namespace zelk
