// Cost of one oscillator bank rendering 32 sounding slots with every waveform on.
#include <benchmark/benchmark.h>

#include "engine/OscillatorBank.h"
#include "engine/SharedTables.h"

namespace {

// The bank is set up at 44100 Hz, then switched to the benchmark's argument, 44100 or 96000.
void BM_OscillatorBankAllWaveforms(benchmark::State& state) {
    obel::SharedTables tables;
    tables.build();
    obel::OscillatorBank bank;
    obel::OscillatorBank::Message msg;
    msg.sineTable = tables.sine().data;
    msg.sineTableLength = tables.sine().count;
    msg.exponentTable = tables.exponent().data;
    msg.exponentTableLength = tables.exponent().count;
    bank.init(msg, 44100.0f, 1);
    bank.setSampleRate(static_cast<float>(state.range(0)));

    // Each slot feeds both the mix and the sine output, with saw, square and triangle on and noise
    // at 0.1.
    for (int s = 0; s < obel::kSlotCount; ++s) {
        bank.output(obel::OscillatorBank::kOutputMix, s);
        bank.output(obel::OscillatorBank::kOutputSine, s);
        msg.slot = s;
        msg.sawSwitch = msg.squareSwitch = msg.triangleSwitch = 1;
        bank.message(msg, obel::OscillatorBank::kCodeWaveforms);
        msg.noiseLevel = 0.1f;
        bank.message(msg, obel::OscillatorBank::kCodeNoiseLevel);
    }
    // Sent before every block to keep all slots sounding. Pitch is 55 Hz times 1 + s % 12, times
    // 1.13 per group of 12: slot 13 gives 55 × 2 × 1.13 = 124.3 Hz.
    auto sendSlots = [&] {
        for (int s = 0; s < obel::kSlotCount; ++s) {
            msg.slot = s;
            msg.state = obel::kSlotSounding;
            msg.frequency = 55.0f * static_cast<float>(1 + s % 12) * (1.0f + 0.13f * static_cast<float>(s / 12));
            msg.pulseWidth = 0.3f;
            bank.message(msg, obel::OscillatorBank::kCodeSlot);
        }
    };
    // The untimed blocks come first, so the timed loop measures steady rendering.
    for (int i = 0; i < 100; ++i) {  // past the starts and fades
        sendSlots();
        bank.process();
    }
    for (auto _ : state) {
        sendSlots();
        bank.process();
        benchmark::ClobberMemory();
    }
    const double slotSamples = static_cast<double>(state.iterations()) * obel::kSlotCount * obel::kBlockLength;
    // An inverted rate over the slot-samples reports time per slot-sample.
    state.counters["time_per_slot_sample"] =
        benchmark::Counter(slotSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The bank is freed before the tables it was given are released.
    bank.free();
    tables.release();
}
BENCHMARK(BM_OscillatorBankAllWaveforms)->Arg(44100)->Arg(96000)->Unit(benchmark::kMicrosecond);

}  // namespace
