#pragma once

#include <string>

class CViewerSettings;
class ReceptionEndpoint;
struct MonitorList;
struct PresentationFlags;
struct WallAlarms;

// What the viewer window needs of the application object: the process-wide
// state it owns and the few services it offers.
class ViewerHost {
  public:
    virtual ~ViewerHost() = default;
    virtual CViewerSettings& settings() = 0;
    virtual PresentationFlags& presentationFlags() = 0;
    virtual ReceptionEndpoint& endpoint() = 0;
    virtual MonitorList& monitors() = 0;
    // Ends in "/".
    virtual const std::string& dataDirectory() const = 0;
    // Writes the settings file now.
    virtual void saveSettings() = 0;
    // Plays "Wavs/Notify.wav" without waiting; nothing when it cannot.
    virtual void playNotifySound() = 0;
    // The alarms the wall shows and acknowledges; null without an alarm engine.
    virtual WallAlarms* wallAlarms() { return nullptr; }
    // Plays "Wavs/Alarm.wav" without waiting; nothing when it cannot.
    virtual void playAlarmSound() {}
    // Whether a new alarm is to be heard at all (the alarm sound setting).
    virtual bool alarmSoundOn() const { return false; }
};
