/*
 * Sends one control record as a single request and waits for the server's one-byte answer.
 */
#include "control/widgets/SendControl.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zelk {

namespace {
constexpr std::uint8_t kControlCode = 5;
// A server may also answer 4, so the value alone does not tell a failed link from a refusal.
constexpr int kLinkFailure = 4;
} // namespace

int PerformControlCommand(Socket& connection, const ControlRecord& record) {
    std::array<std::uint8_t, 1 + ControlRecord::kSize> request{};
    request[0] = kControlCode;
    const ControlRecord::Bytes body = record.Encode();
    std::copy(body.begin(), body.end(), request.begin() + 1);
    if (!connection.SendAll(request.data(), request.size()))
        return kLinkFailure;
    std::int8_t result = 0;
    if (!connection.ReceiveAll(&result, 1))
        return kLinkFailure;
    // Widened with its sign: an answer byte of 0xFF returns -1.
    return result;
}

} // namespace zelk
