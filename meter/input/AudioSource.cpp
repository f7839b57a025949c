#include "meter/input/AudioSource.h"

#include "core/files/TextNumbers.h"
#include "core/threads/WorkerThread.h"
#include "meter/input/ChannelLayout.h"
#include "meter/measuring/TextTrim.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace meter {
namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Any finite number as the whole text, "." as the decimal point in every locale.
bool toDouble(const std::string& text, double& out) {
    constexpr double kLargest = std::numeric_limits<double>::max();
    return parseWholeNumber(text, -kLargest, kLargest, out);
}

GstElement* make(const char* factory, std::string& error) {
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (!e)
        error = std::string("the GStreamer element '") + factory + "' is not installed";
    return e;
}

// Decoded audio as the meter takes it: 32-bit float, interleaved, 1 to 64
// channels in the stream's own layout (never mixed down: every channel
// counts), any rate (never resampled: the filters are made for the rate).
GstCaps* meterCaps() {
    return gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,channels=(int)[1,64],"
                                "rate=(int)[8000,384000]");
}

// The file a file:// URI names when it is a FIFO or a device: opening such a
// thing the way a file is opened waits for a writer, and nothing would end
// that wait, not even the meter's exit. Empty for anything else.
std::string specialFile(const std::string& uri) {
    gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!name)
        return {};
    std::string path = name;
    g_free(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return {};
    return path;
}

// GStreamer's converter asserts and then crashes on 64 channels or more: such
// a stream is refused before it reaches it.
constexpr int kMaxConvertedChannels = 63;

// GStreamer's WAV reader announces no channel mask for some counts of
// channels without positions (3, 7, 9 and more of a plain header), and its
// converter refuses such a stream. They are announced as what they are:
// channels without positions (mask 0).
GstPadProbeReturn markUnpositioned(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s =
        caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    int channels = 0;
    if (!s || gst_structure_has_field(s, "channel-mask") ||
        !gst_structure_get_int(s, "channels", &channels) || channels <= 2)
        return GST_PAD_PROBE_OK;
    GstCaps* marked = gst_caps_copy(caps);
    gst_caps_set_simple(marked, "channel-mask", GST_TYPE_BITMASK, guint64(0), nullptr);
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(marked);
    gst_caps_unref(marked);
    gst_event_unref(event);
    return GST_PAD_PROBE_OK;
}

} // namespace

struct AudioSourceLinks {
    static void linkDecodedPad(GstElement*, GstPad* pad, gpointer self) {
        auto* source = static_cast<AudioSource*>(self);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* s =
            caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        const bool audio = s && g_str_has_prefix(gst_structure_get_name(s), "audio/");
        int channels = 0;
        if (audio)
            gst_structure_get_int(s, "channels", &channels);
        if (caps)
            gst_caps_unref(caps);
        if (!audio)
            return; // a video or subtitle stream of the same URI
        GstPad* sink = gst_element_get_static_pad(source->convert_, "sink");
        if (channels > kMaxConvertedChannels)
            source->tooManyChannels_.store(channels);
        else if (!gst_pad_is_linked(sink)) // the first audio stream is the service's
            gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }
};

