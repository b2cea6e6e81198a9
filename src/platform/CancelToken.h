#pragma once

#include <atomic>

namespace zelk {

// A one-shot "stop now" signal for blocking network waits. Cancel() may be
// called from any thread; a wait that polls Fd() wakes at once. The owner of
// a worker keeps the token alive (usually in a shared_ptr) until the worker
// has ended, even when it no longer waits for it.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();

    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void Cancel();
    bool IsCancelled() const { return cancelled_.load(); }

    // Becomes readable once Cancel() has been called; for poll(). It is -1
    // when the system had no descriptor to spare: waits then check
    // IsCancelled() at short intervals instead.
    int Fd() const { return fd_; }

private:
    int fd_;
    std::atomic<bool> cancelled_{false};
};

} // namespace zelk
