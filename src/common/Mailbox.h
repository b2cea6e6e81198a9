#pragma once

// Hands work from any thread to the thread its owner lives on, in the order
// it was posted. Qt's queued calls do the same, but they hand the work over
// under Qt's own locks, which ThreadSanitizer cannot see (Qt is not built
// with it): every capture of a queued lambda would look like a race, and
// only hiding all of Qt's frames hid them, and with them every race of ours
// in a slot or a timer of the window thread. Here the work passes through a
// std::mutex, which ThreadSanitizer sees, and Qt carries only a wake-up
// that holds nothing of ours.
//
// Work still waiting when the mailbox goes is dropped unrun, as Qt drops the
// queued calls of an object that was deleted. The mailbox must outlive every
// thread that posts to it: declare it before the members that own those
// threads, so that it goes after them.

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace zelk {

class Mailbox : public QObject {
    Q_OBJECT
public:
    // The owner's thread: the mailbox delivers on the thread that made it.
    // Given its owner it is a child of it (a member still goes with the
    // owner's members), which lets a test watch what it delivers.
    explicit Mailbox(QObject* owner = nullptr) : QObject(owner) {}
    ~Mailbox() override;
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // Any thread: work runs on the mailbox's thread once its event loop
    // comes to it, after all work posted before it. Work that cannot be
    // copied (it owns what it carries) is kept behind a shared pointer.
    template <typename Work> void Post(Work work) {
        if constexpr (std::is_copy_constructible_v<Work>)
            PostFunction(std::move(work));
        else
            PostFunction([held = std::make_shared<Work>(std::move(work))] { (*held)(); });
    }

private:
    void PostFunction(std::function<void()> work);
    // One wake-up for each piece of work: a piece that ends the owner, and
    // the mailbox with it, is the last one this call touches.
    Q_INVOKABLE void DeliverOne();

    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_; // mutex_
};

} // namespace zelk
