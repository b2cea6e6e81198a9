#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;
class QWidget;

namespace zelk {

// Turns SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal,
// Ctrl+C) into a call of onSignal on the window thread, so that the program
// closes as File > Exit does instead of ending in the middle of a recording.
// The handler only writes a byte to a pipe, the one thing a signal handler
// may safely do here; the pipe's reading end wakes the window thread's event
// loop. One object at a time; while it lives, the signals no longer end the
// process by themselves, and its end gives them back their default action.
class CloseSignals : public QObject {
    Q_OBJECT
public:
    explicit CloseSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~CloseSignals() override;
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // False when the pipe or a handler could not be set up: the signals then
    // end the program as before.
    bool IsInstalled() const { return notifier_ != nullptr; }

private:
    void OnReadable();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
};

// Closes window as its close box or File > Exit does, from outside the
// operator's hands: a modal dialog or box still open is cancelled first, and
// the window closes once that dialog's loop has ended, so that nothing the
// dialog would have started comes after the close. A dialog that refuses to
// go is left after a few tries, and the window closes beneath it.
void CloseLikeExit(QWidget& window);

} // namespace zelk
