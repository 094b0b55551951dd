// A whole map build: walk, placing, background and the map's files.
#include "soundmap/MapBuildSteps.h"

#include "soundmap/CBasicScalerEngine.h"
#include "soundmap/MapFileJob.h"

#include <cxxabi.h>

#include <exception>
#include <new>

namespace obel {

const char* mapBuildStatusText(int step) {
    switch (step) {
        case 0: return "Analysing all presets (1-2 min.)...";
        case 1: return "Placing presets on map (~10 min.)...";
        case 2: return "Computing map background (~5 min.)...";
        default: return "Completed !";
    }
}

const char* mapBuildStepName(int step) {
    switch (step) {
        case 0: return "the walk";
        case 1: return "the placing";
        case 2: return "the background";
        case kMapBuildSteps: return "the end";
        default: return "its start";
    }
}

MapBuildResult runMapBuild(ISoundMapSupport& support, const MapBuildHooks& hooks) {
    MapBuildResult result;
    int step = -1;
    bool stopped = false;
    auto stopAt = [&](int asked) {
        if (!stopped && hooks.shouldStop && hooks.shouldStop(asked)) {
            stopped = true;
            result.end = MapBuildResult::End::stopped;
            result.step = asked;
        }
        return stopped;
    };
    auto nextStep = [&](int next) {
        if (stopAt(next)) return false;
        step = next;
        if (hooks.stepStarted) hooks.stepStarted(step, step * 0.25, mapBuildStatusText(step));
        return true;
    };

    try {
        recoverMapFiles(support);  // what an earlier build left when its process died
        if (!nextStep(0)) return result;
        PresetMapData data;
        std::vector<FeatureVector> vectors;
        data.gather(support, vectors, [&] { return stopAt(0); });
        if (hooks.gathered) hooks.gathered(data, vectors);

        if (!nextStep(1)) return result;
        {
            std::vector<MapPoint> points;
            const std::unique_ptr<CBasicScalerEngine> engine =
                hooks.engine ? hooks.engine() : std::make_unique<CMDSScalerEngine>();
            if (!engine->scale(points, vectors, [&] { return stopAt(1); })) return result;
            vectors = {};  // the placing's input, the largest data of the build, is done with
            data.storeCoordinates(support, points);
        }

        if (!nextStep(2)) return result;
        if (!data.saveMapFiles(support, [&] { return stopAt(2); })) return result;
    } catch (const std::bad_alloc&) {
        result = {MapBuildResult::End::failed, step, "not enough memory"};
        return result;
    } catch (const std::exception& failure) {
        result = {MapBuildResult::End::failed, step, failure.what()};
        return result;
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being cancelled must unwind to its end
    } catch (...) {
        result = {MapBuildResult::End::failed, step, "an unknown error"};
        return result;
    }

    // The map's files are the new pair: the build has completed, whatever is asked now.
    result = {};
    if (hooks.stepStarted) hooks.stepStarted(kMapBuildSteps, kMapBuildSteps * 0.25, mapBuildStatusText(kMapBuildSteps));
    return result;
}

}  // namespace obel
