// The set-up every per-slot module shares: block, history and voice count from the engine's record,
// or a 44-frame block, 12 history samples and the module's own voice count when initialised alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/EnvelopeModule.h"
#include "engine/LfoModule.h"
#include "engine/ModMatrix.h"
#include "engine/SubOscModule.h"
#include "engine/VcaModule.h"
#include "engine/VoiceMixer.h"
#include "tests/support/engine/TestSignals.h"

namespace obel {
namespace {

using test::TestGate;
using test::TestSignal;

constexpr int kOtherKind = 0;  // no module configures itself from its record on kind 0
constexpr int kProbeBlocks = 3;

// Values copied into each module's Message as voice count, block length and history length.
struct RecordShape {
    int32_t voiceCount;
    int32_t blockLength;
    int32_t historyLength;
};

// One module initialised from a record and driven on one slot.
class ModuleProbe {
public:
    // Common interface, so one table of cases can drive six module types alike.
    virtual ~ModuleProbe() = default;
    // Initialises with the module's configuring kind, or with another kind when `configuring` is false.
    virtual int init(const RecordShape& shape, bool configuring) = 0;
    virtual const SignalRecord* output(int slot) = 0;
    // Sounds `slot` with a steady input for a few blocks; true when its output left zero.
    virtual bool renders(int slot) = 0;
};

// Holds the module's configuring kind and the output number to read; renders is overridden only by
// probes of modules whose processing follows the voice count.
template <class Module>
class Probe : public ModuleProbe {
public:
    Probe(int configuringKind, int outputNumber) : configuringKind_(configuringKind), outputNumber_(outputNumber) {}
    ~Probe() override { module.free(); }

    int init(const RecordShape& shape, bool configuring) override {
        typename Module::Message config;
        config.voiceCount = shape.voiceCount;
        config.blockLength = shape.blockLength;
        config.historyLength = shape.historyLength;
        // Passes either the configuring kind or kOtherKind, at kModuleInitSampleRate in both
        // cases, and returns the module's init result, 0 on success.
        return module.init(config, configuring ? configuringKind_ : kOtherKind, kModuleInitSampleRate);
    }
    const SignalRecord* output(int slot) override { return module.output(outputNumber_, slot); }
    // Only modules whose processing follows the voice count are asked.
    bool renders(int) override {
        // Reached only by a case with a non-zero ownVoiceCount whose probe lacks an override; the
        // lfo and sub-oscillator cases have 0 and are skipped before renders is called.
        ADD_FAILURE() << "this module keeps its voice count without using it";
        return false;
    }

