// The step tables rearranged by phase, so the entries one event reads lie next to each other.
#include "engine/StepTablePhases.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace obel {

namespace {

struct RearrangedClass {
    StepTablePhases view;
    std::vector<float> saw, square;
    const float* source;  // the original saw table, which names the class

    explicit RearrangedClass(const StepTableSet& tables) : source(tables.saw) {
        const int rows = tables.oversampling;
        const int stride = (tables.length + rows - 1) / rows;
        saw.assign(static_cast<size_t>(rows) * stride, 0.0f);
        square.assign(saw.size(), 0.0f);
        for (int j = 0; j < tables.length; ++j) {
            const size_t at = static_cast<size_t>(j % rows) * stride + j / rows;
            saw[at] = tables.saw[j];
            square[at] = tables.square[j];
        }
        view = StepTablePhases{tables.oversampling, tables.length, stride, saw.data(), square.data()};
    }
};

// One per rate class, in the order of stepTablesForRate.
struct AllClasses {
    RearrangedClass upTo44k{stepTablesForRate(44100.0f)};
    RearrangedClass upTo48k{stepTablesForRate(48000.0f)};
    RearrangedClass above48k{stepTablesForRate(96000.0f)};
};

}  // namespace

const StepTablePhases& stepTablePhasesForRate(float sampleRate) {
    // Every class at once: a later rate change never allocates. Never destroyed: a host may exit
    // while its audio thread still renders, after the exit has run the static destructors.
    static const AllClasses& classes = *new AllClasses;
    const float* wanted = stepTablesForRate(sampleRate).saw;
    for (const RearrangedClass* each : {&classes.upTo44k, &classes.upTo48k})
        if (each->source == wanted) return each->view;
    return classes.above48k.view;
}

}  // namespace obel
