// Cost of the engine frame on the audio thread: pulls of an idle engine and command dispatch.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/SynthEngine.h"

namespace {

std::unique_ptr<obel::SynthEngine> makeEngine(int channels) {
    auto engine = std::make_unique<obel::SynthEngine>();
    obel::EngineCommand cmd{};
    cmd.sampleRate = 44100.0f;
    cmd.count = channels;
    engine->init(cmd);
    engine->message(cmd, obel::ENG_SAMPLE_RATE);
    return engine;
}

// One host callback of `frames` frames, pulled in as many calls as the 44-frame blocks need.
void BM_PullHostBlock(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    auto engine = makeEngine(channels);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(frames));
    std::vector<float*> outputs;
    for (auto& buffer : buffers) outputs.push_back(buffer.data());
    for (auto _ : state) {
        int delivered = 0;
        while (delivered < frames) {
            int wanted = frames - delivered, more = 0;
            engine->pullReplacing(outputs.data(), delivered, wanted, more);
            delivered += wanted;
        }
        benchmark::DoNotOptimize(outputs[0][frames - 1]);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    engine->free();
}
BENCHMARK(BM_PullHostBlock)->Args({2, 512})->Args({10, 512})->Args({2, 45});

// A burst of per-voice pitch commands as a preset load sends them.
void BM_PitchCommands(benchmark::State& state) {
    auto engine = makeEngine(2);
    obel::EngineCommand cmd{};
    cmd.factor = 1.001f;
    cmd.semitones = 7;
    for (auto _ : state) {
        for (int voice = 0; voice < obel::kEngineVoiceCount; ++voice) {
            cmd.voice = voice;
            engine->message(cmd, obel::ENG_OSC1_SHAPE);
            engine->message(cmd, obel::ENG_LINE2_TRANSPOSE);
            engine->message(cmd, obel::ENG_VOICE_TUNE);
        }
        benchmark::DoNotOptimize(engine->slot(0).line[0].pitchProduct);
    }
    state.SetItemsProcessed(state.iterations() * 3 * obel::kEngineVoiceCount);
    engine->free();
}
BENCHMARK(BM_PitchCommands);

}  // namespace
