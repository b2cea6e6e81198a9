#pragma once

// One running video, without a window: the video link, the receiver with its
// frame queue, the video source and the renderer, the start-up watch that
// builds the renderer once the first packet came, and the stop event. In
// place of the link, a recorded video may be replayed: a replay feed (see
// ReplayFeed) hands its frames to a frame queue of their own, and the same
// source, filters and renderer show them.
//
// Every start gets a generation number, one more than the last. The frame
// queue runs for it and the source pin serves it, so a packet or picture of
// an earlier start never reaches the pictures of a later one; a picture
// waiter compares the pin's generation with Generation().
//
// While the command connection lives, a live link that fails after it had
// streamed is opened again by itself, with the same connection identifier
// and camera mode (see LinkRedial for the waits), unless the owner turned
// that off (SetReconnect). Meanwhile the renderer keeps the last picture,
// the health says "reconnecting", and the stop observers are not told: a
// recording goes on through the gap. LinkLost and LinkBack tell of the gap;
// a real stop (StopVideo, or SetReconnect(false) during a gap) tells
// Stopping. With reconnecting off, a failed link stalls as it always did:
// the last picture stays until "On", and nobody is told but LinkLost.
//
// Threads: everything here runs on the thread that owns this object (the
// GUI thread); the receiver and the renderer hand their news over by queued
// calls. The owner shows the messages and paints the pictures. That thread
// never waits for a decode, whose length the server's picture decides: a
// released renderer is told to stop and handed, with its source and the
// queue, to the reaper, which joins its streaming thread. Only the
// destructor waits for the streaming threads still running, and so for at
// most one picture's decode each (the decoder bounds that work).

#include "common/Mailbox.h"
#include "common/ThreadReaper.h"
#include "link/Connection.h"
#include "link/Endpoints.h"
#include "link/LinkRedial.h"
#include "link/LinkTransport.h"
#include "picture/ImageFilters.h"
#include "video/AutoResetEvent.h"
#include "video/RecordedVideo.h"
#include "video/ReplayFeed.h"
#include "video/StreamStatistics.h"
#include "video/VideoHealth.h"
#include "video/VideoReceiver.h"
#include "video/VideoRenderer.h"
#include "video/VideoSourcePin.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QTimer;

namespace zelk {

class VideoSession : public QObject {
    Q_OBJECT
public:
    explicit VideoSession(QObject* parent = nullptr);
    ~VideoSession() override;

    // The program keeps the default ports; tests run their peer elsewhere.
    void SetEndpoints(const Endpoints& endpoints) { endpoints_ = endpoints; }
    // Ticks of the 100 ms start-up watch that wait for the first packet.
    void SetStartupTickLimit(int ticks) { startupTickLimit_ = ticks; }
    // For the sources built from now on (see VideoSourcePin::DecodeHook).
    void SetDecodeHook(VideoSourcePin::DecodeHook hook) { decodeHook_ = std::move(hook); }
    // For the renderers built from now on: the memory their pictures are
    // converted into (see VideoRenderer::ImageAllocator).
    void SetImageAllocator(VideoRenderer::ImageAllocator allocator) {
        imageAllocator_ = std::move(allocator);
    }

    // After each login: a new video link to the server, and the video starts
    // from the event loop in videoMode. A zero identifier restarts the link
    // already held.
    void OpenVideoLink(const ConnectionId& id, Ipv4 server, int videoMode);
    // Starts the receiver, asking for videoMode, and the start-up watch,
    // unless one runs already or the link is being reopened.
    void StartVideo(int videoMode);
    // Tells Stopping (a recording ends), wakes picture waiters, ends a
    // reconnection, stops the receiver and releases the renderer; with
    // releaseLink the video link goes as well.
    void StopVideo(bool releaseLink);

