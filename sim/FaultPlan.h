#pragma once

// One-shot faults on one of zelk-sim's stream ports, written as short lines
// that the command line (--fault) and the control line on standard input
// ("fault video close") share:
//
//   <port> <fault> [after <seconds>s | after <n> packets]
//
//   port   video, sensors or commands
//   fault  close                  the connection ends at once
//          stall <seconds>        nothing goes out for that long, then the
//                                 stream goes on
//          garbage                noise in place of the next packet's content
//          bad-header             (video) a packet length no picture can have
//          slow <seconds> [latency <ms>] [jitter <ms>] [cap <bytes/s>]
//                                 for that long every packet is held back by
//                                 the latency plus up to the jitter, and its
//                                 bytes leave no faster than the cap
//
// A packet is a video frame packet, a sensor record or a command's answer.
// The moment counts from when the fault was given.

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

class QCommandLineParser;

namespace zelk::sim {

enum class FaultPort { Video, Sensors, Commands };
enum class FaultKind { Close, Drop, Stall, Garbage, BadHeader, Slow };

struct SlowLink {
    std::chrono::milliseconds latency{0};
    std::chrono::milliseconds jitter{0};
    std::int64_t bytesPerSecond = 0; // 0: no cap
};

struct FaultPlan {
    FaultPort port = FaultPort::Video;
    FaultKind kind = FaultKind::Close;
    std::chrono::milliseconds lasting{0}; // of a drop, a stall or a slow link
    SlowLink slow;
    std::chrono::milliseconds afterTime{0};
    int afterPackets = 0;
    QString text; // as given, for the console
};

// The plan a line describes; nothing, with the reason in error, when the
// line is not one.
std::optional<FaultPlan> ParseFaultPlan(const QString& line, QString* error);

// Deterministic noise: size bytes that no decoder makes sense of.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed);

// The --fault option of zelk-sim's command line, given once per fault.
void AddFaultOptions(QCommandLineParser& parser);
bool ReadFaultOptions(const QCommandLineParser& parser, std::vector<FaultPlan>& plans,
                      QString* error);

} // namespace zelk::sim
