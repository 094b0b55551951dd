// The step tables rearranged by phase, so the entries one event reads lie next to each other.
#include "engine/StepTablePhases.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <mutex>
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

// Every class at once: a later rate change never allocates. Both have constant initialisers and
// trivial destructors: usable by a late user during static destruction.
std::mutex buildMutex;
std::atomic<const AllClasses*> built{nullptr};

const AllClasses& allClasses() {
    if (const AllClasses* ready = built.load(std::memory_order_acquire)) return *ready;
    const std::lock_guard<std::mutex> lock(buildMutex);
    if (built.load(std::memory_order_relaxed) == nullptr) built.store(new AllClasses, std::memory_order_release);
    return *built.load(std::memory_order_relaxed);
}

}  // namespace

const StepTablePhases& stepTablePhasesForRate(float sampleRate) {
    const AllClasses& classes = allClasses();
    const float* wanted = stepTablesForRate(sampleRate).saw;
    for (const RearrangedClass* each : {&classes.upTo44k, &classes.upTo48k})
        if (each->source == wanted) return each->view;
    return classes.above48k.view;
}

void releaseStepTablePhases() {
    const std::lock_guard<std::mutex> lock(buildMutex);
    delete built.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace obel
