// Cost of one engine block of each effects-bus module: ring modulator, chorus, delay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/ChorusEffect.h"
#include "engine/DelayEffect.h"
#include "engine/EngineConstants.h"
#include "engine/RingModulator.h"
#include "engine/SharedTables.h"

namespace {

// A sine of amplitude 0.5 that advances 0.05 radians per sample, so one period lasts about 126
// samples and every value stays within ±0.5.
std::vector<float> testTone(int samples) {
    std::vector<float> x(samples);
    for (int i = 0; i < samples; ++i) x[i] = 0.5f * std::sin(0.05f * i);
    return x;
}

void RingModulatorBlock(benchmark::State& state) {
    obel::SharedTables tables;
    tables.build();
    obel::RingModulator ring;
    obel::RingModulator::Message m;
    m.blockLength = obel::kBlockLength;
    m.sine = tables.sine();
    // init takes only the block length and the shared sine table; the sound settings set
    // afterwards reach the modulator through the kParameters message.
    ring.init(m);
    m.speed = 600.0f;
    m.mix = 1.0f;
    m.attack = 5.0f;
    m.decay = 200.0f;
    m.sweepDepth = 0.5f;
    ring.message(m, obel::RingModulator::kParameters);
    // The gate goes on after the parameters, so the envelope starts with the attack and decay
    // already set.
    ring.message(m, obel::RingModulator::kGateOn);
    std::vector<float> left = testTone(2 * obel::kBlockLength), right = left;
    for (auto _ : state) {
        // Processing happens in place: each block's output becomes the next block's input. Only
        // the first kBlockLength samples of each buffer are touched.
        ring.process(left.data(), right.data(), left.data(), right.data(), obel::kBlockLength);
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(RingModulatorBlock);

void ChorusBlock(benchmark::State& state) {
    obel::SharedTables tables;
    tables.build();
    obel::ChorusEffect chorus;
    obel::ChorusEffect::Message m;
    m.blockLength = obel::kBlockLength;
    m.sine = tables.sine();
    chorus.init(m);
    m.mode = 1;
    m.rate = 5.0f;
    m.depth = 0.7f;
    chorus.message(m, obel::ChorusEffect::kParameters);
    const std::vector<float> tone = testTone(obel::kBlockLength);
    std::vector<float> left(obel::kBlockLength), right(obel::kBlockLength);
    for (auto _ : state) {
        // The same unchanged tone goes to both inputs on every iteration, while the outputs go to
        // separate buffers.
        chorus.process(tone.data(), tone.data(), left.data(), right.data(), obel::kBlockLength);
        benchmark::DoNotOptimize(left.data());
    }
    chorus.free();
}
BENCHMARK(ChorusBlock);

// Argument 0: a steady time; 1: the time changes every block (the crossfading loop).
void DelayBlock(benchmark::State& state) {
    obel::DelayEffect delay;
    delay.init(obel::kModuleInitSampleRate);
    obel::DelayEffect::Message m;
    m.time = 350.0f;
    m.feedback = 0.6f;
    m.wet = 0.5f;
    delay.message(m, obel::DelayEffect::kParameters);
    const std::vector<float> tone = testTone(obel::kBlockLength);
    std::vector<float> left(obel::kBlockLength), right(obel::kBlockLength);
    // Comes from Arg(0) or Arg(1) in the registration below.
    const bool changing = state.range(0) != 0;
    for (auto _ : state) {
        if (changing) {
            // Alternates 350 → 360 → 350. Every timed block therefore sees a new time, and the
            // message's own cost falls inside the timing.
            m.time = m.time == 350.0f ? 360.0f : 350.0f;
            delay.message(m, obel::DelayEffect::kParameters);
        }
        delay.process(tone.data(), tone.data(), left.data(), right.data(), obel::kBlockLength);
        benchmark::DoNotOptimize(left.data());
    }
    delay.free();
}
BENCHMARK(DelayBlock)->Arg(0)->Arg(1);

}  // namespace
