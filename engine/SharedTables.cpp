// Lookup tables that the engine lends to its modules: one read-only set per process.
#include "engine/SharedTables.h"

#include <cmath>
#include <new>

namespace obel {

// The tables live in a function-local static array rather than in own_, so release() has nothing
// to free for this set, and callers only ever get a const reference to it.
const SharedTables& SharedTables::forProcess() {
    static float storage[kAllEntries];
    static SharedTables tables;
    static const bool filled = (tables.fill(storage), true);  // once, whichever thread comes first
    (void)filled;
    return tables;
}

// When resize throws, release() nulls all four pointers, so every TableView then reports a count
// and range of 0.
bool SharedTables::build() {
    try {
        own_.resize(kAllEntries);
    } catch (const std::bad_alloc&) {
        release();
        return false;
    }
    fill(own_.data());
    return true;
}

void SharedTables::release() {
    // swap with an empty vector so the memory really goes
    std::vector<float>().swap(own_);
    exponent_ = sine_ = tangent_ = power_ = nullptr;
}

void SharedTables::fill(float* all) {
    float* exponent = all;
    float* sine = exponent + kExponentEntries;
    // The sine takes kSineEntries + 1 floats because of its guard entry, so the tangent starts one
    // float later than the sine's count alone would give.
    float* tangent = sine + kSineEntries + 1;
    float* power = tangent + kTangentEntries;

    const double semitone = std::pow(2.0, 1.0 / 12.0);
    for (int i = 0; i < kExponentEntries; ++i)
        exponent[i] = static_cast<float>(std::pow(semitone, i - kExponentCentre));

    const double twoPi = 2.0 * M_PI;
    for (int i = 0; i < kSineEntries; ++i) {
        const double x = twoPi * i / kSineEntries;
        sine[i] = static_cast<float>(std::sin(x) + 0.013867 * std::sin(2 * x) + 0.005203 * std::sin(3 * x) +
                                     0.0015 * std::sin(5 * x));
    }
    // The guard entry repeats entry 0, so a read of entry i + 1 from the last index stays in
    // bounds and continues the cycle.
    sine[kSineEntries] = sine[0];

    for (int i = 0; i < kTangentEntries; ++i)
        tangent[i] = static_cast<float>(std::tan(0.5 * M_PI * i / kTangentEntries));

    for (int i = 0; i < kPowerEntries; ++i)
        power[i] = static_cast<float>(std::pow(256.0, -3.0 + 6.0 * i / kPowerEntries));

    // The views are set only after every table is filled.
    exponent_ = exponent;
    sine_ = sine;
    tangent_ = tangent;
    power_ = power;
}

}  // namespace obel
