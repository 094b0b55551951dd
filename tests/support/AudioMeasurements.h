// Measurements on rendered audio and control series, shared by every test folder: levels, pitch
// from crossings, tones at one frequency, spectra and event timing.
//
// Every measurement of samples fails the running test on a NaN or infinite sample and answers NaN,
// so that no level, silence or pitch check can pass on broken audio.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/EngineConstants.h"

namespace obel::test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

// The one silence floor of every level in dB: a ratio at or below 1e-15 (true silence included)
// reads -300 dB, far below any level a test asks for and below the engine's idle dither (about
// 1e-20), so silent and idle outputs read the same. A NaN or negative ratio reads NaN and fails
// whatever check it meets.
constexpr double kSilenceFloorRatio = 1e-15;
constexpr double kSilenceFloorDb = -300.0;

// An amplitude ratio in dB, floored at kSilenceFloorDb.
inline double toDb(double ratio) {
    if (!(ratio >= 0.0)) return kNotMeasured;
    return 20.0 * std::log10(std::max(ratio, kSilenceFloorRatio));
}

// True when x[begin, end) holds only finite samples; otherwise the running test fails here.
inline bool finiteSamples(const float* x, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
        if (!std::isfinite(x[i])) {
            ADD_FAILURE() << "non-finite sample " << x[i] << " at frame " << i;
            return false;
        }
    return true;
}
inline bool finiteSamples(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
    if (end == 0 || end > x.size()) end = x.size();
    return finiteSamples(x.data(), std::min(begin, end), end);
}

// RMS of x[begin, end); an `end` of 0 means the end of x.
inline double rms(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = x.size();
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// RMS level of `count` samples in dB; silence reads kSilenceFloorDb.
inline double rmsDb(const float* samples, int count) {
    if (!finiteSamples(samples, 0, static_cast<size_t>(count))) return kNotMeasured;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return toDb(std::sqrt(sum / count));
}

// RMS level of x[begin, end) in dB; silence reads kSilenceFloorDb.
inline double rmsDb(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = x.size();
    return rmsDb(x.data() + begin, static_cast<int>(end - begin));
}

inline double sum(const std::vector<float>& x, size_t begin, size_t end) {
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    double s = 0.0;
    for (size_t i = begin; i < end; ++i) s += x[i];
    return s;
}

// Largest magnitude in x[begin, end); an `end` of 0 means the end of x.
inline float maxAbs(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
    if (end == 0 || end > x.size()) end = x.size();
    if (!finiteSamples(x, begin, end)) return std::numeric_limits<float>::quiet_NaN();
    float m = 0.0f;
    for (size_t i = begin; i < end; ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

// The same from `from` up to `to` (clipped to the end of the samples).
inline float peakLevel(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    const size_t end = std::min(to, samples.size());
    if (from >= end) return 0.0f;
    return maxAbs(samples, from, end);
}

// Where two renders of the same thing differ most: the largest |a - b| and its frame.
struct RenderDifference {
    double largest;
    size_t frame;
};

// Renders of different lengths, or a non-finite sample in either, fail the running test and
// answer a NaN difference.
inline RenderDifference largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) {
        ADD_FAILURE() << "renders of " << a.size() << " and " << b.size() << " frames";
        return {kNotMeasured, 0};
    }
    if (!finiteSamples(a) || !finiteSamples(b)) return {kNotMeasured, 0};
    RenderDifference worst{0.0, 0};
    for (size_t i = 0; i < a.size(); ++i) {
        const double difference = std::fabs(static_cast<double>(a[i]) - b[i]);
        if (difference > worst.largest) worst = {difference, i};
    }
    return worst;
}

// A check, not a measurement: answers whether every sample is finite without failing the test.
inline bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

// Centre of x[begin, end) weighted by x^2, in samples from the start of x.
inline double energyCentroid(const std::vector<float>& x, size_t begin, size_t end) {
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    double weighted = 0.0, total = 0.0;
    for (size_t i = begin; i < end; ++i) {
        weighted += double(i) * x[i] * x[i];
        total += double(x[i]) * x[i];
    }
    return total > 0.0 ? weighted / total : -1.0;
}

inline std::vector<float> sine(double frequencyHz, double sampleRate, size_t count, double amplitude = 1.0) {
    std::vector<float> x(count);
    for (size_t n = 0; n < count; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequencyHz * n / sampleRate));
    return x;
}

// --- Pitch from crossings ---

