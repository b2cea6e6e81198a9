#include "app/CloseSignals.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zelk {
namespace {

constexpr std::array kCloseSignals{SIGTERM, SIGHUP, SIGINT};
// Modal dialogs may stand on one another (a warning over a save dialog).
constexpr int kModalTries = 8;

// The pipe's ends; the handler reads only the writing end, set before any
// handler is installed.
int pipeRead = -1;
volatile std::sig_atomic_t pipeWrite = -1;

extern "C" void OnCloseSignal(int /*signal*/) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: the byte may be dropped.
    [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &byte, 1);
    errno = savedErrno;
}

void CloseAfterModals(const QPointer<QWidget>& window, int triesLeft) {
    if (window == nullptr)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || triesLeft == 0) {
        window->close();
        return;
    }
    modal->close(); // a dialog's close box: Cancel
    // Its loop ends once this call has returned to it.
    QTimer::singleShot(0, window.data(),
                       [window, triesLeft] { CloseAfterModals(window, triesLeft - 1); });
}

void SetHandlers(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kCloseSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

CloseSignals::CloseSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    std::array<int, 2> ends{};
    if (pipeRead >= 0 || ::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    pipeRead = ends[0];
    pipeWrite = ends[1];
    SetHandlers(OnCloseSignal);
    notifier_ = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseSignals::OnReadable);
}

CloseSignals::~CloseSignals() {
    if (notifier_ == nullptr)
        return;
    SetHandlers(SIG_DFL);
    ::close(pipeRead);
    ::close(pipeWrite);
    pipeRead = -1;
    pipeWrite = -1;
}

void CloseLikeExit(QWidget& window) {
    CloseAfterModals(QPointer<QWidget>(&window), kModalTries);
}

void CloseSignals::OnReadable() {
    // Several signals may have come; one close answers them all.
    std::array<char, 64> bytes{};
    while (::read(pipeRead, bytes.data(), bytes.size()) > 0) {
    }
    onSignal_();
}

} // namespace zelk
