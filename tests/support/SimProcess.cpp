/*
 * Runs a program as a child process, feeds its standard input, gathers its standard output and
 * bounds the waits for its text, stop or exit. A launch leaves a pid and two descriptors, and the
 * later calls work on these. Output is read only when a call asks for it and piles up in one
 * buffer, which text searches and port lookups scan again from the start. A negative exit status
 * marks a child not yet reaped, so signals go out only while the pid still belongs to it.
 */
#include "support/SimProcess.h"

#include <atomic>

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zelk::test {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Clamped because poll takes a negative timeout as no limit. The cast cuts fractions, so 0.4
    // ms left already counts as 0.
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

// execv does not search PATH, so a bare name has to become a path here; a name containing a slash
// is kept as it is.
QString FindProgram(const QString& name) {
    if (name.contains('/'))
        return name;
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin"}) : found;
}

} // namespace

SimProcess::~SimProcess() {
    // Once reaped, the pid may belong to another process, so a child whose status is known is not
    // signalled again.
    if (pid_ > 0 && exitStatus_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0)
        ::close(output_fd_);
    if (input_fd_ >= 0)
        ::close(input_fd_);
}

// The launcher's words come first and the simulator with its arguments follows them; with no
// launcher, the simulator itself is the program executed.
bool SimProcess::Launch(const QStringList& arguments, const QStringList& launcher) {
    const QString sim = program_.isEmpty() ? qEnvironmentVariable("ZELK_SIM") : program_;
    return !sim.isEmpty() && LaunchCommand(launcher + QStringList{sim} + arguments);
}

bool SimProcess::LaunchCommand(const QStringList& command) {
    // One object runs one child: the pid stays set after the exit, so a second launch is refused.
    if (command.isEmpty() || pid_ > 0)
        return false;
    QStringList all = command;
    all.first() = FindProgram(all.first());

    // Everything the child needs is built before fork: after it, only
    // async-signal-safe calls are allowed until exec.
    std::vector<QByteArray> storage;
    for (const QString& argument : all)
        storage.push_back(argument.toLocal8Bit());
    // These pointers borrow the buffers in storage, which must stay unchanged until exec.
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Close-on-exec leaves the new program only the copies dup2 makes. A stray write end held
    // elsewhere would keep the reader from seeing the end of output.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    // A socket pair rather than a pipe, because SendLine uses send, which works only on sockets.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return false;
    }
    pid_ = ::fork();
    // A failed exec shows up as exit code 127, not as a false return here.
    if (pid_ == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::dup2(input[1], STDIN_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    ::close(input[1]);
    if (pid_ < 0) {
        ::close(pipe[0]);
        ::close(input[0]);
        return false;
    }
    output_fd_ = pipe[0];
    input_fd_ = input[0];
    return true;
}

bool SimProcess::Start(const QStringList& arguments, const QStringList& launcher,
                       std::chrono::milliseconds readyWithin) {
    // Tests run side by side: the servers a test does not place itself get a
    // free port and a local socket of their own, never the fixed ones.
    QStringList all = arguments;
    // An option counts as given only when it is an argument of its own, with its value in the next
    // one.
    for (const char* option : {"--video-port", "--sensors-port", "--wake-port"}) {
        if (!all.contains(QLatin1String(option)))
            all << QLatin1String(option) << QStringLiteral("0");
    }
    const qsizetype named = all.indexOf(QStringLiteral("--local-socket-name"));
    if (named >= 0 && named + 1 < all.size()) {
        localSocketName_ = all[named + 1];
    } else {
        // The pid separates test processes and the serial separates children within one:
        // zelk-test-4711-0, then zelk-test-4711-1.
        static std::atomic<int> serial{0};
        localSocketName_ = QStringLiteral("zelk-test-%1-%2").arg(::getpid()).arg(serial++);
        all << QStringLiteral("--local-socket-name") << localSocketName_;
    }
    return Launch(all, launcher) && WaitForOutput(QStringLiteral("zelk-sim ready"), readyWithin);
}

void SimProcess::ReadOutput(std::chrono::milliseconds within) {
    if (output_fd_ < 0)
        return;
    // poll also wakes on hang-up, so the end of the child's output reaches the read below as 0
    // bytes.
    pollfd ready{output_fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(within.count())) <= 0)
        return;
    char chunk[4096];
    const ssize_t got = ::read(output_fd_, chunk, sizeof chunk);
    if (got > 0) {
        output_.append(chunk, got);
    } else {
        ::close(output_fd_); // the child closed its end: it has ended
        output_fd_ = -1;
    }
}

