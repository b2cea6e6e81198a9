#pragma once

// The video link: a blocking byte stream to the server, over TCP or, when the
// server runs on this computer (address 127.0.0.1), over the local socket.
//
// Connect, Send and Receive run on the video receiver thread. Close may come
// from another thread while that thread is blocked in Receive (or in Connect):
// the blocked call then returns a failure, which is how the receiver learns
// to end. A Close stays in force until the owner reopens the transport, so a
// stop that comes before the receiver thread even began its connect still
// wins. The descriptor itself is closed only once no call is using it, so a
// number the system hands out again can never be read under a blocked call.

#include "link/Endpoints.h"
#include "platform/Socket.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zelk {

class LinkTransport {
public:
    virtual ~LinkTransport() = default;
    // True once the link is open; false at once after Close, until Reopen.
    virtual bool Connect() = 0;
    // One blocking send of count bytes; false on failure.
    virtual bool Send(const void* bytes, std::int32_t count) = 0;
    // One blocking receive of at most count bytes: the bytes read, or 0 once
    // the link has ended (the peer closed it, the read failed, Close came, or
    // count was not positive).
    virtual std::int32_t Receive(void* buffer, std::int32_t count) = 0;
    // Safe from any thread, any number of times.
    virtual void Close() = 0;
    // Lets a closed transport connect again. Only the owner calls it, before
    // it starts the thread that connects, never while a call is in progress.
    virtual void Reopen() = 0;
};

// A link over a stream socket, TCP or local: the receiver thread uses it, any
// thread may close it. A transport only says how the socket is connected.
class StreamTransport : public LinkTransport {
public:
    StreamTransport();
    ~StreamTransport() override { Close(); }
    StreamTransport(const StreamTransport&) = delete;
    StreamTransport& operator=(const StreamTransport&) = delete;

    bool Send(const void* bytes, std::int32_t count) final;
    std::int32_t Receive(void* buffer, std::int32_t count) final;
    void Close() final;
    void Reopen() final;

protected:
    // Connects a new TCP socket to address:port, waiting as long as the
    // system's own time-out allows unless Close() intervenes.
    bool ConnectTcp(Ipv4 address, std::uint16_t port);
    // Takes over a connected socket; false (and the socket closed) when Close()
    // came first.
    bool Adopt(Socket socket);
    // Waits for the given time; false at once when Close() comes first.
    bool PauseUnlessClosed(std::chrono::milliseconds time);

private:
    // The token that the next Close() cancels, for a wait about to begin.
    std::shared_ptr<const CancelToken> CloseToken();
    int BeginUse();
    void EndUse();

    std::mutex mutex_;
    int fd_ = -1;   // guarded by mutex_
    int users_ = 0; // guarded by mutex_: calls using fd_ right now
    // Guarded by mutex_. Cancelled by Close(), which wakes a connect or a pause
    // in progress and holds until Reopen() puts a fresh token in its place; a
    // wait keeps its own reference, so a token outlives every wait on it.
    std::shared_ptr<CancelToken> closed_;
};

// The link to the video port over TCP.
class SocketTransport final : public StreamTransport {
public:
    SocketTransport(Ipv4 address, std::uint16_t port) : address_(address), port_(port) {}
    bool Connect() override { return ConnectTcp(address_, port_); }

private:
    const Ipv4 address_;
    const std::uint16_t port_;
};

// A PipeTransport for 127.0.0.1 exactly, a SocketTransport to the video port
// for every other address (other loopback addresses included).
std::unique_ptr<LinkTransport> MakeVideoTransport(Ipv4 address, const Endpoints& endpoints = {});

} // namespace zelk
