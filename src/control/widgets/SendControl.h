#pragma once

#include "control/ControlRecord.h"
#include "platform/Socket.h"

namespace zelk {

// Performs one Control command on the command connection: the code byte, the
// 7-byte record, then the server's signed result. Returns 0 when the server
// accepted the record, anything else on refusal or a failed link.
int PerformControlCommand(Socket& connection, const ControlRecord& record);

} // namespace zelk
