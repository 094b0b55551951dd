// Wavetable sine oscillator ticked once per sample: the modulation source of the chorus.
#include "engine/ChorusLfo.h"

#include <new>

namespace obel {

namespace {
// Floor for the frequency: message holds anything lower, negative values included, to it, so the
// phase never runs backward.
constexpr float kLowestHz = 1e-6f;
}

int ChorusLfo::init(const Message& config, int /*code*/) {
    free();
    stepFactor_ = config.stepFactor;
    if (config.table != nullptr && config.tableLength > 1) {
        table_ = config.table;
        tableLength_ = config.tableLength;
    } else {
        // One entry beyond the table repeats the first, so tick's interpolation can read entry i +
        // 1 at the last index.
        ownTable_.reset(new (std::nothrow) float[kOwnTableLength + 1]);
        if (!ownTable_) return 1;
        for (int i = 0; i < kOwnTableLength; ++i)
            ownTable_[i] = static_cast<float>(std::sin(6.283185307179586 * i / kOwnTableLength));
        ownTable_[kOwnTableLength] = ownTable_[0];
        table_ = ownTable_.get();
        tableLength_ = kOwnTableLength;
    }
    tableSize_ = static_cast<float>(tableLength_);
    mask_ = static_cast<float>(tableLength_ - 1);
    phase_ = 0.0f;
    lastOutput_ = 0.0f;
    // Comes after the table is chosen, because the step is derived from tableSize_, which is 0
    // before the first init.
    setSampleRate(config.sampleRate);
    message(config, kFrequency);
    return 0;
}

void ChorusLfo::free() {
    ownTable_.reset();
    table_ = nullptr;
}

void ChorusLfo::setSampleRate(float rate) {
    sampleRate_ = rate;
    updateStep();
}

int ChorusLfo::message(const Message& record, int code) {
    // a non-finite frequency would leave the phase, and with it the table index, undefined
    if (code == kFrequency && std::isfinite(record.frequency))
        frequency_ = record.frequency < kLowestHz ? kLowestHz : record.frequency;
    return 0;
}

void ChorusLfo::updateStep() {
    const float incrementPerHz = static_cast<float>(stepFactor_) / sampleRate_;
    // Example: 8192 entries and a step factor of 1 at 44100 Hz give about 0.1858 entries per
    // sample per hertz, so 0.1 Hz advances the phase about 0.0186 entries a sample.
    stepPerHz_ = tableSize_ * incrementPerHz;
}

}  // namespace obel
