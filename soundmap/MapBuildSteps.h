// The steps of a map build as one plain function: the progress window runs it, so does the tool.
#pragma once

#include "soundmap/PresetMapData.h"

#include <functional>
#include <string>

namespace obel {

class ISoundMapSupport;

// Step 0 walks and describes the presets, 1 places them and writes the cache, 2 renders and writes
// the background; 3 is the end.
inline constexpr int kMapBuildSteps = 3;
// The text the progress window shows for a step.
const char* mapBuildStatusText(int step);

struct MapBuildHooks {
    // Asked with the step under way (0 during the walk, 1 during the placing, 2 during the
    // background), between small pieces of its work, or with the step about to start; true stops
    // the build there. Steps already done stay done.
    std::function<bool(int step)> shouldStop;
    // Told when a step starts, with its progress (step × 0.25) and status text.
    std::function<void(int step, double progress, const char* status)> stepStarted;
    // Told what the walk produced, before the placing starts.
    std::function<void(const PresetMapData& data, const std::vector<FeatureVector>& vectors)> gathered;
};

// Answers true when the build reached its last step.
bool runMapBuild(ISoundMapSupport& support, const MapBuildHooks& hooks);

}  // namespace obel
