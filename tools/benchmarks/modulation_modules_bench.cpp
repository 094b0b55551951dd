// Cost of one engine block of the voice mixer, modulation matrix, LFO and sub-oscillator, all slots busy.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/EngineConstants.h"
#include "engine/LfoModule.h"
#include "engine/ModMatrix.h"
#include "engine/SharedTables.h"
#include "engine/SubOscModule.h"
#include "engine/VoiceMixer.h"

namespace {

using namespace obel;

// History samples kept in front of each block; the buffer holds kHistory + kBlockLength floats and
// `samples` points just past the history, so indices -kHistory through -1 are readable.
constexpr int kHistory = 9;

struct AudioSource {
    // Every sample, history included, is the constant 0.25f, so each cell and slot reads the same
    // steady input.
    AudioSource() : buffer(kHistory + kBlockLength, 0.25f) {
        record.samples = buffer.data() + kHistory;
        record.historyLength = kHistory;
        record.blockLength = kBlockLength;
    }
    std::vector<float> buffer;
    SignalRecord record;
};

void BM_VoiceMixerSixCellsAllSlots(benchmark::State& state) {
    VoiceMixer mixer;
    VoiceMixer::Message m;
    m.voiceCount = kSlotCount;
    m.blockLength = kBlockLength;
    m.historyLength = kHistory;
    // Sent with the voice-count code before any other message, so the per-slot state exists before
    // cells and slots are set up.
    mixer.init(m, VoiceMixer::kCodeSetVoiceCount, 44100.0f);
    AudioSource in;
    // Only the odd cells 1, 3 and 5 are switched to accumulate; the even cells keep whatever mode
    // init gave them.
    for (int cell = 1; cell < 6; cell += 2) {
        m.cell = cell;
        m.mode = VoiceMixer::kAccumulate;
        mixer.message(m, VoiceMixer::kCodeSetCellMode);
    }
    // Each slot is set sounding and given the same source record on all six cells, with outputs
    // asked for on cells 0, 2 and 4 only, so process works every slot.
    for (int s = 0; s < kSlotCount; ++s) {
        m.slot = s;
        m.slotState = kSlotSounding;
        mixer.message(m, VoiceMixer::kCodeSetSlotState);
        for (int cell = 0; cell < 6; ++cell) {
            mixer.connectCellInput(cell, &in.record, s);
            if (cell % 2 == 0) mixer.output(cell, s);
        }
    }
    // Only process is timed; the set-up above runs once, and free comes after the loop.
    for (auto _ : state) mixer.process();
    mixer.free();
}
BENCHMARK(BM_VoiceMixerSixCellsAllSlots);

void BM_ModMatrixTenAudioSlotsAllVoices(benchmark::State& state) {
    ModMatrix matrix;
    ModMatrix::Message m;
    m.voiceCount = kSlotCount;
    m.blockLength = kBlockLength;
    m.historyLength = kHistory;
    matrix.init(m, ModMatrix::kCodeSetVoiceCount, 44100.0f);
    AudioSource in;
    for (int s = 0; s < kSlotCount; ++s) {
        m.voiceSlot = s;
        m.slotState = kSlotSounding;
        matrix.message(m, ModMatrix::kCodeSetSlotState);
        // All ten matrix inputs of each slot read the one shared record, and an output is asked
        // for on each of the ten.
        for (int k = 0; k < 10; ++k) {
            matrix.connectInput(k, &in.record, s);
            matrix.output(k, s);
        }
    }
    for (auto _ : state) matrix.process();
    matrix.free();
}
BENCHMARK(BM_ModMatrixTenAudioSlotsAllVoices);

void BM_LfoSineAllSlots(benchmark::State& state) {
    SharedTables tables;
    tables.build();
    LfoModule lfo;
    LfoModule::Message m;
    m.voiceCount = kSlotCount;
    m.blockLength = kBlockLength;
    m.historyLength = kHistory;
    // The module gets a pointer and a count into the shared table, not a copy; tables is declared
    // before lfo, so lfo is destroyed first and never outlives the table.
    m.sineTable = tables.sine().data;
    m.sineTableLength = tables.sine().count;
    lfo.init(m, LfoModule::kCodeSetVoiceCount, 44100.0f);
    for (int s = 0; s < kSlotCount; ++s) {
        m.slot = s;
        // Rates rise by one per slot (1, 2, 3, ...); even slots run sine and odd slots square.
        m.rate = 1.0f + s;
        m.waveCode = s % 2 == 0 ? kWaveSine : kWaveSquare;
        lfo.message(m, LfoModule::kCodeSetParams);
        lfo.output(LfoModule::kOutputValue, s);
    }
    for (auto _ : state) lfo.process();
    lfo.free();
}
BENCHMARK(BM_LfoSineAllSlots);

void BM_SubOscSine(benchmark::State& state) {
    SharedTables tables;
    tables.build();
    SubOscModule sub;
    SubOscModule::Message m;
    m.blockLength = kBlockLength;
    m.historyLength = kHistory;
    m.sineTable = tables.sine().data;
    m.sineTableLength = tables.sine().count;
    // voiceCount is left at the Message default, and an output is asked for on slot 0 only.
    sub.init(m, SubOscModule::kCodeSetVoiceCount, 44100.0f);
    m.rate = 5.0f;
    sub.message(m, SubOscModule::kCodeSetParams);
    sub.output(SubOscModule::kOutputValue, 0);
    for (auto _ : state) sub.process();
    sub.free();
}
BENCHMARK(BM_SubOscSine);

}  // namespace
