/*
 * Holds armed faults until their moment and applies them to the packets of a connection. A server
 * asks its FaultGate before each packet; the gate takes at most one due fault from the shared
 * FaultSchedule, sits out stalls and slow-link delays itself and returns the rest for the server
 * to act on. The schedule is shared between threads under one mutex, while the slow-link state
 * belongs to a single gate.
 */
#include "FaultSchedule.h"

#include "SimConsole.h"

#include <algorithm>

namespace zelk::sim {

using namespace std::chrono_literals;

void FaultSchedule::Arm(const FaultPlan& plan) {
    const std::lock_guard hold(mutex_);
    armed_.push_back({plan, Clock::now() + plan.afterTime});
}

std::optional<FaultPlan> FaultSchedule::Take(FaultPort port) {
    const std::lock_guard hold(mutex_);
    const auto now = Clock::now();
    std::optional<FaultPlan> due;
    for (auto it = armed_.begin(); it != armed_.end();) {
        if (it->plan.port != port) {
            // Faults of other ports neither fire nor count this packet.
            ++it;
        } else if (!due && it->packetsSeen >= it->plan.afterPackets && now >= it->notBefore) {
            due = it->plan;
            it = armed_.erase(it);
        } else {
            // Faults that do not fire count the packet, even when another fires on it. With "after
            // 10 packets" ten packets pass, and the eleventh finds packetsSeen at 10 and takes the
            // fault.
            ++it->packetsSeen;
            ++it;
        }
    }
    if (due)
        PrintLine(QStringLiteral("fault: ") + due->text);
    return due;
}

void FaultSchedule::Drop(FaultPort port, std::chrono::milliseconds lasting) {
    const std::lock_guard hold(mutex_);
    // The port's enum value is the index. A new drop replaces the previous end time, even with an
    // earlier one.
    droppedUntil_[static_cast<int>(port)] = Clock::now() + lasting;
}

bool FaultSchedule::IsDropped(FaultPort port) {
    const std::lock_guard hold(mutex_);
    return Clock::now() < droppedUntil_[static_cast<int>(port)];
}

PacketFault FaultGate::BeforePacket() {
    const std::optional<FaultPlan> fault =
        schedule_ != nullptr ? schedule_->Take(port_) : std::nullopt;
    if (fault && fault->kind == FaultKind::Stall && !PauseUnlessCancelled(fault->lasting, stop_))
        return PacketFault::Close;
    // Set before the check below, so the packet that takes the fault is already delayed. A later
    // slow fault replaces the settings and the end of the current one.
    if (fault && fault->kind == FaultKind::Slow) {
        slow_ = fault->slow;
        slowUntil_ = FaultSchedule::Clock::now() + fault->lasting;
    }
    if (SlowLinkHolds()) {
        // The + 1 includes the upper bound: a jitter of 20 gives 0 to 20 ms.
        const auto jitter = slow_.jitter.count() > 0
                                ? std::chrono::milliseconds(jitter_() % (slow_.jitter.count() + 1))
                                : 0ms;
        if (!PauseUnlessCancelled(slow_.latency + jitter, stop_))
            return PacketFault::Close;
    }
    if (stop_.IsCancelled())
        return PacketFault::Close;
    if (!fault)
        return PacketFault::None;
    switch (fault->kind) {
    case FaultKind::Close:
        return PacketFault::Close;
    case FaultKind::Drop:
        schedule_->Drop(port_, fault->lasting);
        return PacketFault::Close;
    case FaultKind::Garbage:
        return PacketFault::Garbage;
    case FaultKind::BadHeader:
        return PacketFault::BadHeader;
    // Stall and slow have done their work above, so the packet itself goes out unchanged.
    default:
        return PacketFault::None;
    }
}

bool FaultGate::Send(Socket& socket, const void* data, std::size_t size) {
    // Decided once per call: a slow link that ends midway still caps the rest of this data.
    if (!SlowLinkHolds() || slow_.bytesPerSecond <= 0)
        return socket.SendAll(data, size);
    // Twenty slices a second keep the rate even without a burst at the start.
    const auto slice =
        static_cast<std::size_t>(std::max<std::int64_t>(slow_.bytesPerSecond / 20, 1));
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    auto due = FaultSchedule::Clock::now();
    for (std::size_t at = 0; at < size; at += slice) {
        const std::size_t piece = std::min(slice, size - at);
        if (!socket.SendAll(bytes + at, piece))
            return false;
        // Adding to a running due time, not to the current time, keeps rounding and send delays
        // from piling up. A cap of 20000 gives slices of 1000 bytes, due 50 ms apart.
        due += std::chrono::microseconds(static_cast<std::int64_t>(piece) * 1'000'000 /
                                         slow_.bytesPerSecond);
        if (!PauseUnlessCancelled(
                std::chrono::ceil<std::chrono::milliseconds>(due - FaultSchedule::Clock::now()),
                stop_))
            return false;
    }
    return true;
}

} // namespace zelk::sim
