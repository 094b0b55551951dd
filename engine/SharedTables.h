// Lookup tables that the engine lends to its modules: one read-only set per process.
#pragma once

#include <vector>

namespace obel {

// A table lent to a module: its entries, their count and the argument range they span.
struct TableView {
    const float* data = nullptr;
    int count = 0;
    float range = 0.0f;
};

class SharedTables {
public:
    static constexpr int kExponentEntries = 241;  // 2^((i - 120) / 12), centre index 120
    static constexpr int kExponentCentre = 120;
    static constexpr int kSineEntries = 8192;  // plus one guard entry equal to the first
    static constexpr int kTangentEntries = 8192;
    static constexpr int kPowerEntries = 8192;

    // The set every engine of the process shares: built on first use (any thread, once), never
    // written afterwards. It lives in static storage: nothing frees it while an audio thread may
    // still read it, and it goes with the plug-in file when the host unloads it.
    static const SharedTables& forProcess();

    SharedTables() = default;
    // The views point into the owner's storage: a copy would point into another's.
    SharedTables(const SharedTables&) = delete;
    SharedTables& operator=(const SharedTables&) = delete;

    // Builds an own copy of the four tables (for a module used without an engine); false when
    // memory cannot be had.
    bool build();
    void release();

    TableView exponent() const { return {exponent_, exponent_ ? kExponentEntries : 0, exponent_ ? 240.0f : 0.0f}; }
    // The sine carries a little of harmonics 2, 3 and 5 to colour the oscillators; range 0..2pi.
    TableView sine() const { return {sine_, sine_ ? kSineEntries : 0, sine_ ? 6.2831855f : 0.0f}; }
    // tan over 0..pi/2
    TableView tangent() const { return {tangent_, tangent_ ? kTangentEntries : 0, tangent_ ? 1.5707964f : 0.0f}; }
    // 256^y, y in -3..3
    TableView power() const { return {power_, power_ ? kPowerEntries : 0, power_ ? 6.0f : 0.0f}; }

private:
    static constexpr int kAllEntries = kExponentEntries + kSineEntries + 1 + kTangentEntries + kPowerEntries;

    // Fills the four tables laid out one after the other in `all` (kAllEntries floats).
    void fill(float* all);

    const float* exponent_ = nullptr;
    const float* sine_ = nullptr;
    const float* tangent_ = nullptr;
    const float* power_ = nullptr;
    std::vector<float> own_;  // the storage of an own copy
};

}  // namespace obel
