// Measurements on rendered audio shared by the effect-module tests: tone levels, pitch, centroids.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace obel::test {

constexpr double kPi = 3.14159265358979323846;

// Amplitude of the component at `hz` in x[begin, end): a Hann-windowed DFT at that one
// frequency, scaled so that a sine of amplitude A reads A.
inline double toneAmplitude(const std::vector<float>& x, double hz, double rate, size_t begin = 0,
                            size_t end = 0) {
    if (end == 0) end = x.size();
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

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

inline double rms(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = x.size();
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(end - begin));
}

// Frequency from the rising crossings of the segment's own mean, interpolated between samples.
inline double crossingFrequency(const std::vector<float>& x, double rate, size_t begin, size_t end) {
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

// Centre of x[begin, end) weighted by x^2, in samples from the start of x.
inline double energyCentroid(const std::vector<float>& x, size_t begin, size_t end) {
    double weighted = 0.0, total = 0.0;
    for (size_t i = begin; i < end; ++i) {
        weighted += double(i) * x[i] * x[i];
        total += double(x[i]) * x[i];
    }
    return total > 0.0 ? weighted / total : -1.0;
}

inline double sum(const std::vector<float>& x, size_t begin, size_t end) {
    double s = 0.0;
    for (size_t i = begin; i < end; ++i) s += x[i];
    return s;
}

inline float maxAbs(const std::vector<float>& x, size_t begin = 0, size_t end = 0) {
    if (end == 0) end = x.size();
    float m = 0.0f;
    for (size_t i = begin; i < end; ++i) m = std::fmax(m, std::fabs(x[i]));
    return m;
}

inline bool allFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace obel::test
