// A race on purpose between a worker thread and code of the window thread
// that Qt's event loop runs: "timer" races a timer's slot, "posted" races
// work posted to the window thread (as every hand-over of the program is
// posted). The ThreadSanitizer build must report it; if it does not, races
// in the window thread's slots are hidden from it. One race a run: the
// sanitizer leaves out a report whose stacks look like an earlier one's.
//
// The worker's write is made to come before the window thread's by a
// relaxed flag, which orders nothing for ThreadSanitizer: the accesses are
// unordered under the memory model, and the report does not depend on which
// thread the scheduler runs first. The worker lives on until the window side
// has written: a thread that posted to Qt wakes the window thread once more
// as it ends, through a descriptor ThreadSanitizer follows, and that would
// order its write before the window's.

#include "common/Mailbox.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

int target = 0;
std::atomic<bool> workerWrote{false};
std::atomic<bool> windowWrote{false};

// Bounded: a canary that never sees its flag ends rather than hangs.
void AwaitRelaxed(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

void WindowSide() {
    AwaitRelaxed(workerWrote);
    target = 2;
    windowWrote.store(true, std::memory_order_relaxed);
    QCoreApplication::quit();
}

void WorkerWrites() {
    target = 1;
    workerWrote.store(true, std::memory_order_relaxed);
    AwaitRelaxed(windowWrote);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool posted = argc > 1 && std::strcmp(argv[1], "posted") == 0;
    zelk::Mailbox window;
    std::thread worker;
    if (posted) {
        worker = std::thread([&window] {
            window.Post(WindowSide);
            // After the post: nothing orders this write before the posted work.
            WorkerWrites();
        });
    } else {
        worker = std::thread(WorkerWrites);
        QTimer::singleShot(0, &window, WindowSide);
    }
    // Bounded as well, should the window side never run.
    QTimer::singleShot(std::chrono::seconds(30), &app, &QCoreApplication::quit);
    const int result = QCoreApplication::exec();
    worker.join();
    return result;
}
