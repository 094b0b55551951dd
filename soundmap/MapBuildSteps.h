// The steps of a map build as one plain function: the progress window runs it, so does the tool.
#pragma once

#include "soundmap/PresetMapData.h"

#include <functional>
#include <memory>
#include <string>

namespace obel {

class CBasicScalerEngine;
class ISoundMapSupport;

// Step 0 walks and describes the presets, 1 places them, 2 renders the background and replaces the
// cache file and the picture together; 3 is the end.
inline constexpr int kMapBuildSteps = 3;
// The text the progress window shows for a step.
const char* mapBuildStatusText(int step);
// What a step does, for the log: "the walk", "the placing", "the background" ("its start" before
// step 0).
const char* mapBuildStepName(int step);

struct MapBuildHooks {
    // Asked with the step under way (0 during the walk, 1 during the placing, 2 during the
    // background), between small pieces of its work, or with the step about to start; true stops
    // the build there. Once it has said stop, the build does not ask again.
    std::function<bool(int step)> shouldStop;
    // Told when a step starts, with its progress (step × 0.25) and status text.
    std::function<void(int step, double progress, const char* status)> stepStarted;
    // Told what the walk produced, before the placing starts.
    std::function<void(const PresetMapData& data, const std::vector<FeatureVector>& vectors)> gathered;
    // Makes the engine that places the presets; a CMDSScalerEngine when empty.
    std::function<std::unique_ptr<CBasicScalerEngine>()> engine;
};

struct MapBuildResult {
    enum class End { completed, stopped, failed };
    End end = End::completed;
    // The step under way when the build stopped or failed; kMapBuildSteps when it completed.
    int step = kMapBuildSteps;
    // What went wrong, when it failed.
    std::string failure;

    bool completed() const { return end == End::completed; }
};

// Only a build that completed changes the map's files; a stopped or failed one leaves the previous
// cache file and picture as they were. Nothing a step throws leaves the function: an exception
// (an allocation that fails, a solver that does not converge, a file that cannot be replaced) ends
// the build as failed.
MapBuildResult runMapBuild(ISoundMapSupport& support, const MapBuildHooks& hooks);

}  // namespace obel
