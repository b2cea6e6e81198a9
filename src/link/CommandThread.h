#pragma once

#include "common/Mailbox.h"
#include "link/CommandChannel.h"
#include "link/Connection.h"
#include "link/DeviceCommand.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zelk {

// Performs the commands of one command connection on a thread of its own, one
// whole exchange after the other in the order they were posted, so that a
// server slow to answer (each command may wait resultTimeout) never holds up
// the window.
//
// Made, used and destroyed on the window thread; it owns the connection from
// construction to Stop(). Each result comes back to the window thread through
// a queued call to the application object, which outlives every window, and
// reaches the handler posted with the command unless the handler's context
// object is gone by then or Stop() has been called. A handler may call Stop()
// or destroy this object.
class CommandThread {
public:
    using ResultHandler = std::function<void(int result)>;
    // How long one exchange took, from its code byte going out until its
    // result came in or the link failed.
    using ExchangeObserver =
        std::function<void(CommandCode code, int result, std::chrono::steady_clock::duration took)>;

    // How a command meets the ones posted before it that have not gone out.
    enum class Queueing {
        // Waits its turn behind them; never dropped.
        InTurn,
        // Carries a whole state (a control record): when the command posted
        // just before it is a LatestState one that has not gone out yet, it
        // takes that one's place, and that one's handler is never called. A
        // slow server thus gets the latest state rather than a backlog, while
        // every InTurn command keeps its place among the states around it. A
        // command already on the wire is never replaced.
        LatestState,
    };

    explicit CommandThread(CommandConnection connection,
                           std::chrono::milliseconds resultTimeout = kCommandResultTimeout);
    ~CommandThread();

    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Queues command; onResult gets PerformCommand's result on the window
    // thread. Nothing is queued once Stop() has been called.
    void Post(std::unique_ptr<DeviceCommand> command, QObject* context, ResultHandler onResult,
              Queueing queueing = Queueing::InTurn);

    // observer hears of every exchange from now on, on the window thread
    // while context lives, just before the command's own result handler.
    // It measures the link and changes nothing of what is sent.
    void ObserveExchanges(QObject* context, ExchangeObserver observer);

    // Shuts the connection down, which ends a command waiting for its answer
    // at once; drops the commands that have not gone out; waits for the
    // thread and closes the connection. No handler runs after this; it sends
    // nothing. Safe to call more than once.
    void Stop();

    // Lets the commands already queued go out, each waiting for its answer,
    // for at most one result time-out from now in all, so that the server's
    // last word from this client is the last one posted. Returns at once:
    // nothing is queued and no handler runs after this, and the thread ends
    // by itself; the destructor waits for it. With nothing queued, or with a
    // result time-out of for ever, it is Stop(): a command on the wire is
    // abandoned unanswered.
    void Finish();

private:
    struct Job {
        std::unique_ptr<DeviceCommand> command;
        QPointer<QObject> context;
        ResultHandler onResult;
        Queueing queueing = Queueing::InTurn;
    };
    struct Observer {
        QPointer<QObject> context;
        ExchangeObserver observe;
    };
    // What the window thread hears of one exchange.
    struct Outcome {
        CommandCode code;
        int result;
        std::chrono::steady_clock::duration took;
    };

    void Run();
    // Waits for the next job and takes the observer of its exchange and how
    // long it may wait for its answer; false when the thread is to end.
    bool TakeNext(Job& job, Observer& observer, std::chrono::milliseconds& timeout);
    void Deliver(Job job, Observer observer, Outcome outcome);

    const std::chrono::milliseconds resultTimeout_;
    CommandConnection connection_; // used by the thread until Stop() has joined it

    // Read and written on the window thread only: handlers of results still
    // on their way see it false after Stop().
    const std::shared_ptr<bool> delivering_ = std::make_shared<bool>(true);

    std::mutex mutex_; // guards the fields below; never held during an exchange
    std::condition_variable wake_;
    std::deque<Job> waiting_;
    bool stopping_ = false;
    // Set by Finish(): the thread empties the queue until then, and ends.
    std::optional<std::chrono::steady_clock::time_point> finishBy_;
    Observer observer_;

    Mailbox mailbox_; // the results, to the window thread; outlives the thread
    std::thread thread_;
};

} // namespace zelk
