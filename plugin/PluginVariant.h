// The two builds of the instrument (stereo, ten outputs) as values chosen by the entry file.
#pragma once

#include "platform/vst2/VstAbi.h"

#include <cstdint>

namespace obel {

// Everything in which the stereo and the ten-output build differ.
struct PluginVariant {
    std::int32_t uniqueId;     // four-character id, first character in the most significant byte
    std::int32_t outputCount;  // host outputs: 2, or 10 (stereo master + one mono output per voice)
    const char* productName;   // effect name and product string
    bool voiceOutputs;         // outputs 2-9 carry the eight voices
};

constexpr PluginVariant kStereoVariant{vst2::fourCharId("OBV2"), 2, "Obel V2", false};
constexpr PluginVariant kTenOutputVariant{vst2::fourCharId("OBM2"), 10, "Obel V2 (10 Voices)", true};

}  // namespace obel
