// Voice count, block length and history length that a module's init reads from its record and sizes its signals by.
#pragma once

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cstdint>

namespace obel {

// A voice count as every module keeps it: more than 32 becomes 32, less than none becomes none.
inline int clampVoiceCount(int count) { return std::clamp(count, 0, kSlotCount); }

// Every module's configuration record carries these three fields under these names.
struct ModuleGeometry {
    // History samples of a module initialised on its own; the engine passes the line-I bank's H.
    static constexpr int32_t kOwnHistoryLength = 12;

    int32_t voiceCount = kSlotCount;
    int32_t blockLength = kBlockLength;
    int32_t historyLength = kOwnHistoryLength;

    // The geometry a configuration record gives, its voice count clamped.
    template <class Record>
    static ModuleGeometry of(const Record& config) {
        return ModuleGeometry{clampVoiceCount(config.voiceCount), config.blockLength, config.historyLength};
    }

    // What a module's init works with: the record's geometry when the engine configures the module
    // (`fromRecord`: init was given the module's configuring kind); otherwise a 44-frame block,
    // 12 history samples and the module's own voice count.
    template <class Record>
    static ModuleGeometry forInit(const Record& config, bool fromRecord, int ownVoiceCount) {
        return fromRecord ? of(config) : ModuleGeometry{ownVoiceCount, kBlockLength, kOwnHistoryLength};
    }

    // Fills the three fields of a module's configuration record.
    template <class Record>
    void configure(Record& config) const {
        config.voiceCount = voiceCount;
        config.blockLength = blockLength;
        config.historyLength = historyLength;
    }

    // An audio-rate output needs a block of at least one frame; its history may be empty.
    bool suitsAudioRate() const { return blockLength >= 1 && historyLength >= 0; }
    // A control-rate output also keeps its previous value in the last history sample, so H >= 1.
    bool suitsControlRate() const { return blockLength >= 1 && historyLength >= 1; }

    // Floats of one signal buffer: the history ahead of the block.
    int32_t signalLength() const { return historyLength + blockLength; }
};

}  // namespace obel