    // Whether a failed link is opened again by itself; on until told. Turned
    // off during a gap, the reconnection ends as a stop does (Stopping is
    // told) and the last picture stays, stalled.
    void SetReconnect(bool on);
    // The waits of the reconnection; tests shorten them.
    void SetRedialTimes(RedialTimes times) { redial_.SetTimes(std::move(times)); }
    // From the link's loss until it is back or the reconnection ends.
    bool IsReconnecting() const { return redial_.IsActive(); }
    // The attempts since the loss.
    int ReconnectAttempts() const { return redial_.Attempts(); }
    // Since the loss, while reconnecting; zero otherwise.
    std::chrono::steady_clock::duration
    ReconnectingFor(std::chrono::steady_clock::time_point now) const {
        return redial_.LostFor(now);
    }
    // Pauses or runs the picture while video is received or replayed.
    void SetPaused(bool paused);
    void TogglePause() { SetPaused(!IsPaused()); }

    // Replays video in place of the live link, which must be idle: a new
    // start, whose source and renderer show the recording's frames at its
    // own rate from the first, playing, and whose feed tells moved where it
    // is (see ReplayFeed::Moved). An earlier replay ends first. False, with
    // StartupFailed told, when the renderer cannot be built. StopVideo ends
    // the replay.
    bool StartReplay(std::unique_ptr<RecordedVideo> video, ReplayFeed::Moved moved);
    bool IsReplaying() const { return replay_ != nullptr; }
    // The replay's feed, which takes its commands; null without a replay.
    // Valid until the next StopVideo.
    ReplayFeed* Replay() const { return replay_.get(); }

    // Live video only: a replay is not received.
    bool IsReceiving() const { return receiver_.IsReceiving(); }
    bool IsPaused() const;
    // Pictures shown and megabytes received per second since the last call;
    // false without video.
    bool MeasureRates(double& framesPerSecond, double& megabytesPerSecond);
    // The rate and age of the pictures shown at now, the pictures refused
    // within the last kVideoLostAfter, and a reconnection under way, for
    // the status bar: watched from each start until the next stop, also
    // while the link is silent or being reopened.
    VideoHealth Health(ArrivalWatch::Clock::time_point now) const;
    // The number of the latest start; 0 before the first.
    std::uint64_t Generation() const { return generation_; }
    // The live stream's figures, noted on the threads that see each step; a
    // replay is not counted. Any thread may note a lost or restored link.
    StreamStatistics& Statistics() { return statistics_; }
    // The figures since the previous take, with the frame queue's depth and
    // drops (StreamStatistics::Take).
    StreamFigures TakeStatistics(StreamStatistics::Clock::time_point now);

    // True while a renderer exists for the current video.
    bool HasRenderer() const { return renderer_ != nullptr; }
    // The zoom and the client area the renderer lays its pictures out in.
    void SetVideoPosition(double zoom, std::int32_t clientWidth, std::int32_t clientHeight);
    // The renderer's latest picture; an empty one without a renderer. The
    // window takes it to put it on the screen at once: its latency ends here.
    RenderedPicture TakePicture();

    // The running video source, or null. Holding it keeps the pin alive
    // after the renderer is released, but never beyond this session.
    std::shared_ptr<VideoSourcePin> SourcePin() const;
    // Set by every StopVideo, cleared by StartVideo: a snapshot does not wait
    // for the pin's picture event of a stopped video.
    AutoResetEvent& StopEvent() { return stopEvent_; }

