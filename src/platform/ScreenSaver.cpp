/*
 * Asks the desktop's screen saver service over D-Bus to hold off, and later withdraws the request,
 * without waiting for replies. The service answers with a cookie that the withdrawal must carry,
 * and Allow may come before that answer. The object and the reply handler therefore share a
 * Request: whichever of them acts second, with the cookie known, sends the UnInhibit.
 */
#include "platform/ScreenSaver.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

namespace zelk {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

QDBusMessage ScreenSaverCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

void SendUnInhibit(const QDBusConnection& bus, uint cookie) {
    QDBusMessage message = ScreenSaverCall(QStringLiteral("UnInhibit"));
    message << cookie;
    bus.send(message);
}

} // namespace

// Held by shared_ptr because a reply can arrive after Allow or after the ScreenSaver is gone. Each
// Inhibit call sent gets its own, so a late reply cannot disturb a newer request.
struct ScreenSaver::Request {
    bool wanted = true;
    std::optional<uint> cookie;
};

ScreenSaver::ScreenSaver(QDBusConnection bus) : bus_(std::move(bus)) {}

ScreenSaver::~ScreenSaver() {
    Allow();
}

void ScreenSaver::Inhibit() {
    if (inhibited_)
        return;
    inhibited_ = true;
    if (!bus_.isConnected())
        return;
    QDBusMessage message = ScreenSaverCall(QStringLiteral("Inhibit"));
    message << QCoreApplication::applicationName() << QStringLiteral("Live video");
    // Asynchronous, so that a slow or missing service never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
    request_ = std::make_shared<Request>();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [request = request_, bus = bus_](QDBusPendingCallWatcher* call) {
                         const QDBusPendingReply<uint> reply = *call;
                         call->deleteLater();
                         // Without a cookie there is nothing to withdraw, and a later Allow sends
                         // nothing.
                         if (reply.isError())
                             return;
                         if (request->wanted)
                             request->cookie = reply.value();
                         else
                             SendUnInhibit(bus, reply.value()); // Allow() came first
                     });
}

void ScreenSaver::Allow() {
    if (!inhibited_)
        return;
    inhibited_ = false;
    // Null when the bus was not connected at the time of Inhibit.
    if (request_ == nullptr)
        return;
    request_->wanted = false;
    if (request_->cookie)
        SendUnInhibit(bus_, *request_->cookie);
    request_.reset();
}

} // namespace zelk