struct AudioSourceCallbacks {
    static GstFlowReturn newSample(GstAppSink* sink, gpointer self) {
        auto* source = static_cast<AudioSource*>(self);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        int rate = 0, channels = 0;
        GstCaps* caps = gst_sample_get_caps(sample);
        if (caps) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(s, "rate", &rate);
            gst_structure_get_int(s, "channels", &channels);
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // Only audio counts as received: a file cut inside its header made
        // GStreamer's WAV reader send empty buffers without end, which held
        // --batch for ever and kept a live service "running" with nothing.
        const std::size_t frameBytes = sizeof(float) * std::size_t(std::max(channels, 1));
        const bool audio = buffer && gst_buffer_get_size(buffer) >= frameBytes;
        if (caps && audio && channels > 0 && source->takeLayout(caps) &&
            gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            feed(*source, unsigned(rate), unsigned(channels), map);
            gst_buffer_unmap(buffer, &map);
        }
        if (audio)
            source->lastSampleMs_.store(nowMs());
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    static void feed(AudioSource& source, unsigned rate, unsigned channels, const GstMapInfo& map) {
        const std::size_t frames = map.size / (sizeof(float) * std::size_t(channels));
        ServiceMeter& meter = source.meter_;
        if (!meter.addAudio(rate, channels, reinterpret_cast<const float*>(map.data), frames,
                            source.channelTypes_) &&
            !source.badFormatTold_.exchange(true))
            source.printNotice("audio of " + std::to_string(channels) + " channels at " +
                               std::to_string(rate) + " Hz cannot be measured");
        if (!source.droppedTold_ && meter.droppedSamples() > 0) {
            source.droppedTold_ = true;
            source.printNotice("samples that are not numbers (NaN, infinite) or lie beyond "
                               "+-1000 (+60 dB over full scale) are left out; the rest is "
                               "measured");
        }
        source.gotAudio_.store(true);
    }
};

bool AudioSource::takeLayout(GstCaps* caps) {
    if (layoutCaps_ && (layoutCaps_ == caps || gst_caps_is_equal(layoutCaps_, caps)))
        return layoutUsable_;
    gst_caps_replace(&layoutCaps_, caps);
    const GstStructure* format = gst_caps_get_structure(caps, 0);
    int channels = 0;
    gst_structure_get_int(format, "channels", &channels);
    GstAudioInfo audio;
    std::string error = "the stream's audio format cannot be read";
    if (unnamedPositions_ || !gst_structure_has_field(format, "channel-mask")) {
        // Channels without positions count once each, whatever the header
        // type and whatever layout GStreamer made up for them.
        channelTypes_ = unpositionedTypes(channels);
        layoutUsable_ = channels > 0;
    } else {
        layoutUsable_ =
            gst_audio_info_from_caps(&audio, caps) &&
            channelTypes(audio.position, GST_AUDIO_INFO_CHANNELS(&audio), channelTypes_, error);
    }
    if (!layoutUsable_) {
        // Told once per layout; the service is announced as not running.
        printNotice(error);
        meter_.setRunning(false);
    }
    return layoutUsable_;
}

bool initAudioInput(std::string& error) {
    GError* failure = nullptr;
    if (!gst_init_check(nullptr, nullptr, &failure)) {
        error = std::string("GStreamer cannot start: ") + (failure ? failure->message : "?");
        if (failure)
            g_error_free(failure);
        return false;
    }
    return true;
}

bool parseSourceInfo(const std::string& text, SourceInfo& info, std::string& error) {
    info = SourceInfo{};
    auto rest = [&](std::size_t prefix) { return text.substr(prefix); };
    if (text.rfind("tone:", 0) == 0) {
        const std::string args = rest(5);
        const auto colon = args.find(':');
        info.kind = SourceInfo::Kind::Tone;
        if (colon == std::string::npos || !toDouble(args.substr(0, colon), info.frequency) ||
            !toDouble(args.substr(colon + 1), info.levelDbfs) || info.frequency < 1 ||
            info.frequency > 20000 || info.levelDbfs > 0 || info.levelDbfs < -120) {
            error = "a tone is tone:FREQ:LEVEL, 1..20000 Hz and -120..0 dBFS: '" + shortened(text) +
                    "'";
            return false;
        }
        return true;
    }
    static const struct {
        const char* prefix;
        SourceInfo::Kind kind;
    } devices[] = {{"pulse:", SourceInfo::Kind::Pulse},
                   {"alsa:", SourceInfo::Kind::Alsa},
                   {"pipewire:", SourceInfo::Kind::PipeWire}};
    for (const auto& d : devices) {
        const std::string prefix = d.prefix;
        if (text.rfind(prefix, 0) == 0 && text.compare(prefix.size(), 2, "//") != 0) {
            info.kind = d.kind;
            info.location = rest(prefix.size());
            return true;
        }
    }
    if (!gst_uri_is_valid(text.c_str())) {
        error = "not a URI, device or tone: '" + shortened(text) + "' (a file is file:///path)";
        return false;
    }
    info.kind = SourceInfo::Kind::Uri;
    info.location = text;
    return true;
}

AudioSource::AudioSource(ServiceMeter& meter, SourceInfo info, Settings settings)
    : meter_(meter), info_(std::move(info)), settings_(settings) {}

AudioSource::~AudioSource() {
    stop();
    // Kept from one attempt to the next, so that a refused layout is told once.
    gst_caps_replace(&layoutCaps_, nullptr);
}

void AudioSource::start() {
    thread_ = startWorkerThread([this] { run(); });
}

void AudioSource::stop() {
    stopWake_.requestStop();
    if (thread_.joinable())
        thread_.join();
}

bool AudioSource::stopWithin(std::chrono::milliseconds timeout) {
    stopWake_.requestStop();
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (thread_.joinable() && !runEnded_.load()) {
        if (std::chrono::steady_clock::now() >= end) {
            thread_.detach();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return true;
}

void AudioSource::printNotice(const std::string& text) {
    std::fprintf(stderr, "quelvox-meter: %s: %s\n", meter_.config().name.c_str(), text.c_str());
}

bool AudioSource::waitRetry() {
    const auto retry = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(settings_.retrySeconds));
    return stopWake_.waitFor(retry) != StopWake::Result::Stopped;
}

void AudioSource::run() {
    struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag.store(true); }
    } ended{runEnded_};
    while (!stopWake_.stopRequested()) {
        const bool ended = playOnce();
        if (settings_.batch) {
            // The service stays running to the end: its results were measured.
            // A source stopped by the meter (--duration, a signal) did not fail.
            completed_.store(ended || stopWake_.stopRequested());
            finished_.store(true);
            return;
        }
        // A meter that stops leaves its services as they were: a viewer
        // empties a service's results when it turns not running.
        if (stopWake_.stopRequested())
            return;
        meter_.setRunning(false);
        if (!waitRetry())
            return;
    }
}

