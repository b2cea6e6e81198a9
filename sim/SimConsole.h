#pragma once

#include <QString>

namespace zelk::sim {

// Prints one line to standard output at once (flushed), whole even when
// several server threads print together. Tests read these lines.
void PrintLine(const QString& line);

} // namespace zelk::sim
