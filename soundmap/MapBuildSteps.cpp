// A whole map build: walk, placing and cache, background.
#include "soundmap/MapBuildSteps.h"

#include "soundmap/CBasicScalerEngine.h"

namespace obel {

const char* mapBuildStatusText(int step) {
    switch (step) {
        case 0: return "Analysing all presets (1-2 min.)...";
        case 1: return "Placing presets on map (~10 min.)...";
        case 2: return "Computing map background (~5 min.)...";
        default: return "Completed !";
    }
}

bool runMapBuild(ISoundMapSupport& support, const MapBuildHooks& hooks) {
    auto stopAt = [&](int step) { return hooks.shouldStop && hooks.shouldStop(step); };
    auto nextStep = [&](int step) {
        if (stopAt(step)) return false;
        if (hooks.stepStarted) hooks.stepStarted(step, step * 0.25, mapBuildStatusText(step));
        return true;
    };

    if (!nextStep(0)) return false;
    PresetMapData data;
    std::vector<FeatureVector> vectors;
    std::vector<MapPoint> points;
    data.gather(support, vectors, [&] { return stopAt(0); });
    if (hooks.gathered) hooks.gathered(data, vectors);

    if (!nextStep(1)) return false;
    if (!CMDSScalerEngine().scale(points, vectors, [&] { return stopAt(1); })) return false;
    data.storeCoordinatesAndSave(support, points);

    if (!nextStep(2)) return false;
    data.buildBackgroundImage(support, [&] { return stopAt(2); });
    return nextStep(kMapBuildSteps);
}

}  // namespace obel
