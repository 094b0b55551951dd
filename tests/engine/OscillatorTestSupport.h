// Measuring helpers for oscillator tests: a standalone bank rig, zero-crossing pitch and a windowed spectrum.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "engine/OscillatorBank.h"
#include "engine/SharedTables.h"

namespace obel::test {

// One bank initialised as the engine does it (44.1 kHz, then the host rate), fed by the
// engine's shared tables. Slots played with `play` get code 3 again before every block.
class BankRig {
public:
    explicit BankRig(float sampleRate, int line = 1) : rate(sampleRate) {
        tables.build();
        const TableView sine = tables.sine();
        const TableView exponent = tables.exponent();
        msg.sineTable = sine.data;
        msg.sineTableLength = sine.count;
        msg.exponentTable = exponent.data;
        msg.exponentTableLength = exponent.count;
        ok = bank.init(msg, 44100.0f, line) == 0;
        bank.setSampleRate(sampleRate);
    }
    ~BankRig() { bank.free(); }
    BankRig(const BankRig&) = delete;
    BankRig& operator=(const BankRig&) = delete;

    // Waveform switches; sent before the slot sounds they take effect at once.
    void waveforms(int slot, int saw, int square, int triangle) {
        msg.slot = slot;
        msg.sawSwitch = saw;
        msg.squareSwitch = square;
        msg.triangleSwitch = triangle;
        bank.message(msg, OscillatorBank::kCodeWaveforms);
    }
    void noise(int slot, float level) {
        msg.slot = slot;
        msg.noiseLevel = level;
        bank.message(msg, OscillatorBank::kCodeNoiseLevel);
    }
    void play(int slot, float hz, float width = 0.5f, int syncMode = OscillatorBank::kSyncOff) {
        Note& n = notes[slot];
        n = {true, hz, width, syncMode};
        send(slot);
    }
    void stop(int slot) {
        notes[slot].on = false;
        msg.slot = slot;
        msg.state = kSlotEnded;
        bank.message(msg, OscillatorBank::kCodeSlot);
    }
    void resend() {
        for (int s = 0; s < kSlotCount; ++s)
            if (notes[s].on) send(s);
    }
    void block() {
        resend();
        bank.process();
    }
    // Renders whole blocks and collects `count` samples of a float output.
    std::vector<float> render(const SignalRecord* out, int count) {
        std::vector<float> samples;
        samples.reserve(count + kBlockLength);
        while (static_cast<int>(samples.size()) < count) {
            block();
            samples.insert(samples.end(), out->samples, out->samples + kBlockLength);
        }
        samples.resize(count);
        return samples;
    }
    void skip(int count) {
        for (int i = 0; i < count; i += kBlockLength) block();
    }

    float rate;
    SharedTables tables;
    OscillatorBank bank;
    OscillatorBank::Message msg;
    bool ok = false;

private:
    struct Note {
        bool on = false;
        float hz = 0.0f;
        float width = 0.5f;
        int syncMode = 0;
    };
    void send(int slot) {
        msg.slot = slot;
        msg.state = kSlotSounding;
        msg.frequency = notes[slot].hz;
        msg.pulseWidth = notes[slot].width;
        msg.syncMode = notes[slot].syncMode;
        bank.message(msg, OscillatorBank::kCodeSlot);
    }
    Note notes[kSlotCount];
};

// Frequency from the upward zero crossings of the signal minus its mean, with sub-sample
// interpolation of the first and last crossing.
inline double crossingFrequency(const std::vector<float>& x, double sampleRate) {
    double mean = 0.0;
    for (float v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0.0 && b >= 0.0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (crossings == 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

// Magnitude spectrum (linear) of a Blackman-Harris windowed block; size must be a power of two.
inline std::vector<double> magnitudeSpectrum(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> a(n);
    const double pi = 3.141592653589793;
    for (size_t i = 0; i < n; ++i) {
        const double p = 2.0 * pi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
        a[i] = x[i] * w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    std::vector<double> mag(n / 2);
    for (size_t i = 0; i < n / 2; ++i) mag[i] = std::abs(a[i]);
    return mag;
}

// Largest magnitude within +-halfWidthHz of a frequency.
inline double peakNear(const std::vector<double>& mag, double hz, double halfWidthHz, double sampleRate) {
    const double binHz = sampleRate / (2.0 * static_cast<double>(mag.size()));
    const int lo = std::max(0, static_cast<int>((hz - halfWidthHz) / binHz));
    const int hi = std::min(static_cast<int>(mag.size()) - 1, static_cast<int>((hz + halfWidthHz) / binHz) + 1);
    double peak = 0.0;
    for (int i = lo; i <= hi; ++i) peak = std::max(peak, mag[i]);
    return peak;
}

// Share of the signal's energy (above 20 Hz) that lies on the harmonics of f0: near 1 for a
// signal with period 1/f0.
inline double harmonicEnergyShare(const std::vector<float>& x, double f0, double sampleRate) {
    const std::vector<double> mag = magnitudeSpectrum(x);
    const double binHz = sampleRate / static_cast<double>(x.size());
    double onHarmonics = 0.0, total = 0.0;
    for (size_t i = static_cast<size_t>(20.0 / binHz); i < mag.size(); ++i) {
        const double hz = static_cast<double>(i) * binHz;
        const double power = mag[i] * mag[i];
        total += power;
        if (std::fabs(hz - std::round(hz / f0) * f0) < 8.0) onHarmonics += power;
    }
    return onHarmonics / total;
}

inline double dB(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace obel::test
