#pragma once

// What the telemetry track writes beside a recording, described once for the
// track that writes it and the replay that reads it back.
//
// The table ("X.csv"): a header line of the column names below, in this
// order, then one row per record. The columns up to the jets are those of
// every table this program wrote; the frame came later, at the end, so that
// older readers still find theirs, and it is the only one a table may lack.
//
// The subtitles ("X.srt"): numbered cues from 1, each "HH:MM:SS,mmm -->
// HH:MM:SS,mmm" in the video's time, then the caption's text, which begins
// with the local time in kCueTimeFormat; a gap in the pictures has a cue of
// its own over its frames, "Video lost HH:mm:ss–HH:mm:ss" (local times).

#include <array>
#include <string_view>

namespace zelk::telemetry {

enum Column {
    kSeconds,
    kLocalTime,
    kLight,
    kHeading,
    kDepth,
    kJetA,
    kJetB,
    kJetLeft,
    kJetRight,
    kFrame
};
constexpr std::array<std::string_view, kFrame + 1> kColumnNames{
    "seconds", "local_time", "light",    "heading_deg", "depth_m",
    "jet_a",   "jet_b",      "jet_left", "jet_right",   "frame"};

// The local time of a row, as QDateTime writes it.
constexpr char kLocalTimeFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";

// Between a cue's start and end.
constexpr char kCueArrow[] = " --> ";
// A cue's time, as a regular expression with hours, minutes, seconds and
// milliseconds captured.
constexpr char kCueClockPattern[] = R"((\d\d):(\d\d):(\d\d),(\d{3}))";
// The local time a cue's text begins with, as QDateTime writes it, and as a
// regular expression.
constexpr char kCueTimeFormat[] = "yyyy.MM.dd HH:mm:ss";
constexpr char kCueTimePattern[] = R"(\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d)";

} // namespace zelk::telemetry
