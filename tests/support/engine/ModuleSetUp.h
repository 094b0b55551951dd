// Engine modules driven on their own in a test, set up the way the engine sets them up: initialised
// at the engine's init rate of 44.1 kHz, then moved to the rate under test.
#pragma once

#include <gtest/gtest.h>

#include "engine/EngineConstants.h"
#include "engine/SharedTables.h"
#include "tests/support/engine/TestSignals.h"

namespace obel::test {

// The record a per-slot module gets from the engine: every slot, engine blocks, the engine's history.
template <class Module>
typename Module::Message slotModuleRecord() {
    typename Module::Message record;
    record.voiceCount = kSlotCount;
    record.blockLength = kBlockLength;
    record.historyLength = kTestHistory;
    return record;
}

// The record of a per-slot module that reads the engine's shared sine table (LFO, sub-oscillator).
template <class Module>
typename Module::Message slotModuleRecord(const SharedTables& tables) {
    typename Module::Message record = slotModuleRecord<Module>();
    record.sineTable = tables.sine().data;
    record.sineTableLength = tables.sine().count;
    return record;
}

template <class Module>
void startSlotModule(Module& module, const typename Module::Message& record, float sampleRate) {
    EXPECT_EQ(module.init(record, Module::kCodeSetVoiceCount, kModuleInitSampleRate), 0);
    module.setSampleRate(sampleRate);
}

// A master effect that reads the shared sine table (ring modulator, chorus).
template <class Effect>
void startSineEffect(Effect& effect, const SharedTables& tables, float sampleRate) {
    typename Effect::Message config;
    config.sampleRate = kModuleInitSampleRate;
    config.blockLength = kBlockLength;
    config.sine = tables.sine();
    EXPECT_EQ(effect.init(config), 0);
    effect.setSampleRate(sampleRate);
}

}  // namespace obel::test
