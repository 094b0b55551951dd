// Expression pedal on each slot's mixed signal: a level with a -36 dB floor, a swept peaking filter (wah), or both.
#pragma once

#include "engine/EngineConstants.h"

namespace obel {

class OutputStage {
public:
    enum Mode : int { kLevel = 0, kFilter = 1, kLevelThenFilter = 2 };

    OutputStage() = default;

    // Main thread, before any audio. Holds no allocation; always returns 0.
    int init(float sampleRate);
    void setSampleRate(float sampleRate);
    // Empties the filter memory of every slot (settings stay).
    void clear();

    // Audio thread, once per sounding slot and block. `input` and `output` may be the same buffer;
    // `expression` is the smoothed pedal value, 0..1.
    void process(int mode, int slot, const float* input, float* output, int count, float expression);

private:
    struct Coefficients {
        double a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;  // pass-through
    };
    struct SlotMemory {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    void applyLevel(const float* input, float* output, int count, float expression);
    void applyFilter(int slot, const float* input, float* output, int count, float expression);
    Coefficients peakingFor(float expression) const;

    float sampleRate_ = kModuleInitSampleRate;
    float follow_ = 0.0f;  // per-sample smoothing of level and coefficients
    float level_ = 1.0f;
    bool filterSettled_ = false;
    Coefficients current_;
    Coefficients target_;
    SlotMemory memory_[kSlotCount];
};

}  // namespace obel
