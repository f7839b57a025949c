#include "meter/input/ChannelLayout.h"

#include <ebur128.h>

namespace meter {
namespace {

// -1: a position without a weight.
int typeOf(GstAudioChannelPosition position) {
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
        return EBUR128_UNUSED;
    case GST_AUDIO_CHANNEL_POSITION_REAR_LEFT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_LEFT:
        return EBUR128_LEFT_SURROUND;
    case GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
    case GST_AUDIO_CHANNEL_POSITION_SURROUND_RIGHT:
        return EBUR128_RIGHT_SURROUND;
    // Behind the listener like the surrounds of 5.1, and weighed like them
    // (+1.5 dB); libebur128 has no such type at 180 degrees.
    case GST_AUDIO_CHANNEL_POSITION_REAR_CENTER:
        return EBUR128_LEFT_SURROUND;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
        return EBUR128_Mp090;
    case GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
        return EBUR128_Mm090;
    case GST_AUDIO_CHANNEL_POSITION_WIDE_LEFT:
        return EBUR128_Mp060;
    case GST_AUDIO_CHANNEL_POSITION_WIDE_RIGHT:
        return EBUR128_Mm060;
    case GST_AUDIO_CHANNEL_POSITION_TOP_FRONT_LEFT:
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
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_CENTER:
        return EBUR128_Bp000;
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_LEFT:
        return EBUR128_Bp045;
    case GST_AUDIO_CHANNEL_POSITION_BOTTOM_FRONT_RIGHT:
        return EBUR128_Bm045;
    default:
        return -1;
    }
}

} // namespace

bool channelTypes(const GstAudioChannelPosition* positions, int channels, std::vector<int>& types,
                  std::string& error) {
    types.clear();
    for (int c = 0; c < channels; ++c) {
        const int type = typeOf(positions[c]);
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
