// Lookup tables that the engine builds once at init and lends to its modules.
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
    static constexpr int kSineEntries = 8192;      // plus one guard entry equal to the first
    static constexpr int kTangentEntries = 8192;
    static constexpr int kPowerEntries = 8192;

    // Builds the four tables; returns false when memory cannot be had.
    bool build();
    void release();

    TableView exponent() const { return view(exponent_, kExponentEntries, 240.0f); }
    // The sine carries a little of harmonics 2, 3 and 5 to colour the oscillators; range 0..2pi.
    TableView sine() const { return view(sine_, kSineEntries, 6.2831855f); }
    TableView tangent() const { return view(tangent_, kTangentEntries, 1.5707964f); }  // tan over 0..pi/2
    TableView power() const { return view(power_, kPowerEntries, 6.0f); }              // 256^y, y in -3..3

private:
    static TableView view(const std::vector<float>& table, int count, float range) {
        return table.empty() ? TableView{} : TableView{table.data(), count, range};
    }

    std::vector<float> exponent_;
    std::vector<float> sine_;
    std::vector<float> tangent_;
    std::vector<float> power_;
};

}  // namespace obel
