// Lookup tables that the engine builds once at init and lends to its modules.
#include "engine/SharedTables.h"

#include <cmath>
#include <new>

namespace obel {

bool SharedTables::build() {
    try {
        exponent_.resize(kExponentEntries);
        sine_.resize(kSineEntries + 1);
        tangent_.resize(kTangentEntries);
        power_.resize(kPowerEntries);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }

    const double semitone = std::pow(2.0, 1.0 / 12.0);
    for (int i = 0; i < kExponentEntries; ++i)
        exponent_[i] = static_cast<float>(std::pow(semitone, i - kExponentCentre));

    const double twoPi = 2.0 * M_PI;
    for (int i = 0; i < kSineEntries; ++i) {
        const double x = twoPi * i / kSineEntries;
        sine_[i] = static_cast<float>(std::sin(x) + 0.013867 * std::sin(2 * x) + 0.005203 * std::sin(3 * x) +
                                      0.0015 * std::sin(5 * x));
    }
    sine_[kSineEntries] = sine_[0];

    for (int i = 0; i < kTangentEntries; ++i)
        tangent_[i] = static_cast<float>(std::tan(0.5 * M_PI * i / kTangentEntries));

    for (int i = 0; i < kPowerEntries; ++i)
        power_[i] = static_cast<float>(std::pow(256.0, -3.0 + 6.0 * i / kPowerEntries));
    return true;
}

void SharedTables::release() {
    // swap with empty vectors so the memory really goes
    std::vector<float>().swap(exponent_);
    std::vector<float>().swap(sine_);
    std::vector<float>().swap(tangent_);
    std::vector<float>().swap(power_);
}

}  // namespace obel
