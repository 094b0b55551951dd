// The four weights that shape the feature vectors of a map build, shared by the whole process.
#pragma once

#include <string>

namespace obel {

// Edited by the generation-settings dialog on the UI thread while no build runs; every later
// gathering reads them. Never saved.
struct MapFeatureWeights {
    float inst = 1.0f;         // "Inst": the category values are inst × 7
    float attributes = 10.0f;  // "Att": shown and edited, used by no computation
    float parameters = 7.0f;   // "Par": the parameter features
    float matrix = 2.0f;       // "Matx": the matrix features

    // By key; an unknown key reads 0 and writes nothing.
    float get(const std::string& key) const;
    void set(const std::string& key, float value);

    static MapFeatureWeights& shared();
};

}  // namespace obel
