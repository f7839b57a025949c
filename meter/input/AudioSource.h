#pragma once

#include "core/threads/StopWake.h"
#include "meter/measuring/ServiceMeter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstCaps GstCaps;

namespace meter {

// Where a service's audio comes from, read from its source text.
struct SourceInfo {
    enum class Kind { Uri, Tone, Pulse, Alsa, PipeWire } kind = Kind::Uri;
    std::string location;    // the URI, or the device (empty: the default one)
    double frequency = 1000; // Hz, tone only
    double levelDbfs = -23;  // peak level of each channel, tone only
};

// False with a reason for a text that names no source ("tone:abc", "x").
bool parseSourceInfo(const std::string& text, SourceInfo& info, std::string& error);

// Feeds one service from a GStreamer pipeline on a thread of its own:
// decoded to 32-bit float at the source's rate, up to 64 channels in the
// layout the stream has, each weighed by its position. A lost,
// failed or ended stream marks the service not running and is tried again
// every 5 s; each source has its own pipeline, thread and error handling, so
// one failing source never holds up another.
class AudioSource {
  public:
    struct Settings {
        bool batch = false; // as fast as it decodes, once, no retry
        double retrySeconds = 5.0;
        // A stream that delivers no audio this long is lost (in --batch it ends).
        double stallSeconds = 5.0;
    };

    AudioSource(ServiceMeter& meter, SourceInfo info, Settings settings);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    void start();
    // Asks the source to end without waiting for it, so that many sources
    // wind down side by side; stop() then waits.
    void requestStop() { stopWake_.requestStop(); }
    void stop();
    // stop(), but waits at most `timeout`: false when the source's thread is
    // still held up in the system (then it is left to end with the process,
    // and this object and its service must stay alive until then).
    bool stopWithin(std::chrono::milliseconds timeout);
    // Batch: the stream ended or failed and will not be tried again.
    bool finished() const { return finished_.load(); }
    // Batch: it ended normally (end of stream), not with an error.
    bool completed() const { return completed_.load(); }

  private:
    void run();
    bool playOnce(); // true at end of stream, false on a failure
    // The element that reads the source, or nullptr with `error`.
    GstElement* makeInput(bool& live, int& fifo, std::string& error);
    // Called for each new layout the stream announces; false when it cannot be measured.
    bool takeLayout(GstCaps* caps);
    // One line on standard error about the source. Every notice is a fault
    // or the end of one (a source that cannot be opened, a refused layout,
    // samples left out, receiving again), so --quiet does not hide it.
    void printNotice(const std::string& text);
    // False when a stop came during the wait.
    bool waitRetry();

    ServiceMeter& meter_;
    SourceInfo info_;
    Settings settings_;
    std::thread thread_;
    StopWake stopWake_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> completed_{false};
    std::atomic<std::int64_t> lastSampleMs_{0};
    std::atomic<bool> badFormatTold_{false};
    std::atomic<bool> gotAudio_{false}; // in this attempt
    std::atomic<bool> runEnded_{false};
    bool droppedTold_ = false;
    // The layout of the samples: the caps it was read from, and its weights.
    GstCaps* layoutCaps_ = nullptr;
    std::vector<int> channelTypes_;
    bool layoutUsable_ = false;
    bool unnamedPositions_ = false; // a WAV file whose header names no positions
    bool outage_ = false;           // an outage has been told and not yet ended
    std::string lastProblem_;

    GstElement* convert_ = nullptr; // of the attempt on air
    std::atomic<int> tooManyChannels_{0};

    friend struct AudioSourceCallbacks;
    friend struct AudioSourceLinks;
};

// gst_init once per process; false with the reason when GStreamer cannot start.
bool initAudioInput(std::string& error);

} // namespace meter
