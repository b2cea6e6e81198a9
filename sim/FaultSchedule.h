#pragma once

#include "FaultPlan.h"
#include "platform/CancelToken.h"
#include "platform/Socket.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace zelk::sim {

// The one-shot faults that wait for their moment, shared by every server
// and connection of zelk-sim. Each fires once, on the first packet of its
// port that finds its moment come, and says so on the console.
class FaultSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // Any thread; the moment counts from now.
    void Arm(const FaultPlan& plan);

    // Counts one packet about to go out on the port; the fault whose moment
    // has come, if any, taken from the schedule.
    std::optional<FaultPlan> Take(FaultPort port);

    // A drop of the port: for the time given, every new connection ends at
    // once, as a link that is away would.
    void Drop(FaultPort port, std::chrono::milliseconds lasting);
    // Whether a drop of the port lasts still; a server asks of each new
    // connection.
    bool IsDropped(FaultPort port);

private:
    struct Armed {
        FaultPlan plan;
        Clock::time_point notBefore;
        int packetsSeen = 0;
    };

    std::mutex mutex_;
    std::vector<Armed> armed_; // guarded by mutex_
    // guarded by mutex_: until when each port is dropped
    Clock::time_point droppedUntil_[3]{};
};

// What a server does with the packet it was about to send.
enum class PacketFault { None, Close, Garbage, BadHeader };

// One connection's side of the schedule. Before each packet it takes the
// fault whose moment has come and carries out those about time itself (a
// stall, a slow link's delay and cap); the server carries out the others.
class FaultGate {
public:
    // No schedule: no faults.
    FaultGate(FaultSchedule* schedule, FaultPort port, const CancelToken& stop)
        : schedule_(schedule), port_(port), stop_(stop) {}

    // Call before each packet; Close also when the server is stopping.
    PacketFault BeforePacket();
    // Sends all bytes, no faster than a slow link's cap while it lasts.
    bool Send(Socket& socket, const void* data, std::size_t size);

private:
    bool SlowLinkHolds() const { return FaultSchedule::Clock::now() < slowUntil_; }

    FaultSchedule* schedule_;
    FaultPort port_;
    const CancelToken& stop_;
    SlowLink slow_;
    FaultSchedule::Clock::time_point slowUntil_{};
    std::minstd_rand jitter_;
};

} // namespace zelk::sim
