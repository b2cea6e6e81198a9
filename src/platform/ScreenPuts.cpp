#include "platform/ScreenPuts.h"

#include <algorithm>
#include <utility>

namespace zelk {

ScreenPuts::ScreenPuts(std::size_t limit, Server server)
    : limit_(std::max<std::size_t>(limit, 1)), server_(std::move(server)) {}

ScreenPuts::~ScreenPuts() {
    for (const Sent& sent : inFlight_)
        server_.forget(sent.ticket);
}

ScreenPuts::Outcome ScreenPuts::Put(ScreenPut put) {
    waiting_ = std::move(put);
    return Retry();
}

ScreenPuts::Outcome ScreenPuts::Retry() {
    RetireAnswered();
    if (!waiting_.has_value())
        return Outcome::Sent;
    if (inFlight_.size() >= limit_)
        return Outcome::Waiting;
    return SendWaiting();
}

void ScreenPuts::RetireAnswered() {
    // The server answers in the order it was asked: the first request not
    // answered yet is as far as it got.
    while (!inFlight_.empty() && server_.answered(inFlight_.front().ticket))
        inFlight_.pop_front();
}

ScreenPuts::Outcome ScreenPuts::SendWaiting() {
    ScreenPut put = std::move(*waiting_);
    waiting_.reset();
    const std::optional<Ticket> ticket = server_.send(put);
    if (!ticket.has_value())
        return Outcome::Failed;
    inFlight_.push_back({std::move(put.image), *ticket});
    return Outcome::Sent;
}

} // namespace zelk
