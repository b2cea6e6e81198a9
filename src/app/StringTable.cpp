/*
 * Looks up the two texts shown for a command. Each case of the switch holds one literal that
 * carries both, and the code after the switch cuts it at the line break. No state is kept between
 * calls, so the texts of a new command need only a new case here.
 */
#include "app/StringTable.h"

#include "app/CommandIds.h"

namespace zelk {

// An id without a case is not an error: the caller gets two empty strings. The texts are fixed
// literals that do not go through tr(), unlike action names such as "Record".
CommandText CommandTextFor(int commandId) {
    // The text before "\n" is the prompt, the text after it the tool tip.
    QString text;
    switch (commandId) {
    case cmd::kConnect:
        text = QStringLiteral("Connect to the ZELK\nConnect");
        break;
    case cmd::kDisconnect:
        text = QStringLiteral("Disconnect from the ZELK and shutdown it\nDisconnect");
        break;
    case cmd::kWebSite:
        text = QStringLiteral("Visit ZELK web site");
        break;
    case cmd::kSensorsWindow:
        text = QStringLiteral("View the sensors control window\nSensors");
        break;
    case cmd::kCameraPanel:
        text = QStringLiteral("View the camera control window\nCamera");
        break;
    case cmd::kMotorsPanel:
        text = QStringLiteral("View the motors control window\nMotors");
        break;
    case cmd::kChangePassword:
        text = QStringLiteral("Change the machine password");
        break;
    case cmd::kRecordingOptions:
        text = QStringLiteral("Choose how recordings are made");
        break;
    case cmd::kJoystickSetup:
        text = QStringLiteral("Choose and set up the joystick");
        break;
    case cmd::kRecord:
        text = QStringLiteral("Start or stop recording the video\nRecord");
        break;
    case cmd::kShot:
        text = QStringLiteral("Save the picture as a JPEG snapshot\nShot");
        break;
    case cmd::kReconnectLinks:
        text = QStringLiteral("Open the video link and the sensors port again when they fail");
        break;
    case cmd::kOpenRecording:
        text = QStringLiteral("Replay a recorded dive\nOpen recording");
        break;
    case cmd::kDiveReport:
        text = QStringLiteral("Write the report of a dive");
        break;
    // The step actions do nothing unless the video is paused, so this prompt and the next one name
    // that condition.
    case cmd::kReplayStepBack:
        text = QStringLiteral("Show the frame before, while paused\nStep back");
        break;
    case cmd::kReplayStepForward:
        text = QStringLiteral("Show the next frame, while paused\nStep forward");
        break;
    // The 10 seconds here and in the next case repeat kJump in MainFrameReplay.cpp and the action
    // names there; change them together.
    case cmd::kReplayJumpBack:
        text = QStringLiteral("Go back 10 seconds\nBack 10 s");
        break;
    case cmd::kReplayJumpForward:
        text = QStringLiteral("Go forward 10 seconds\nForward 10 s");
        break;
    case cmd::kStatisticsWindow:
        text = QStringLiteral("View the stream statistics window\nStatistics");
        break;
    case cmd::kMarkEvent:
        text = QStringLiteral("Mark what the camera shows now\nMark");
        break;
    case cmd::kEventsWindow:
        text = QStringLiteral("View the events of the dive\nEvents");
        break;
    case cmd::kReplayPlayPause:
        text = QStringLiteral("Play or pause the replay\nPlay or pause");
        break;
    case cmd::kReplayFaster:
        text = QStringLiteral("Replay at the next speed up\nFaster");
        break;
    case cmd::kReplaySlower:
        text = QStringLiteral("Replay at the next speed down\nSlower");
        break;
    case cmd::kFiltersPanel:
        text = QStringLiteral("View the filters control window\nFilters");
        break;
    case cmd::kAbout:
        text = QStringLiteral("Display program information, version number and copyright\nAbout");
        break;
    case cmd::kExit:
        text = QStringLiteral("Quit the application; prompts to save documents\nExit");
        break;
    case cmd::kToolbar:
        text = QStringLiteral("Show or hide the toolbar\nToggle ToolBar");
        break;
    case cmd::kStatusBar:
        text = QStringLiteral("Show or hide the status bar\nToggle StatusBar");
        break;
    default:
        break;
    }
    // Only the first line break counts. For an unknown id text is still empty, so the search gives
    // -1 as well.
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    // A literal without a line break, such as the one for kWebSite, is all prompt and leaves the
    // tool tip empty.
    if (split < 0)
        return {text, QString()};
    // For "Replay a recorded dive\nOpen recording" split is 22: left(22) is the prompt, and
    // mid(23) skips the break and gives "Open recording".
    return {text.left(split), text.mid(split + 1)};
}

} // namespace zelk