    Module module;

protected:
    // The last block of a slot's output after `kProbeBlocks` blocks.
    template <class Process>
    bool leftZero(const SignalRecord* out, Process process) {
        // Runs kProbeBlocks blocks, then scans only the last one over the output's own
        // blockLength, so it fits any configured block size; true at the first non-zero sample.
        for (int b = 0; b < kProbeBlocks; ++b) process();
        for (int i = 0; i < out->blockLength; ++i)
            if (out->samples[i] != 0.0f) return true;
        return false;
    }

private:
    int configuringKind_;
    int outputNumber_;
};

class EnvelopeProbe : public Probe<EnvelopeModule> {
public:
    // Reads output 0; attack and sustain levels of 1 with the gate on give the slot a non-zero
    // level to show.
    EnvelopeProbe() : Probe(EnvelopeModule::kConfigureFromRecord, 0) {}
    bool renders(int slot) override {
        module.connectGate(EnvelopeModule::kInputGate, &gate_.record, slot);
        EnvelopeModule::Message m;
        m.slot = slot;
        m.attackLevel = 1.0f;
        m.sustainLevel = 1.0f;
        module.message(m, EnvelopeModule::kCodeParameters);
        gate_.on();
        return leftZero(output(slot), [&] {
            module.process();
            gate_.endBlock();
        });
    }

private:
    TestGate gate_;
};

class AmplifierProbe : public Probe<VcaModule> {
public:
    // Reads output 2, fed a constant 1.0 on the audio input of a slot marked sounding.
    AmplifierProbe() : Probe(VcaModule::kConfigureFromRecord, 2) {}
    bool renders(int slot) override {
        audio_.fill(1.0f);
        module.connectAudioInput(VcaModule::kInputAudio, &audio_.record, slot);
        sound(slot);
        // All zeros: no slot is flagged for restart on any block.
        const uint8_t restart[kSlotCount] = {};
        return leftZero(output(slot), [&] { module.process(restart); });
    }

private:
    void sound(int slot) {
        VcaModule::Message m;
        m.slot = slot;
        m.state = kSlotSounding;
        module.message(m, VcaModule::kCodeSlotState);
    }
    TestSignal audio_{SignalRecord::kAudioRate};
};

class MixerProbe : public Probe<VoiceMixer> {
public:
    // Slot marked sounding, with a constant 1.0 audio signal on cell input 0, read from output 0.
    MixerProbe() : Probe(VoiceMixer::kCodeSetVoiceCount, 0) {}
    bool renders(int slot) override {
        audio_.fill(1.0f);
        VoiceMixer::Message m;
        m.slot = slot;
        m.slotState = kSlotSounding;
        module.message(m, VoiceMixer::kCodeSetSlotState);
        module.connectCellInput(0, &audio_.record, slot);
        return leftZero(output(slot), [&] { module.process(); });
    }

private:
    TestSignal audio_{SignalRecord::kAudioRate};
};

class MatrixProbe : public Probe<ModMatrix> {
public:
    MatrixProbe() : Probe(ModMatrix::kCodeSetVoiceCount, 0) {}
    bool renders(int slot) override {
        source_.fill(1.0f);
        ModMatrix::Message m;
        m.voiceSlot = slot;
        m.slotState = kSlotSounding;
        module.message(m, ModMatrix::kCodeSetSlotState);
        // The message is reused: voiceSlot still holds `slot` when kCodeSetAmount is sent, so
        // amount 1 applies to matrix slot 0 of that voice slot.
        m.matrixSlot = 0;
        m.amount = 1.0f;
        module.message(m, ModMatrix::kCodeSetAmount);
        module.connectInput(0, &source_.record, slot);
        return leftZero(output(slot), [&] { module.process(); });
    }

private:
    TestSignal source_{SignalRecord::kControlRate};
};

struct ModuleCase {
    const char* name;
    std::function<std::unique_ptr<ModuleProbe>()> make;
    bool controlRate;   // control-rate outputs keep their last value in the history: H >= 1
    int ownVoiceCount;  // the voice count when initialised alone; 0 where processing ignores it
};

// Built once as a function-local static and returned by reference; each make call creates a fresh
// probe, so no module state carries between tests.
const std::vector<ModuleCase>& modules() {
    // Own voice counts: envelope, amplifier and mixer 1, matrix kSlotCount, lfo and sub-oscillator
    // 0, so their renders is never asked.
    static const std::vector<ModuleCase> cases = {
        {"envelope", [] { return std::make_unique<EnvelopeProbe>(); }, false, 1},
        {"amplifier", [] { return std::make_unique<AmplifierProbe>(); }, false, 1},
        {"mixer", [] { return std::make_unique<MixerProbe>(); }, false, 1},
        {"matrix", [] { return std::make_unique<MatrixProbe>(); }, true, kSlotCount},
        {"lfo",
         [] { return std::make_unique<Probe<LfoModule>>(LfoModule::kCodeSetVoiceCount, LfoModule::kOutputValue); },
         true, 0},
        {"sub-oscillator",
         [] {
             return std::make_unique<Probe<SubOscModule>>(SubOscModule::kCodeSetVoiceCount, SubOscModule::kOutputValue);
         },
         true, 0},
    };
    return cases;
}

// ASSERT_NE returns from this helper only, so a null output skips the dereferencing checks while
// the calling test goes on.
void expectShape(const SignalRecord* out, int blockLength, int historyLength, const std::string& where) {
    ASSERT_NE(out, nullptr) << where;
    EXPECT_NE(out->samples, nullptr) << where;
    EXPECT_EQ(out->blockLength, blockLength) << where;
    EXPECT_EQ(out->historyLength, historyLength) << where;
}

// The default shape, a 22-frame block with 1 history sample, and voice count 3 with a 40-frame
// block and 30 history samples; the first and last slots both take the record's shape whatever the
// voice count.
TEST(ModuleSetUp, TheConfiguringKindTakesBlockAndHistoryFromTheRecord) {
    const RecordShape shapes[] = {{kSlotCount, kBlockLength, test::kTestHistory}, {kSlotCount, 22, 1}, {3, 40, 30}};
    for (const ModuleCase& c : modules()) {
        for (const RecordShape& shape : shapes) {
            const std::string where = std::string(c.name) + " H " + std::to_string(shape.historyLength);
            auto probe = c.make();
            ASSERT_EQ(probe->init(shape, true), 0) << where;
            expectShape(probe->output(0), shape.blockLength, shape.historyLength, where);
            expectShape(probe->output(kSlotCount - 1), shape.blockLength, shape.historyLength, where);
        }
    }
}

// Record {3, 22, 5} is ignored: every module gets kBlockLength frames and 12 history samples.
TEST(ModuleSetUp, AnyOtherKindIgnoresTheRecordFor44FramesAnd12HistorySamples) {
    for (const ModuleCase& c : modules()) {
        auto probe = c.make();
        ASSERT_EQ(probe->init(RecordShape{3, 22, 5}, false), 0) << c.name;
        expectShape(probe->output(0), kBlockLength, 12, c.name);
    }
}

// With history 0, init returns non-zero for matrix, lfo and sub-oscillator; the others accept it
// and report a history of 0.
TEST(ModuleSetUp, OnlyControlRateOutputsRefuseAnEmptyHistory) {
    for (const ModuleCase& c : modules()) {
        auto probe = c.make();
        const int result = probe->init(RecordShape{kSlotCount, kBlockLength, 0}, true);
        if (c.controlRate) {
            EXPECT_NE(result, 0) << c.name;
        } else {
            ASSERT_EQ(result, 0) << c.name;
            expectShape(probe->output(0), kBlockLength, 0, c.name);
        }
    }
}

// Slots at and above the voice count stay silent; a voice count above 32 means all 32 slots.
TEST(ModuleSetUp, TheVoiceCountLimitsTheSlotsThatRender) {
    // Voice count 3 lets slot 2 render but not slot 3; 40 is clamped, so the last slot renders; -2
    // silences even slot 0; initialised alone, the last slot below the module's own count renders.
    struct Case {
        bool configuring;
        int32_t voiceCount;  // in the record
        int slot;
        bool renders;
    };
    for (const ModuleCase& c : modules()) {
        if (c.ownVoiceCount == 0) continue;
        std::vector<Case> cases = {{true, 3, 2, true},
                                   {true, 3, 3, false},
                                   {true, 40, kSlotCount - 1, true},
                                   {true, -2, 0, false},
                                   {false, kSlotCount, c.ownVoiceCount - 1, true}};
        // The slot just past the own count is tested only where it is a valid slot; for the matrix
        // it would equal kSlotCount.
        if (c.ownVoiceCount < kSlotCount) cases.push_back({false, kSlotCount, c.ownVoiceCount, false});
        for (const Case& k : cases) {
            auto probe = c.make();
            // Each case gets a fresh probe, with kBlockLength frames and kTestHistory history
            // samples.
            ASSERT_EQ(probe->init(RecordShape{k.voiceCount, kBlockLength, test::kTestHistory}, k.configuring), 0);
            EXPECT_EQ(probe->renders(k.slot), k.renders)
                << c.name << (k.configuring ? " configured with " : " alone, record ") << k.voiceCount
                << " voices, slot " << k.slot;
        }
    }
}

}  // namespace
}  // namespace obel
