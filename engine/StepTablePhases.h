// The step tables rearranged by phase, so the entries one event reads lie next to each other.
#pragma once

#include "engine/StepTables.h"

namespace obel {

// An event reads every `oversampling`-th entry of a step table from some phase on. Row p of a
// rearranged table holds the entries p, p + oversampling, p + 2 oversampling, ... of the original,
// so those reads walk one row instead of striding across the whole table.
struct StepTablePhases {
    int oversampling = 0;
    int length = 0;  // entries of the original table
    int stride = 0;  // floats per row
    const float* saw = nullptr;
    const float* square = nullptr;

    // Entries in row p (the last rows are one shorter when the length is not a multiple).
    int rowLength(int phase) const { return (length - 1 - phase) / oversampling + 1; }
};

// The rearranged pair for a sample rate's class. Built on first use, which allocates: call it
// outside the audio thread before rendering (the oscillator bank does at init) and it returns at
// once from then on, for every class.
const StepTablePhases& stepTablePhasesForRate(float sampleRate);

// Frees the rearranged tables; a later stepTablePhasesForRate builds them again. Only when no
// engine holds them: a host may exit while its audio thread still renders, so the process's exit
// alone is no reason (the plug-in calls it as its file is unloaded after the last instance).
void releaseStepTablePhases();

}  // namespace obel
