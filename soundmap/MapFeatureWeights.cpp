// The process's map feature weights and their access by key.
#include "soundmap/MapFeatureWeights.h"

namespace obel {

// Matches the key exactly and case-sensitively, using the same texts as the settings dialog's
// rows.
float MapFeatureWeights::get(const std::string& key) const {
    if (key == "Inst") return inst;
    if (key == "Att") return attributes;
    if (key == "Par") return parameters;
    if (key == "Matx") return matrix;
    return 0.0f;
}

void MapFeatureWeights::set(const std::string& key, float value) {
    if (key == "Inst")
        inst = value;
    else if (key == "Att")
        attributes = value;
    else if (key == "Par")
        parameters = value;
    else if (key == "Matx")
        matrix = value;
}

// A function-local static is built on the first call, its initialisation is thread-safe, and it is
// the one instance for the whole process.
MapFeatureWeights& MapFeatureWeights::shared() {
    static MapFeatureWeights weights;
    return weights;
}

}  // namespace obel