// Frequency from the rising zero crossings between begin and end, interpolated between samples.
inline double zeroCrossingHz(const std::vector<float>& x, size_t begin, size_t end, double sampleRate) {
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = (i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

// Frequency from the rising crossings of the segment's own mean, interpolated between samples;
// an `end` of 0 means the end of x.
inline double crossingFrequency(const std::vector<float>& x, double rate, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = x.size();
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    double mean = 0.0;
    for (size_t i = begin; i < end; ++i) mean += x[i];
    mean /= double(end - begin);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0.0 && b >= 0.0) {
            const double at = double(i - 1) + a / (a - b);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * rate / (last - first);
}

// Frequency of a steady periodic signal from its rising zero crossings (interpolated) after `from`;
// a hysteresis of a quarter of the peak keeps small ripples from counting as crossings.
inline double steadyFrequency(const std::vector<float>& x, size_t from, double rate) {
    if (!finiteSamples(x, from)) return kNotMeasured;
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    const float rearm = -0.25f * peak;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    bool armed = false;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (x[i] < rearm) armed = true;
        if (armed && x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++crossings;
            armed = false;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / (last - first);
}

// Mean frequency of the component near `hz` in x[begin, end): the signal passes a band-pass
// around hz (two resonators, Q 2) and its cycles are counted. Unlike a spectral peak it reads the
// centre of a vibrato, not its strongest side band. The filters settle before `begin`, so the
// samples before it should belong to the same note.
inline double meanFrequencyNear(const std::vector<float>& x, double hz, double rate, size_t begin, size_t end) {
    if (end == 0) end = x.size();
    if (!finiteSamples(x, 0, end)) return kNotMeasured;
    const double w = 2.0 * kPi * hz / rate, alpha = std::sin(w) / (2.0 * 2.0), a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;
    std::vector<float> y(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(end));
    for (int pass = 0; pass < 2; ++pass) {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (float& v : y) {
            const double out = b0 * v - b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = out;
            v = static_cast<float>(out);
        }
    }
    return crossingFrequency(y, rate, begin, end);
}

// --- Tones at one frequency ---

// Complex response of a signal at one frequency (a single DFT bin at any frequency).
inline std::complex<double> toneAt(const std::vector<float>& x, double frequencyHz, double sampleRate) {
    if (!finiteSamples(x)) return {kNotMeasured, kNotMeasured};
    std::complex<double> sum = 0.0;
    const double w = 2.0 * M_PI * frequencyHz / sampleRate;
    for (size_t n = 0; n < x.size(); ++n) sum += static_cast<double>(x[n]) * std::polar(1.0, -w * n);
    return sum;
}

// Magnitude in dB of an impulse response at one frequency, relative to the impulse height.
inline double responseDb(const std::vector<float>& impulseResponse, double impulse, double frequencyHz,
                         double sampleRate) {
    return toDb(std::abs(toneAt(impulseResponse, frequencyHz, sampleRate)) / impulse);
}

// Amplitude of the component at `hz` in x[begin, end): a Hann-windowed DFT at that one
// frequency, scaled so that a sine of amplitude A reads A.
inline double toneAmplitude(const std::vector<float>& x, double hz, double rate, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = x.size();
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    const size_t n = end - begin;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1));
        const double phase = 2.0 * kPi * hz * i / rate;
        re += w * x[begin + i] * std::cos(phase);
        im -= w * x[begin + i] * std::sin(phase);
        windowSum += w;
    }
    return 2.0 * std::hypot(re, im) / windowSum;
}

// The frequency of the strongest component within hz +- spread, searched in steps of `step`.
inline double strongestNear(const std::vector<float>& x, double hz, double spread, double step, double rate,
                            size_t begin = 0, size_t end = 0) {
    if (!finiteSamples(x, begin, end)) return kNotMeasured;
    double best = hz, bestAmplitude = -1.0;
    for (double f = hz - spread; f <= hz + spread; f += step) {
        const double a = toneAmplitude(x, f, rate, begin, end);
        if (a > bestAmplitude) {
            bestAmplitude = a;
            best = f;
        }
    }
    return best;
}

// --- Spectra ---

// Magnitude spectrum (linear) of a Blackman-Harris windowed block; size must be a power of two.
inline std::vector<double> magnitudeSpectrum(const std::vector<float>& x) {
    const size_t n = x.size();
    if (!finiteSamples(x)) return std::vector<double>(n / 2, kNotMeasured);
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

// --- Timing of control series (one value per block) ---

// Times (in sample units of `series`, fractional by linear interpolation) at which the series
// passes `level` upward.
inline std::vector<double> upwardCrossings(const std::vector<float>& series, float level) {
    std::vector<double> times;
    for (std::size_t i = 1; i < series.size(); ++i) {
        const float a = series[i - 1] - level;
        const float b = series[i] - level;
        if (a < 0.0f && b >= 0.0f) times.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    return times;
}

// Indices at which the series jumps by more than `jump` in the given direction (+1 up, -1 down).
inline std::vector<double> jumps(const std::vector<float>& series, float jump, int direction) {
    std::vector<double> times;
    for (std::size_t i = 1; i < series.size(); ++i)
        if ((series[i] - series[i - 1]) * static_cast<float>(direction) > jump) times.push_back(static_cast<double>(i));
    return times;
}

// Mean spacing of event times, or 0 when fewer than two events.
inline double meanSpacing(const std::vector<double>& times) {
    if (times.size() < 2) return 0.0;
    return (times.back() - times.front()) / static_cast<double>(times.size() - 1);
}

inline double blocksToSeconds(double blocks, float sampleRate) { return blocks * kBlockLength / sampleRate; }

}  // namespace obel::test
