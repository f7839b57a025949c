/*
 * Turns what GStreamer and a WAV header say about channel positions into libebur128 channel types,
 * the weights the loudness sum gives each channel. channelTypes maps the positions one by one
 * through typeOf and refuses the whole layout at the first position that has no type;
 * unpositionedTypes gives every channel the centre type instead. wavPositions reads the start of a
 * file itself, without GStreamer, and walks its RIFF chunks to the format chunk to learn whether
 * the header names positions, so a layout the reader made up can be told from one the file gave.
 */
#include "meter/input/ChannelLayout.h"

#include <ebur128.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace meter {
namespace {

// -1: a position without a weight.
int typeOf(GstAudioChannelPosition position) {
    // Mono, unpositioned and front centre channels all take the centre type, so each counts once
    // like front left and right.
    switch (position) {
    case GST_AUDIO_CHANNEL_POSITION_MONO:
    case GST_AUDIO_CHANNEL_POSITION_NONE:
    case GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER:
        return EBUR128_CENTER;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT:
        return EBUR128_LEFT;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT:
        return EBUR128_RIGHT;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
        return EBUR128_MpSC;
    case GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
        return EBUR128_MmSC;
    case GST_AUDIO_CHANNEL_POSITION_LFE1:
    case GST_AUDIO_CHANNEL_POSITION_LFE2:
        // The LFE channels take EBUR128_UNUSED, which libebur128 leaves out of the sum; it is
        // still a type, so the layout is kept rather than refused.
        return EBUR128_UNUSED;
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_LEFT:
        // Rear and surround channels of the same side share the surround type, and so the +1.5 dB
        // weight.
        return EBUR128_LEFT_SURROUND;
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT:
        return EBUR128_RIGHT_SURROUND;
    // Behind the listener like the surrounds of 5.1, and weighed like them
    // (+1.5 dB); libebur128 has no such type at 180 degrees.
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER:
        return EBUR128_LEFT_SURROUND;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
        // Side and wide channels take the libebur128 type for their angle in the middle layer
        // rather than a plain left, right or surround type.
        return EBUR128_Mp090;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
        return EBUR128_Mm090;
    case GST_AUDIO_CHANNEL_POSITION_WIDE_LEFT:
        return EBUR128_Mp060;
    case GST_AUDIO_CHANNEL_POSITION_WIDE_RIGHT:
        return EBUR128_Mm060;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT:
        // Height channels map to the upper-layer types, each at its own angle.
        return EBUR128_Up030;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_RIGHT:
        return EBUR128_Um030;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_CENTER:
        return EBUR128_Up000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_CENTER:
        return EBUR128_Tp000;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_LEFT:
        return EBUR128_Up135;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_RIGHT:
        return EBUR128_Um135;
    case GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_LEFT:
        return EBUR128_Up090;
    case GST_AUDIO_CHANNEL_POSITION_TOP_SIDE_RIGHT:
        return EBUR128_Um090;
    case GST_AUDIO_CHANNEL_POSITION_TOP_REAR_CENTER:
        return EBUR128_Up180;
    // The three bottom positions are the only lower-layer channels listed; the other bottom or
    // height positions GStreamer may report fall to the default.
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER:
        return EBUR128_Bp000;
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT:
        return EBUR128_Bp045;
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT:
        return EBUR128_Bm045;
    // Any position not listed, an invalid value among them, ends here; channelTypes turns the -1
    // into a refusal of the whole layout.
    default:
        return -1;
    }
}

// Builds a number from `size` bytes stored lowest first, as RIFF stores them: for the bytes 10 00
// 00 00 the loop starts at the last one and yields 16. The caller must make sure `size` bytes lie
// inside the buffer.
std::uint32_t littleEndian(const unsigned char* bytes, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// The start of a file, or nothing when it is not a regular file.
std::string fileStart(const std::string& path, std::size_t most) {
    // O_NONBLOCK keeps open() from waiting on a FIFO or device that has no writer, and O_NOCTTY
    // keeps a terminal path from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    struct stat info {};
    std::string bytes;
    // Only regular files are read; a FIFO, device or directory yields an empty string, which
    // wavPositions reports as NotWav.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(most);
        std::size_t got = 0;
        // read() may return less than was asked, so the loop keeps reading until `most` bytes, end
        // of file (0) or an error; a short file yields its whole content.
        while (got < most) {
            const ssize_t n = ::read(fd, bytes.data() + got, most - got);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

// For example, 3 channels give {CENTER, CENTER, CENTER}, each counting once.
std::vector<int> unpositionedTypes(int channels) {
    return std::vector<int>(std::size_t(channels), EBUR128_CENTER);
}

WavPositions wavPositions(const std::string& path) {
    // A format chunk that starts beyond the first 64 KiB is never reached, so such a file is
    // reported as NotWav.
    const std::string text = fileStart(path, 64 * 1024);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // RF64 and BW64 are the 64-bit forms of RIFF, with the same WAVE id at offset 8.
    const bool riff = text.compare(0, 4, "RIFF") == 0 || text.compare(0, 4, "RF64") == 0 ||
                      text.compare(0, 4, "BW64") == 0;
    // A file shorter than the 12-byte RIFF header, or without WAVE at offset 8, is NotWav.
    if (text.size() < 12 || !riff || text.compare(8, 4, "WAVE") != 0)
        return WavPositions::NotWav;
    // The chunks in turn, each padded to an even size, up to "fmt ".
    for (std::size_t at = 12; at + 8 <= text.size();) {
        // Each chunk is a 4-byte id and a 4-byte size, then its body: a chunk of size 26 at offset
        // 12 puts the next id at 12 + 8 + 26 = 46, and one of size 25 gets one pad byte and
        // reaches 46 too.
        const std::uint64_t size = littleEndian(bytes + at + 4, 4);
        if (text.compare(at, 4, "fmt ") != 0) {
            at += 8 + size + (size & 1);
            continue;
        }
        const std::size_t body = at + 8;
        // The plain format body is 16 bytes; a chunk too short for it, or one cut off by the 64
        // KiB read, is NotWav.
        if (size < 16 || body + 16 > text.size())
            return WavPositions::NotWav;
        // 0xFFFE is the WAVE_FORMAT_EXTENSIBLE tag; only that form of the header carries a channel
        // mask.
        const bool extensible = littleEndian(bytes + body, 2) == 0xFFFE;
        // An extensible format chunk has at least 40 bytes; only the 4 mask bytes at body + 20
        // must have been read.
        if (!extensible || size < 40 || body + 24 > text.size())
            return WavPositions::Unnamed;
        // A zero mask names no speakers, so the file counts as Unnamed, like a plain header.
        return littleEndian(bytes + body + 20, 4) != 0 ? WavPositions::Named
                                                       : WavPositions::Unnamed;
    }
    // The chunks ran out, or a chunk size jumped past the bytes read, before any format chunk was
    // found.
    return WavPositions::NotWav;
}

bool channelTypes(const GstAudioChannelPosition* positions, int channels, std::vector<int>& types,
                  std::string& error) {
    types.clear();
    for (int c = 0; c < channels; ++c) {
        const int type = typeOf(positions[c]);
        // The first position without a type stops the loop: {FRONT_LEFT, FRONT_RIGHT, INVALID}
        // gives the error for channel 3 of 3, and `types` is cleared so the caller never sees a
        // partial list.
        if (type < 0) {
            error = "channel " + std::to_string(c + 1) + " of " + std::to_string(channels) +
                    " has a position (" + std::to_string(int(positions[c])) +
                    ") the meter cannot weigh; the layout is not measured";
            types.clear();
            return false;
        }
        types.push_back(type);
    }
    return true;
}

} // namespace meter
