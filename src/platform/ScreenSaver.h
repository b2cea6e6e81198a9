#pragma once

// Keeps the screen saver away while the video plays, through the desktop's
// org.freedesktop.ScreenSaver service. Where there is no session bus or no
// such service it does nothing. GUI thread only.

#include <QDBusConnection>

#include <memory>

namespace zelk {

class ScreenSaver {
public:
    explicit ScreenSaver(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenSaver();
    ScreenSaver(const ScreenSaver&) = delete;
    ScreenSaver& operator=(const ScreenSaver&) = delete;

    // Both may be called any number of times; only a change is sent.
    void Inhibit();
    void Allow();
    // What was asked for last, whether or not a service answered.
    bool IsInhibited() const { return inhibited_; }

private:
    // One Inhibit call, whose answer may come after Allow().
    struct Request;

    QDBusConnection bus_;
    bool inhibited_ = false;
    std::shared_ptr<Request> request_;
};

} // namespace zelk
