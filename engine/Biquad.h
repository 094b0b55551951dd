// Second-order filter whose settings glide toward requested values (Audio EQ Cookbook coefficients).
#pragma once

#include <cmath>

#include <cstdint>

namespace obel {

class Biquad {
public:
    enum Type : int {
        kLowPass = 0,
        kHighPass = 1,
        kBandPass = 2,  // constant 0 dB peak gain
        kPeaking = 4,
        kLowShelf = 5,
        kHighShelf = 6,
    };

    Biquad();

    // Back to the defaults (peaking, 1000 Hz, bandwidth 0.5 octave, 0 dB), memory cleared.
    void init(float samplePeriod);
    // Empties the filter memory; the settings stay.
    void clearMemory() { memory_[0] = memory_[1] = Memory{}; }
    // True when every input and output both channels remember lies below `floor` in magnitude.
    bool memoryBelow(double floor) const {
        for (const Memory& m : memory_)
            if (!(std::fabs(m.x1) < floor && std::fabs(m.x2) < floor && std::fabs(m.y1) < floor &&
                  std::fabs(m.y2) < floor))
                return false;
        return true;
    }

    void setFrequency(float hz);  // clamped to 10..20000 Hz
    void setQ(float octaves);     // bandwidth in octaves, clamped to 0.7..4
    void setGain(float dB);
    void setType(int type);  // types 3 and above 6 do not exist and are ignored

    // Each call first moves the settings a tenth of the way toward the requested ones.
    void process(const float* in1, const float* in2, float* out1, float* out2, int count);
    // In place of `process` over `count` samples of silence that would leave only dither in the
    // memory: the settings glide and the dither steps as there, the memory stays as it is.
    void skip(int count);
    void processMono(const float* in, float* out, int count);
    // processMono of `filters` filters at once, each in place on its own block: the same samples as
    // one call per filter, with the filters' recursions stepped side by side.
    static void processMonoTogether(Biquad* const* filters, float* const* blocks, int filterCount, int count);

    void computeCoefficients(bool gainChanged, bool frequencyChanged, bool bandwidthChanged);

    int type() const { return type_; }
    float requestedFrequency() const { return requestedFrequency_; }
    float currentFrequency() const { return currentFrequency_; }
    float requestedBandwidth() const { return requestedBandwidth_; }

private:
    // Coefficients and memory in double: a 10 Hz high-pass at 192 kHz and above has its poles
    // closer to 1 than float resolves, and in float it turns unstable.
    struct Memory {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    static constexpr uint32_t kDitherMultiplier = 196314165u;
    static constexpr uint32_t kDitherIncrement = 907633515u;

    void glide();
    float nextDither();
    float filterSample(Memory& m, float x, float dither);

    int type_ = kPeaking;
    float requestedGain_ = 0.0f;
    float requestedBandwidth_ = 0.5f;
    float requestedFrequency_ = 1000.0f;
    float currentGain_ = 0.0f;
    float currentBandwidth_ = 0.5f;
    float currentFrequency_ = 1000.0f;
    Memory memory_[2];
    double b0_ = 0.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    float samplePeriod_ = 1.0f / 44100.0f;
    float maxFrequency_ = 20000.0f;  // below the Nyquist frequency of the rate
    uint32_t ditherState_ = 0;
    double a_ = 1.0, w0_ = 0.0, sinW0_ = 0.0, cosW0_ = 1.0, alpha_ = 0.0;
};

}  // namespace obel
