#pragma once

// Lets go of objects whose destruction may wait, on a thread of its own. A
// worker that was told to stop may still be busy with work whose length
// someone outside decides (the decode of a server's picture): the thread that
// stopped it hands the worker over, together with everything the worker
// uses, and goes on at once. Each object is destroyed here, in the order
// handed over, and so the worker is joined here.
//
// The owner calls Finish (the destructor does too) before the objects that
// the workers may still touch go away; it waits for every object handed
// over.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace zelk {

class ThreadReaper {
public:
    ThreadReaper() = default;
    ~ThreadReaper();
    ThreadReaper(const ThreadReaper&) = delete;
    ThreadReaper& operator=(const ThreadReaper&) = delete;

    // Drops this reference to the object on the reaper's thread, which the
    // first hand-over starts. When no thread can be started the reference is
    // dropped here, and the caller waits after all.
    void Hand(std::shared_ptr<void> object);
    // Waits until every reference handed over has been dropped, and ends the
    // reaper's thread. The owner's thread only.
    void Finish();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable handed_;
    std::deque<std::shared_ptr<void>> pending_; // mutex_
    bool finishing_ = false;                    // mutex_
    std::thread thread_;                        // the owner's thread only
};

} // namespace zelk
