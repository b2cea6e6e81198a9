/*
 * Performs commands one after another on a private thread and brings each outcome back to the
 * window thread. Post fills the queue, Run takes jobs through TakeNext and performs them with the
 * mutex released, and Deliver queues the outcome on the application object. Stop cuts this path at
 * both ends: one flag ends the loop, the other silences outcomes already queued.
 */
#include "link/CommandThread.h"

#include <QCoreApplication>

namespace zelk {

CommandThread::CommandThread(CommandConnection connection, std::chrono::milliseconds resultTimeout)
    : resultTimeout_(resultTimeout), connection_(std::move(connection)) {
    thread_ = std::thread([this] { Run(); });
}

CommandThread::~CommandThread() {
    Stop();
}

void CommandThread::Post(std::unique_ptr<DeviceCommand> command, QObject* context,
                         ResultHandler onResult, Queueing queueing) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // Only the back of the queue is examined: waiting states S1 then S2 leave S2, but S1, an
        // InTurn command, then S2 keeps all three.
        if (queueing == Queueing::LatestState && !waiting_.empty() &&
            waiting_.back().queueing == Queueing::LatestState)
            waiting_.pop_back();
        waiting_.push_back({std::move(command), context, std::move(onResult), queueing});
    }
    wake_.notify_one();
}

void CommandThread::ObserveExchanges(QObject* context, ExchangeObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = {context, std::move(observer)};
}

void CommandThread::Stop() {
    *delivering_ = false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_one();
    // A repeated call returns here, before it could use the connection that the first one reset.
    if (!thread_.joinable())
        return;
    // Shutdown comes before join, or join would wait out a pending answer; the reset comes last
    // because Run uses the connection without a lock.
    connection_->Shutdown();
    thread_.join();
    connection_.reset();
}

bool CommandThread::TakeNext(Job& job, Observer& observer) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_)
        return false;
    job = std::move(waiting_.front());
    waiting_.pop_front();
    observer = observer_;
    return true;
}

void CommandThread::Run() {
    Job job;
    Observer observer;
    while (TakeNext(job, observer)) {
        const auto start = std::chrono::steady_clock::now();
        const int result = PerformCommand(*connection_, *job.command, resultTimeout_);
        const Outcome outcome{job.command->Code(), result,
                              std::chrono::steady_clock::now() - start};
        job.command.reset();
        Deliver(std::move(job), std::move(observer), outcome);
    }
}

void CommandThread::Deliver(Job job, Observer observer, Outcome outcome) {
    // The call captures the shared flag and not this, so it can still run after the CommandThread
    // is destroyed.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [delivering = delivering_, job = std::move(job), observer = std::move(observer), outcome] {
            if (!*delivering)
                return;
            if (observer.context && observer.observe)
                observer.observe(outcome.code, outcome.result, outcome.took);
            // The observer may have stopped the thread; the handler then hears nothing.
            if (*delivering && job.context)
                job.onResult(outcome.result);
        },
        Qt::QueuedConnection);
}

} // namespace zelk
