#pragma once

namespace zelk {

// FFmpeg's libraries log to the console. Their default also prints notes,
// such as the format of every new recording; the client keeps its console
// for warnings and errors.
void ShowOnlyMediaWarnings();

} // namespace zelk