bool AudioSource::playOnce() {
    std::string error;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* sink = make("appsink", error);
    GstElement* convert = make("audioconvert", error);
    GstElement* filter = make("capsfilter", error);
    bool live = true;
    int fifo = -1;
    GstElement* input = makeInput(live, fifo, error);
    auto cleanup = [&](GstElement* e) {
        if (e && !gst_object_get_parent(GST_OBJECT(e)))
            gst_object_unref(e);
    };
    if (!pipeline || !sink || !convert || !filter || !input) {
        for (GstElement* e : {sink, convert, filter, input})
            cleanup(e);
        if (pipeline)
            gst_object_unref(pipeline);
        if (fifo >= 0)
            ::close(fifo);
        if (error != lastProblem_)
            printNotice(error + (settings_.batch ? "" : "; trying again every 5 s"));
        lastProblem_ = error;
        return false;
    }
    GstCaps* caps = meterCaps();
    if (info_.kind == SourceInfo::Kind::Tone)
        caps = gst_caps_from_string("audio/x-raw,format=F32LE,layout=interleaved,channels=2,"
                                    "rate=48000");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // A file or stream is paced by the clock (measured as it plays); a live
    // device or tone is paced by its own clock and delivered at once.
    g_object_set(sink, "sync", gboolean(!live && !settings_.batch), "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &AudioSourceCallbacks::newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), input, convert, filter, sink, nullptr);
    gst_element_link_many(convert, filter, sink, nullptr);
    if (info_.kind == SourceInfo::Kind::Uri) {
        g_signal_connect(input, "pad-added", G_CALLBACK(AudioSourceLinks::linkDecodedPad), this);
        GstPad* pad = gst_element_get_static_pad(convert, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, markUnpositioned, nullptr,
                          nullptr);
        gst_object_unref(pad);
    } else
        gst_element_link(input, convert);

    convert_ = convert;
    tooManyChannels_.store(0);
    badFormatTold_.store(false);
    gotAudio_.store(false);
    lastSampleMs_.store(nowMs());
    bool ended = false;
    std::string problem;
    GstBus* bus = gst_element_get_bus(pipeline);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The element that refused has posted why ("Resource not found").
        problem = "cannot start";
        if (GstMessage* m = gst_bus_timed_pop_filtered(bus, 500 * GST_MSECOND, GST_MESSAGE_ERROR)) {
            GError* failure = nullptr;
            gst_message_parse_error(m, &failure, nullptr);
            if (failure) {
                problem = failure->message;
                g_error_free(failure);
            }
            gst_message_unref(m);
        }
    }
    bool receiving = false;
    while (problem.empty() && !stopWake_.stopRequested()) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 100 * GST_MSECOND, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        const double quiet = double(nowMs() - lastSampleMs_.load()) / 1000.0;
        if (!receiving && gotAudio_.load()) {
            receiving = true;
            if (outage_)
                printNotice("receiving again");
            outage_ = false;
            lastProblem_.clear();
        }
        if (!message) {
            // Also in --batch: a source that delivers nothing ends the run.
            if (quiet > settings_.stallSeconds)
                problem = "no audio for " + std::to_string(int(settings_.stallSeconds)) + " s";
            continue;
        }
        if (const int channels = tooManyChannels_.load(); channels > 0) {
            problem = std::to_string(channels) + " channels: the meter measures at most " +
                      std::to_string(kMaxConvertedChannels);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            ended = true;
            problem = "the stream ended";
        } else {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            problem = failure ? failure->message : "unknown error";
            if (failure)
                g_error_free(failure);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (fifo >= 0)
        ::close(fifo);
    if (!problem.empty() && !stopWake_.stopRequested() && (problem != lastProblem_ || receiving) &&
        !(settings_.batch && ended)) {
        printNotice(problem + (settings_.batch ? "" : "; not running, trying again every 5 s"));
        outage_ = true;
    }
    if (!problem.empty())
        lastProblem_ = problem;
    return ended;
}

GstElement* AudioSource::makeInput(bool& live, int& fifo, std::string& error) {
    GstElement* input = nullptr;
    switch (info_.kind) {
    case SourceInfo::Kind::Tone:
        if ((input = make("audiotestsrc", error)))
            g_object_set(input, "wave", 0 /* sine */, "freq", info_.frequency, "volume",
                         std::pow(10.0, info_.levelDbfs / 20.0), "is-live", !settings_.batch,
                         "samplesperbuffer", 480, nullptr);
        return input;
    case SourceInfo::Kind::Pulse:
    case SourceInfo::Kind::Alsa:
    case SourceInfo::Kind::PipeWire: {
        const char* factory = info_.kind == SourceInfo::Kind::Pulse  ? "pulsesrc"
                              : info_.kind == SourceInfo::Kind::Alsa ? "alsasrc"
                                                                     : "pipewiresrc";
        if ((input = make(factory, error)) && !info_.location.empty())
            g_object_set(input,
                         info_.kind == SourceInfo::Kind::PipeWire ? "target-object" : "device",
                         info_.location.c_str(), nullptr);
        return input;
    }
    case SourceInfo::Kind::Uri:
        break;
    }
    live = false;
    std::string uri = info_.location;
    if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
        const bool unnamed = wavPositions(path) == WavPositions::Unnamed;
        if (unnamed != unnamedPositions_) // the file was replaced: its layout is read anew
            gst_caps_replace(&layoutCaps_, nullptr);
        unnamedPositions_ = unnamed;
        g_free(path);
    }
    if (const std::string special = specialFile(uri); !special.empty()) {
        // A FIFO (or a device) is opened without waiting for a writer and
        // read through its descriptor (fd://), whose reader waits for data
        // in a way that a stop interrupts.
        fifo = ::open(special.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fifo < 0) {
            error = "cannot open " + special + ": " + std::strerror(errno);
            return nullptr;
        }
        ::fcntl(fifo, F_SETFL, ::fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
        uri = "fd://" + std::to_string(fifo);
    }
    if ((input = make("uridecodebin", error)))
        g_object_set(input, "uri", uri.c_str(), nullptr);
    return input;
}

} // namespace meter
