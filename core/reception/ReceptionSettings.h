#pragma once

#include <cstdint>
#include <mutex>
#include <string>

// The four settings that reception reads, as one record.
struct ReceptionSettings {
    std::string RemoteAddress = "239.100.1.1";
    std::int32_t RemotePort = 1234;
    std::int32_t RemoteNetworkInterface = -1; // -1: "Automatic"
    bool bPlaySoundOnNewRecording = false;
};

// The program's copy of the reception settings, read by the receive thread
// while the Preferences dialog may change them: set and read whole, under a
// lock, so the thread never sees half of an edit.
class SharedReceptionSettings {
  public:
    void set(const ReceptionSettings& settings) {
        std::lock_guard lock(mutex_);
        settings_ = settings;
    }
    ReceptionSettings get() const {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    // The interface setting as reception may have corrected it (-1 when it
    // named no listed interface); the program writes it back before saving.
    std::int32_t remoteNetworkInterface() const {
        std::lock_guard lock(mutex_);
        return settings_.RemoteNetworkInterface;
    }
    // Stores a correction made on a copy, unless the program has set another
    // value since the copy was taken: a fresh choice of the user wins.
    void correctRemoteNetworkInterface(std::int32_t seen, std::int32_t corrected) {
        std::lock_guard lock(mutex_);
        if (settings_.RemoteNetworkInterface == seen)
            settings_.RemoteNetworkInterface = corrected;
    }
    bool playSoundOnNewRecording() const {
        std::lock_guard lock(mutex_);
        return settings_.bPlaySoundOnNewRecording;
    }

  private:
    mutable std::mutex mutex_;
    ReceptionSettings settings_;
};
