/*
 * Turns lines from standard input into armed faults. The notifier calls ReadInput on the event
 * loop, which gathers bytes in pending_ and passes each finished line to Perform, and Perform
 * parses it and arms the plan in the schedule. The schedule is held by reference, so it must
 * outlive this object.
 */
#include "ControlLine.h"

#include "FaultSchedule.h"
#include "SimConsole.h"

#include <cerrno>
#include <unistd.h>

namespace zelk::sim {

namespace {
// A longer line is nobody's typing: it is dropped.
constexpr qsizetype kLongestLine = 1024;
} // namespace

ControlLine::ControlLine(FaultSchedule& schedule)
    : schedule_(schedule), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { ReadInput(); });
}

void ControlLine::ReadInput() {
    char chunk[512];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // At the end of input the descriptor stays readable, so a notifier left on would fire
        // without pause. A last line without a newline is not performed.
        notifier_.setEnabled(false);
        return;
    }
    pending_.append(chunk, got);
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        Perform(QString::fromUtf8(pending_.left(end)));
        pending_.remove(0, end + 1);
    }
    if (pending_.size() > kLongestLine)
        pending_.clear();
}

void ControlLine::Perform(const QString& line) {
    const QString words = line.simplified();
    if (words.isEmpty())
        return;
    if (!words.startsWith(QLatin1String("fault "))) {
        PrintLine(
            QStringLiteral("control: unknown line \"%1\"; try \"fault video close\"").arg(words));
        return;
    }
    QString error;
    // Skips the six characters of "fault ", so "fault video close" is parsed as "video close".
    const std::optional<FaultPlan> plan = ParseFaultPlan(words.mid(6), &error);
    if (!plan) {
        PrintLine(QStringLiteral("control: ") + error);
        return;
    }
    schedule_.Arm(*plan);
    PrintLine(QStringLiteral("control: armed ") + plan->text);
}

} // namespace zelk::sim
