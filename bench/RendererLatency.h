#pragma once

#include <chrono>

namespace zelk {

// Runs zelk-sim's video server pacing a 1280 × 720 Motion JPEG scene at 25
// pictures per second into the receiver, the video source and the renderer
// for the given time, and prints the latency the client adds: from the last
// byte of each packet to its picture converted and handed to the window,
// window by window, so that any growth shows.
void MeasureRendererLatency(std::chrono::seconds duration);

} // namespace zelk
