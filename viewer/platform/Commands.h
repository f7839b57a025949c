#pragma once

// The program's command numbers, as its menus and keys issue them, and the
// interface through which a window handles commands and reports their state.
namespace cmd {
inline constexpr int kExit = 57665;
inline constexpr int kPreferences = 32776;
inline constexpr int kLiveViewer = 32787;
inline constexpr int kReportViewer = 32788;
inline constexpr int kManual = 32783;
inline constexpr int kAbout = 57664;
inline constexpr int kToggleFullscreen = 32794;
inline constexpr int kDeleteAllReportResults = 32800;
inline constexpr int kExportLoudnessLog = 32850;    // File > Export Loudness Log...
inline constexpr int kLoudnessHistory = 32851;      // View > Loudness History
inline constexpr int kAcknowledgeAllAlarms = 32852; // Alarms > Acknowledge All
inline constexpr int kMuteAlarmSound = 32853;       // Alarms > Mute Alarm Sound (a toggle)
// Edit and pane keys that have no handler: the keys do nothing.
inline constexpr int kEditCopy = 57634;
inline constexpr int kEditCut = 57635;
inline constexpr int kEditPaste = 57637;
inline constexpr int kEditUndo = 57643;
inline constexpr int kNextPane = 57680;
inline constexpr int kPreviousPane = 57681;

// "Number of Items" commands.
inline constexpr int kItems1 = 32771;
inline constexpr int kItems2 = 32772;
inline constexpr int kItems3 = 32798;
inline constexpr int kItems4 = 32773;
inline constexpr int kItems9 = 32774;
inline constexpr int kItems12 = 32801;
inline constexpr int kItems16 = 32775;
inline constexpr int kItems32 = 32792;

// Service assignment: 500 + service index; the range handled is 500..750.
inline constexpr int kAssignServiceFirst = 500;
inline constexpr int kAssignServiceLast = 750;
} // namespace cmd

struct CommandState {
    bool enabled = true;
    bool checked = false;
};

class CommandTarget {
  public:
    virtual ~CommandTarget() = default;
    // True when this target handled the command.
    virtual bool onCommand(int id) = 0;
    // True when this target has a state handler for the command.
    virtual bool updateCommand(int /*id*/, CommandState& /*state*/) { return false; }
};