    // The image-filter settings: kept for the next source, and handed to the
    // running one at once.
    void ApplyFilterSettings(const FilterSettings& settings);

signals:
    // The receiver could not reach the video port.
    void ReceiverFailed(const QString& message);
    // The start-up watch gave up, or the renderer could not be built. The
    // video is looked at again once the handlers return.
    void StartupFailed(const QString& message);
    // A renderer runs now, for pictures of the given size.
    void RendererStarted(int nativeWidth, int nativeHeight);
    // The renderer is gone: there is no picture any more.
    void RendererReleased();
    // The renderer published a new picture; TakePicture has it.
    void PictureReady();
    // StopVideo begins, or a reconnection is turned off: a recording of
    // this video ends. Never told while the link is being reopened.
    void Stopping();
    // The live link failed after it had streamed; the last picture stays.
    // reconnecting: the session opens it again by itself (LinkBack follows,
    // or Stopping when it ends first); otherwise the video stalls until "On".
    void LinkLost(bool reconnecting);
    // The reopened link brought a picture: the renderer runs again
    // (RendererStarted came just before). gap: from the loss until now.
    void LinkBack(std::chrono::milliseconds gap);

private:
    // The receiver thread of that start ended by itself.
    void OnReceiverEnded(std::uint64_t generation, bool streamed);
    // One attempt of the reconnection: a receiver on the link kept.
    void Redial();
    // The attempt got nothing within its bound.
    void AbandonRedial();
    // Stops the start-up watch without a word.
    void StopStartupWatch();
    // The start OpenVideoLink posted, unless a stop came first.
    void StartPostedVideo(int videoMode);
    // The start-up watch: builds the renderer once the first packet arrived.
    void BuildRenderer();
    void ReleaseRenderer();
    // Stops the renderer without waiting for it, and lets the reaper join it.
    void RetireRenderer();
    // Builds and runs the renderer on the frame queue, telling presented of
    // each picture it presents; the message for the operator when it cannot
    // be built, which the caller releases.
    // Its steps are noted in statistics, when given.
    QString BuildRendererOn(const std::shared_ptr<FrameQueue>& queue, StreamStatistics* statistics,
                            VideoRenderer::Presented presented = {});
    // Ends a replay: the feed is told to stop and left to the reaper.
    void RetireReplay();

    Endpoints endpoints_;
    ConnectionId connectionId_{};
    int videoMode_ = 0; // of the latest start, which a reconnection asks for again
    bool reconnect_ = true;
    std::uint64_t generation_ = 0;
    std::uint64_t lastOwnStart_ = 0; // the latest StartVideo's; later ones are a reconnection's
    FilterSettings filterSettings_;
    AutoResetEvent stopEvent_;
    ArrivalWatch pictures_;                      // marked by the renderer's streaming thread
    std::atomic<std::int32_t> picturesShown_{0}; // counted there, taken by MeasureRates
    bool startPending_ = false;                  // a posted start that StopVideo cancels
    QTimer* startupTimer_ = nullptr;
    int startupTicks_ = 0;
    int startupTickLimit_ = 100;
    VideoSourcePin::DecodeHook decodeHook_;
    VideoRenderer::ImageAllocator imageAllocator_;
    // Noted by the receiver and the streaming threads, and made before them.
    StreamStatistics statistics_;
    // The arrival of the latest picture whose latency was noted: a picture
    // converted again for a new layout is not handed to the screen anew.
    StreamStatistics::Clock::time_point latestOnScreen_{};
    // The news of the receiver and the streaming threads; made
    // before them, so that it outlives them.
    Mailbox mailbox_;
    LinkRedial redial_;

    // Destroyed in reverse: the renderer before the source it reads, the
    // source before the receiver's queue, the receiver before its link. The
    // destructor finishes the reaper first: the streaming threads it joins
    // post to this object.
    std::unique_ptr<LinkTransport> link_;
    VideoReceiver receiver_;
    // The replay's own queue: no limits that would drop a frame the feed
    // counts on, room for the few packets a seek hands at once.
    const std::shared_ptr<FrameQueue> replayQueue_;
    std::shared_ptr<ReplayFeed> replay_;
    std::shared_ptr<FrameQueue> sourceQueue_; // the queue source_ reads
    std::shared_ptr<VideoSourceFilter> source_;
    std::unique_ptr<VideoRenderer> renderer_;
    ThreadReaper reaper_;
};

} // namespace zelk
