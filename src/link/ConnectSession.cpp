#include "link/ConnectSession.h"

#include <type_traits>
#include <utility>

namespace zelk {

ConnectSession::~ConnectSession() {
    Cancel();
    reaper_.Finish();
}

void ConnectSession::Start(ConnectRequest request, ConnectListener listener) {
    Cancel();
    listener_ = std::move(listener);
    const std::uint64_t attempt = attempt_;
    worker_ = std::make_shared<ConnectWorker>(
        std::move(request), ConnectListener{Relay(attempt, &ConnectListener::progress),
                                            Relay(attempt, &ConnectListener::warning),
                                            Relay(attempt, &ConnectListener::loginDone),
                                            Relay(attempt, &ConnectListener::ended)});
}

void ConnectSession::Cancel() {
    ++attempt_; // what is still on its way from the worker counts for nothing
    listener_ = {};
    if (!worker_)
        return;
    // Silences the worker and shuts its socket here, at once; its thread may
    // still be on its way out, so the reaper joins it.
    worker_->Abandon();
    reaper_.Hand(std::move(worker_));
}

template <typename... Args>
std::function<void(Args...)>
ConnectSession::Relay(std::uint64_t attempt, std::function<void(Args...)> ConnectListener::*call) {
    return [this, attempt, call](Args... args) {
        mailbox_.Post([this, attempt, call,
                       ... held = std::decay_t<Args>(std::forward<Args>(args))]() mutable {
            if (attempt != attempt_)
                return;
            // A copy: the call may give up the attempt, which drops listener_.
            const ConnectListener to = listener_;
            if (to.*call)
                (to.*call)(std::move(held)...);
        });
    };
}

} // namespace zelk
