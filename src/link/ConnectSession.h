#pragma once

// The connect dialog's attempt, run off the window thread: one
// `ConnectWorker` at a time, whose thread wakes the machine, finds it, logs in
// and hands the connection over. The main frame owns the session for the
// whole run; the dialog only shows what the attempt tells and forwards the
// operator's Connect and Cancel.
//
// Threads: everything here belongs to the thread that made the session (the
// window thread). The worker's calls come back through the mailbox, in the
// order it made them, and reach the listener of the attempt that made them
// only while that attempt is the current one: a later Start or Cancel makes
// whatever an earlier attempt still had on its way count for nothing. An
// attempt given up is silenced and its socket shut at once, and its thread
// is joined by the reaper, off the window thread; the destructor waits for
// it (every wait of an attempt can be cancelled, so that is a moment only).

#include "common/Mailbox.h"
#include "common/ThreadReaper.h"
#include "link/ConnectWorker.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace zelk {

class ConnectSession {
public:
    ConnectSession() = default;
    ~ConnectSession();
    ConnectSession(const ConnectSession&) = delete;
    ConnectSession& operator=(const ConnectSession&) = delete;

    // Gives up the attempt still running, if any, and starts this one. The
    // listener is called on this thread, in the order of the attempt's steps,
    // until the attempt ends or is given up.
    void Start(ConnectRequest request, ConnectListener listener);
    // Gives up the running attempt at once: nothing more of it is told, its
    // socket is shut, and its thread ends without waiting on the network.
    void Cancel();

private:
    // The worker's side of one of the listener's calls: posts it, with its
    // arguments, to the mailbox, which makes it there while attempt is still
    // the current one.
    template <typename... Args>
    std::function<void(Args...)> Relay(std::uint64_t attempt,
                                       std::function<void(Args...)> ConnectListener::*call);

    Mailbox mailbox_;     // the worker's calls; outlives every worker
    ThreadReaper reaper_; // joins the workers given up or ended
    ConnectListener listener_;
    std::uint64_t attempt_ = 0; // the current attempt's number
    std::shared_ptr<ConnectWorker> worker_;
};

} // namespace zelk
