#pragma once

// The simulator's 320 × 240 picture playing in a video window on the screen:
// what the window tests and the shared-memory tests start from.

#include "VideoTestSupport.h"
#include "platform/Socket.h"
#include "video/VideoSession.h"
#include "video/widgets/CVideoWindow.h"

namespace zelk::test {

struct PlayingVideoWindow {
    // Starts zelk-sim and its video in a window of width × height; true
    // once the window shows the first picture.
    bool Play(int width, int height) {
        if (!sim.Start({"--video-small", "320x240@25"}))
            return false;
        session.SetEndpoints(sim.endpoints);
        window.resize(width, height);
        window.show();
        session.OpenVideoLink(ConnectionId{1, 2, 3, 4}, kLoopbackIpv4, /*videoMode=*/0);
        return WaitUntil([&] { return !window.ShownPicture().image.isNull(); });
    }

    LiveSim sim;
    VideoSession session;
    CVideoWindow window{session};
};

} // namespace zelk::test
