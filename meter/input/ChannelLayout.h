#pragma once

#include <gst/audio/audio-channels.h>

#include <string>
#include <vector>

namespace meter {

// The libebur128 channel type (its weight in the loudness sum) of each
// channel, from the positions GStreamer reports for the stream:
//   - front left, right, centre and the channels between them count once;
//   - the LFE channels do not count;
//   - every rear and side channel of the middle layer, the rear centre too,
//     weighs +1.5 dB, as the surround channels of 5.1 do;
//   - height and bottom channels take their own type, as libebur128 weighs them;
//   - a single (mono) channel counts once, and so does each channel of a
//     stream without positions (see unpositionedTypes).
// False, with a message naming the channel, for a position that has no
// weight (an invalid one, or one added to GStreamer after this list).
bool channelTypes(const GstAudioChannelPosition* positions, int channels, std::vector<int>& types,
                  std::string& error);

// Each of `channels` channels that name no position counts once.
std::vector<int> unpositionedTypes(int channels);

// Whether a WAV file names its channels' positions: only an extensible
// header with a speaker mask does. GStreamer's reader makes a layout up for
// one that names none, differently for each header type (4 channels of a
// plain header become quadraphonic, of an extensible one with mask 0 3.1,
// with its LFE not counted), and none at all for some counts (3, 7, 9):
// such files are measured with every channel counting once instead.
enum class WavPositions { NotWav, Named, Unnamed };
// Reads at most the first 64 KiB of a regular file; anything else is NotWav.
WavPositions wavPositions(const std::string& path);

} // namespace meter
