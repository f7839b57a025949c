/*
 * Gives viewer tests a ViewerHost whose settings live in a fresh temporary directory, plus helpers
 * to read files and to turn the Qt event loop until a condition holds. TestHost writes any given
 * settings text to settingsrv.ini, loads it, and copies the remote address, port, interface and
 * sound flag into its reception endpoint. It counts settings saves and notification sounds instead
 * of acting on them. While a MessageRecorder exists, it records and answers every message box.
 */
#pragma once

// A host for the viewer window in tests: settings in a temporary data
// directory, the network side in the test's private network namespace, and
// message boxes answered by a recorder.

#include "core/reception/PresentationFlags.h"
#include "core/reception/ReceptionEndpoint.h"
#include "core/settings/ViewerSettings.h"
#include "viewer/platform/MessageBox.h"
#include "viewer/wall/LiveViewer.h"
#include "viewer/wall/MonitorList.h"
#include "viewer/wall/ViewerHost.h"

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
    bool question;
};

class MessageRecorder final : public msgbox::Recorder {
  public:
    MessageRecorder() { msgbox::setRecorder(this); }
    ~MessageRecorder() override { msgbox::setRecorder(nullptr); }
    // Runs under the mutex so messages from other threads are not lost; questions get the preset
    // answer, all other messages get Ok.
    msgbox::Answer onMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                             bool question) override {
        std::lock_guard lock(mutex);
        shown.push_back({text, caption, icon, question});
        return question ? answer : msgbox::Answer::Ok;
    }
    // Returns a copy taken under the lock, so the caller can look at it while messages keep
    // arriving.
    std::vector<ShownMessage> messages() {
        std::lock_guard lock(mutex);
        return shown;
    }
    // Set this before the window asks its question.
    msgbox::Answer answer = msgbox::Answer::No;

  private:
    std::mutex mutex;
    std::vector<ShownMessage> shown;
};

// A fresh, empty directory; the path ends in "/".
inline std::string makeTempDirectory() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "quelvox-test-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    return std::string(made ? made : "/tmp") + "/";
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the event loop until `done` or the time runs out.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Each turn spends at most 20 ms on events, so a timeout is noticed up to about that much
        // late.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class TestHost : public ViewerHost {
  public:
    explicit TestHost(const std::string& settingsText = {}) : directory(makeTempDirectory()) {
        // Written before LoadSettings so that the loaded values come from this text; with no text,
        // no file is written.
        if (!settingsText.empty())
            std::ofstream(directory + "settingsrv.ini") << settingsText;
        viewerSettings.LoadSettings(directory);
        ReceptionSettings s;
        s.RemoteAddress = viewerSettings.RemoteAddress;
        s.RemotePort = viewerSettings.RemotePort;
        s.RemoteNetworkInterface = viewerSettings.RemoteNetworkInterface;
        // Any nonzero value counts as on.
        s.bPlaySoundOnNewRecording = viewerSettings.bPlaySoundOnNewRecording != 0;
        network.settings().set(s);
    }
    // Removes the directory and everything in it, saved settings included.
    ~TestHost() override { std::filesystem::remove_all(directory); }

    CViewerSettings& settings() override { return viewerSettings; }
    PresentationFlags& presentationFlags() override { return flags; }
    ReceptionEndpoint& endpoint() override { return network; }
    MonitorList& monitors() override { return monitorList; }
    const std::string& dataDirectory() const override { return directory; }
    void saveSettings() override {
        ++saves;
        viewerSettings.SaveSettings(directory);
    }
    void playNotifySound() override { ++sounds; }

    std::string settingsFile() const { return readFile(directory + "settingsrv.ini"); }

    std::string directory;
    CViewerSettings viewerSettings;
    PresentationFlags flags;
    ReceptionEndpoint network;
    MonitorList monitorList;
    int saves = 0;
    // Atomic, so the count can be read safely even if another thread calls playNotifySound.
    std::atomic<int> sounds{0};
};

} // namespace apptest
