#include "support/SimProcess.h"

#include <QRegularExpression>
#include <QtGlobal>
#include <csignal>

namespace zelk::test {

namespace {
using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}
} // namespace

SimProcess::~SimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool SimProcess::Start(const QStringList& arguments, const QStringList& launcher,
                       std::chrono::milliseconds readyWithin) {
    const QString sim = qEnvironmentVariable("ZELK_SIM");
    if (sim.isEmpty())
        return false;
    QStringList all = launcher;
    all << sim << arguments;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(all.takeFirst(), all);
    return process_.waitForStarted(static_cast<int>(readyWithin.count())) &&
           WaitForOutput(QStringLiteral("zelk-sim ready"), readyWithin);
}

void SimProcess::ReadAvailable() {
    output_ += QString::fromUtf8(process_.readAllStandardOutput());
}

bool SimProcess::WaitForOutput(const QString& text, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        ReadAvailable();
        if (output_.contains(text))
            return true;
        if (process_.state() == QProcess::NotRunning || MillisecondsLeft(deadline) == 0)
            return false;
        process_.waitForReadyRead(MillisecondsLeft(deadline));
    }
}

QString SimProcess::Output() {
    ReadAvailable();
    return output_;
}

std::uint16_t SimProcess::Port(const QString& server) const {
    const QRegularExpression line(
        QStringLiteral("^%1 (tcp|udp) [0-9.]+:(\\d+)$").arg(QRegularExpression::escape(server)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(output_);
    return match.hasMatch() ? static_cast<std::uint16_t>(match.captured(2).toUInt()) : 0;
}

int SimProcess::Stop(int signal, std::chrono::milliseconds within) {
    if (process_.state() == QProcess::NotRunning)
        return -1;
    ::kill(static_cast<pid_t>(process_.processId()), signal);
    if (!process_.waitForFinished(static_cast<int>(within.count())))
        return -1;
    ReadAvailable();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

} // namespace zelk::test
