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
//     stream without positions (more than 8 channels from a file that names none).
// False, with a message naming the channel, for a position that has no
// weight (an invalid one, or one added to GStreamer after this list).
bool channelTypes(const GstAudioChannelPosition* positions, int channels, std::vector<int>& types,
                  std::string& error);

} // namespace meter
