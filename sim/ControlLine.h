#pragma once

#include <QByteArray>
#include <QSocketNotifier>

namespace zelk::sim {

class FaultSchedule;

// The trainer's control line on standard input, read on the event loop:
// "fault <plan>" (see FaultPlan.h) plays a fault, at once unless the plan
// names a later moment. Every line gets an answer on the console. The end
// of the input ends only the reading.
class ControlLine {
public:
    explicit ControlLine(FaultSchedule& schedule);

    ControlLine(const ControlLine&) = delete;
    ControlLine& operator=(const ControlLine&) = delete;

    void Perform(const QString& line);

private:
    void ReadInput();

    FaultSchedule& schedule_;
    QSocketNotifier notifier_;
    QByteArray pending_; // a line not yet ended
};

} // namespace zelk::sim
