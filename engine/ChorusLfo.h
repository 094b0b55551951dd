// Wavetable sine oscillator ticked once per sample: the modulation source of the chorus.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

namespace obel {

class ChorusLfo {
public:
    enum Code : int {
        kFrequency = 113,  // also the init code
    };

    struct Message {
        float frequency = 0.1f;  // Hz
        float sampleRate = 44100.0f;
        int32_t stepFactor = 1;        // table steps per hertz and sample, times the rate
        int32_t tableLength = 0;       // entries, not counting the guard entry after them
        const float* table = nullptr;  // null: the oscillator builds and owns a pure sine
    };

    static constexpr int kOwnTableLength = 8192;

    ChorusLfo() = default;

    // Returns 0, or 1 when its own table cannot be allocated.
    int init(const Message& config, int code);
    void free();
    void setSampleRate(float rate);
    // Thread: the command sender's. Always returns 0.
    int message(const Message& record, int code);

    // Audio thread: advances one sample and returns the interpolated table value.
    float tick() {
        phase_ += stepPerHz_ * frequency_;
        if (phase_ > mask_) {
            phase_ -= tableSize_;
            // only a frequency near or above the rate gets here; fmod is exact for any finite phase
            if (phase_ > mask_) phase_ = std::fmod(phase_, tableSize_);
        }
        // a step that overflowed (absurdly low sample rate) must not index the table with NaN
        if (!(phase_ >= 0.0f && phase_ <= mask_)) phase_ = 0.0f;
        const int i = static_cast<int>(phase_);
        const float frac = phase_ - static_cast<float>(i);
        lastOutput_ = table_[i] * (1.0f - frac) + table_[i + 1] * frac;
        return lastOutput_;
    }

    float lastOutput() const { return lastOutput_; }

private:
    void updateStep();

    float sampleRate_ = 44100.0f;
    int stepFactor_ = 1;
    float stepPerHz_ = 0.0f;  // table length * step factor / rate
    float phase_ = 0.0f;      // in table entries
    const float* table_ = nullptr;
    std::unique_ptr<float[]> ownTable_;
    int tableLength_ = 0;
    float tableSize_ = 0.0f;
    float mask_ = 0.0f;  // table length - 1
    float frequency_ = 0.1f;
    float lastOutput_ = 0.0f;
};

}  // namespace obel
