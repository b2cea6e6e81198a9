#include "common/Mailbox.h"

#include <utility>

namespace zelk {

Mailbox::~Mailbox() {
    // The work is destroyed here, unrun, outside the lock.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(waiting_);
}

void Mailbox::PostFunction(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(work));
    }
    // By name, so that Qt makes the wake-up inside its own library and none
    // of its memory is written by code of ours on the posting thread.
    QMetaObject::invokeMethod(this, "DeliverOne", Qt::QueuedConnection);
}

void Mailbox::DeliverOne() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty())
            return;
        work = std::move(waiting_.front());
        waiting_.pop_front();
    }
    work();
}

} // namespace zelk
