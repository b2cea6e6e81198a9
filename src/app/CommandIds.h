#pragma once

// Command numbers of the menu and toolbar. Kept as the actions' "commandId"
// property so that tests and other windows can find an action by number.
namespace zelk::cmd {

inline constexpr int kConnect = 32773;
inline constexpr int kDisconnect = 32774;
inline constexpr int kWebSite = 32781;
inline constexpr int kSensorsWindow = 32783;
inline constexpr int kCameraPanel = 32787;
inline constexpr int kMotorsPanel = 32788;
inline constexpr int kChangePassword = 32789;
inline constexpr int kFiltersPanel = 32793;
inline constexpr int kRecordingOptions = 32794;
inline constexpr int kOpenRecording = 32795;
inline constexpr int kJoystickSetup = 32800;
inline constexpr int kRecord = 32801;
inline constexpr int kShot = 32802;
inline constexpr int kReconnectLinks = 32810; // checkable: the links come back by themselves
inline constexpr int kStatisticsWindow = 32811;
inline constexpr int kDiveReport = 32812;
inline constexpr int kMarkEvent = 32813;
inline constexpr int kEventsWindow = 32814;
// The keys of a replay, which no menu shows.
inline constexpr int kReplayStepBack = 32796;
inline constexpr int kReplayStepForward = 32797;
inline constexpr int kReplayJumpBack = 32798;
inline constexpr int kReplayJumpForward = 32799;
inline constexpr int kReplayPlayPause = 32815;
inline constexpr int kReplayFaster = 32816;
inline constexpr int kReplaySlower = 32817;
inline constexpr int kHelp = 40000;
inline constexpr int kAbout = 57664;
inline constexpr int kExit = 57665;
inline constexpr int kToolbar = 59392;
inline constexpr int kStatusBar = 59393;

} // namespace zelk::cmd