bool SimProcess::WaitForOutput(const QString& text, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    const QByteArray wanted = text.toUtf8();
    for (;;) {
        // Found text is not consumed, so waiting again for the same text succeeds at once.
        if (output_.contains(wanted))
            return true;
        if (output_fd_ < 0 || MillisecondsLeft(deadline) == 0)
            return false;
        ReadOutput(std::chrono::milliseconds(MillisecondsLeft(deadline)));
    }
}

QString SimProcess::Output() {
    while (output_fd_ >= 0) {
        const qsizetype before = output_.size();
        ReadOutput(std::chrono::milliseconds::zero());
        // No growth means that nothing was waiting or the output has ended.
        if (output_.size() == before)
            break;
    }
    return QString::fromUtf8(output_);
}

// MSG_NOSIGNAL turns a write to an ended child into a false return instead of a SIGPIPE that would
// kill the test.
bool SimProcess::SendLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    return input_fd_ >= 0 &&
           ::send(input_fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()),
                  MSG_NOSIGNAL) == bytes.size();
}

Endpoints SimProcess::Ports() const {
    Endpoints endpoints;
    endpoints.commandPort = Port(QStringLiteral("command"));
    endpoints.videoPort = Port(QStringLiteral("video"));
    endpoints.sensorsPort = Port(QStringLiteral("sensors"));
    endpoints.localSocketName = localSocketName_.toStdString();
    return endpoints;
}

std::uint16_t SimProcess::Port(const QString& server) const {
    const QRegularExpression line(
        QStringLiteral("^%1 (tcp|udp) [0-9.]+:(\\d+)$").arg(QRegularExpression::escape(server)),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(output_));
    return match.hasMatch() ? static_cast<std::uint16_t>(match.captured(2).toUInt()) : 0;
}

int SimProcess::WaitForExit(std::chrono::milliseconds within) {
    if (pid_ <= 0)
        return -1;
    if (exitStatus_ < 0) {
        // A pidfd turns readable when the child ends, so the wait is bounded
        // without polling waitpid.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0)
            return -1;
        pollfd ended{pidfd, POLLIN, 0};
        const bool done = ::poll(&ended, 1, static_cast<int>(within.count())) > 0;
        ::close(pidfd);
        // After a timeout the child is still running and unreaped, so the wait can be repeated.
        if (!done || ::waitpid(pid_, &exitStatus_, 0) != pid_)
            return -1;
        Output();
    }
    // The stored status is in raw waitpid form; a death by signal has no exit code and gives -1.
    return WIFEXITED(exitStatus_) ? WEXITSTATUS(exitStatus_) : -1;
}

// A child stopped by Freeze acts on SIGTERM only after Thaw, whereas SIGKILL ends it at once.
int SimProcess::Stop(int signal, std::chrono::milliseconds within) {
    if (pid_ <= 0 || exitStatus_ >= 0)
        return -1;
    ::kill(pid_, signal);
    return WaitForExit(within);
}

bool SimProcess::Freeze(std::chrono::milliseconds within) {
    if (pid_ <= 0 || exitStatus_ >= 0 || ::kill(pid_, SIGSTOP) != 0)
        return false;
    // The parent hears of the stop once the whole process has stopped.
    const auto deadline = Clock::now() + within;
    for (;;) {
        int status = 0;
        const pid_t changed = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
        if (changed == pid_) {
            if (WIFSTOPPED(status))
                return true;
            // This waitpid has reaped the child, so its status must be kept: no later wait could
            // fetch it.
            exitStatus_ = status;
            return false;
        }
        if (changed < 0 || MillisecondsLeft(deadline) == 0)
            return false;
        ::usleep(1000);
    }
}

bool SimProcess::Thaw() {
    return pid_ > 0 && exitStatus_ < 0 && ::kill(pid_, SIGCONT) == 0;
}

// On a timeout the result is -1, and the destructor kills the program on return.
int RunProgram(const QStringList& command, std::chrono::milliseconds within) {
    SimProcess process;
    return process.LaunchCommand(command) ? process.WaitForExit(within) : -1;
}

} // namespace zelk::test
