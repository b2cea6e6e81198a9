/*
 * Passes commands from the window thread to one worker and results back. Post fills waiting_ under
 * mutex_ and wakes the worker; Run takes a job, performs the exchange with the lock released and
 * posts the outcome to mailbox_. Stop cuts the connection and drops the queue, while Finish sets a
 * deadline within which the queue may drain. Both clear delivering_, after which results still on
 * their way are discarded.
 */
#include "link/CommandThread.h"

#include <QCoreApplication>

#include <algorithm>

namespace zelk {

CommandThread::CommandThread(CommandConnection connection, std::chrono::milliseconds resultTimeout)
    : resultTimeout_(resultTimeout), connection_(std::move(connection)) {
    // Started in the body, when all members are built, since Run uses the mutex and the queue at
    // once.
    thread_ = std::thread([this] { Run(); });
}

CommandThread::~CommandThread() {
    bool finishing = false;
    {
        std::lock_guard lock(mutex_);
        finishing = finishBy_.has_value();
    }
    // A finishing thread ends by itself within its time.
    if (finishing && thread_.joinable())
        thread_.join();
    Stop();
}

void CommandThread::Post(std::unique_ptr<DeviceCommand> command, QObject* context,
                         ResultHandler onResult, Queueing queueing) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || finishBy_)
            return;
        // With S1, C, S2 waiting, a new state S3 replaces S2 and gives S1, C, S3: only the last
        // entry is looked at, so a state never crosses an in-turn command.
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
    if (!thread_.joinable())
        return;
    // Ends a blocked exchange so that join can return; the connection is freed only after that, as
    // the worker uses it until then.
    connection_->Shutdown();
    thread_.join();
    connection_.reset();
}

void CommandThread::Finish() {
    *delivering_ = false;
    bool stopNow = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || finishBy_)
            return;
        // A time-out of for ever could not bound the wait.
        stopNow = waiting_.empty() || resultTimeout_ < std::chrono::milliseconds::zero();
        if (!stopNow)
            finishBy_ = std::chrono::steady_clock::now() + resultTimeout_;
    }
    if (stopNow)
        Stop();
    else
        wake_.notify_one();
}

bool CommandThread::TakeNext(Job& job, Observer& observer, std::chrono::milliseconds& timeout) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || finishBy_ || !waiting_.empty(); });
    if (stopping_ || waiting_.empty())
        return false;
    timeout = resultTimeout_;
    if (finishBy_) {
        // The deadline is shared: with a time-out of 10 s and 7 s used, the next command gets 3 s.
        // Flooring turns 0.4 ms into 0, which ends the thread.
        const auto left = std::chrono::floor<std::chrono::milliseconds>(
            *finishBy_ - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return false;
        timeout = std::min(timeout, left);
    }
    job = std::move(waiting_.front());
    waiting_.pop_front();
    observer = observer_;
    return true;
}

void CommandThread::Run() {
    Job job;
    Observer observer;
    std::chrono::milliseconds timeout{};
    while (TakeNext(job, observer, timeout)) {
        const auto start = std::chrono::steady_clock::now();
        const int result = PerformCommand(*connection_, *job.command, timeout);
        const Outcome outcome{job.command->Code(), result,
                              std::chrono::steady_clock::now() - start};
        job.command.reset();
        Deliver(std::move(job), std::move(observer), outcome);
    }
}

void CommandThread::Deliver(Job job, Observer observer, Outcome outcome) {
    // The closure shares delivering_ and holds no pointer to this object, as a handler may destroy
    // it during the call.
    mailbox_.Post(
        [delivering = delivering_, job = std::move(job), observer = std::move(observer), outcome] {
            // Tested when the result arrives, not when it is posted, because Stop may come while
            // it is queued.
            if (!*delivering)
                return;
            if (observer.context && observer.observe)
                observer.observe(outcome.code, outcome.result, outcome.took);
            // The observer may have stopped the thread; the handler then hears nothing.
            if (*delivering && job.context)
                job.onResult(outcome.result);
        });
}

} // namespace zelk
