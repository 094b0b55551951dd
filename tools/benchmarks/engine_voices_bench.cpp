// Offline render of whole engine scenarios; the counter realtime_factor is audio seconds per CPU second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/SynthEngine.h"

namespace {

using obel::EngineCommand;
using obel::SynthEngine;

constexpr float kRate = 44100.0f;
constexpr int kFramesPerIteration = 4410;  // 0.1 s of audio
constexpr int kHostBlock = 512;

struct Scenario {
    int copies = 1;
    bool allWaves = false;
    bool fourFilters = false;  // else the two low-pass filters
    bool effects = false;      // ring, chorus and delay on; every voice on a ring bus, half of them also on the effects bus
    int notes = 8;             // 0 = idle
};

void send(SynthEngine& engine, EngineCommand& cmd, obel::EngineCommandCode code) { engine.message(cmd, code); }

std::unique_ptr<SynthEngine> makeScenario(const Scenario& scenario) {
    auto engine = std::make_unique<SynthEngine>();
    EngineCommand cmd{};
    cmd.sampleRate = kRate;
    cmd.count = 2;
    engine->init(cmd);
    send(*engine, cmd, obel::ENG_SAMPLE_RATE);
    cmd.count = scenario.copies;
    send(*engine, cmd, obel::ENG_VOICE_COPIES);
    cmd.zone = 0;
    cmd.zoneChannel = 16;
    cmd.lowKey = 0;
    cmd.highKey = 127;
    cmd.assignMode = 1;
    cmd.flag = 0;
    send(*engine, cmd, obel::ENG_ZONE);
    cmd.factor = 1.0f;
    send(*engine, cmd, obel::ENG_MASTER_TUNE);
    cmd.value = 0.5f;
    send(*engine, cmd, obel::ENG_MASTER_LEVEL);

    for (int voice = 0; voice < obel::kEngineVoiceCount; ++voice) {
        cmd = EngineCommand{};
        cmd.voice = voice;
        send(*engine, cmd, obel::ENG_VOICE_ZONE);
        cmd.width = 0.4f;
        cmd.value = scenario.allWaves ? 0.2f : 0.0f;  // noise
        send(*engine, cmd, obel::ENG_OSC1_SHAPE);
        send(*engine, cmd, obel::ENG_OSC2_SHAPE);
        cmd.factor = 1.0f;
        send(*engine, cmd, obel::ENG_OSC1_DETUNE);
        cmd.factor = 1.003f;
        send(*engine, cmd, obel::ENG_OSC2_DETUNE);
        cmd.factor = 1.0f;
        send(*engine, cmd, obel::ENG_LINE1_TRANSPOSE);
        send(*engine, cmd, obel::ENG_LINE2_TRANSPOSE);
        cmd.factor = 0.3f;
        send(*engine, cmd, obel::ENG_VOICE_TUNE);
        cmd.sawOn = 1;
        cmd.squareOn = 1;
        cmd.triangleOn = scenario.allWaves ? 1 : 0;
        send(*engine, cmd, obel::ENG_OSC1_WAVE);
        send(*engine, cmd, obel::ENG_OSC2_WAVE);
        cmd.amount1 = 0.3f;
        send(*engine, cmd, obel::ENG_OSC1_PWM);
        cmd.resonance = 2.0f;
        cmd.cutoff = 200.0f;
        send(*engine, cmd, obel::ENG_HP1_CUTOFF_RES);
        send(*engine, cmd, obel::ENG_HP2_CUTOFF_RES);
        cmd.cutoff = 2500.0f;
        send(*engine, cmd, obel::ENG_LP1_CUTOFF_RES);
        send(*engine, cmd, obel::ENG_LP2_CUTOFF_RES);
        cmd.switchOn = 1;  // four-pole filters
        send(*engine, cmd, obel::ENG_FILTER1_TYPE);
        send(*engine, cmd, obel::ENG_FILTER2_TYPE);
        cmd.value = 1.0f;
        send(*engine, cmd, obel::ENG_VCA1_LEVEL);
        send(*engine, cmd, obel::ENG_VCA2_LEVEL);
        for (int envelope = 0; envelope < 4; ++envelope) {
            cmd.selector = envelope;
            cmd.attack = 10.0f;
            cmd.decay = 300.0f;
            cmd.release = 200.0f;
            cmd.initialLevel = 0.0f;
            cmd.attackLevel = 1.0f;
            cmd.sustainLevel = 0.7f;
            send(*engine, cmd, obel::ENG_EG_PARAMS);
        }
        cmd.selector = 0;
        cmd.rate = 5.0f;
        cmd.mode = 0;
        send(*engine, cmd, obel::ENG_LFO_PARAMS);
        cmd.value = 0.5f;
        send(*engine, cmd, obel::ENG_VOICE_LEVEL);
        send(*engine, cmd, obel::ENG_LINE_MIX);
        cmd.pan = 0.3f + 0.05f * voice;
        send(*engine, cmd, obel::ENG_VOICE_PAN);
        // both ring buses carry signal, so that both ring modulators run: even voices on the
        // ring-and-effects bus, odd ones on the ring-only bus
        cmd.flag = scenario.effects ? 1 : 0;
        send(*engine, cmd, obel::ENG_VOICE_RING);
        cmd.flag = scenario.effects && voice % 2 == 0 ? 1 : 0;
        send(*engine, cmd, obel::ENG_VOICE_EFFECTS);

        // insert the filters between oscillators and amplifiers: sources 0/3 oscillators, 6-9 the
        // filters' outputs; destinations 22/30/38/46 the filters' audio inputs, 57/64 the amplifiers'
        engine->disconnect(57, -1, voice);
        engine->disconnect(64, -1, voice);
        if (scenario.fourFilters) {
            engine->connect(0, 22, voice);
            engine->connect(6, 38, voice);
            engine->connect(3, 30, voice);
            engine->connect(7, 46, voice);
        } else {
            engine->connect(0, 38, voice);
            engine->connect(3, 46, voice);
        }
        engine->connect(8, 57, voice);
        engine->connect(9, 64, voice);
        engine->connect(29, 2, voice);  // LFO 1 on the line-I pitch
    }

    cmd = EngineCommand{};
    cmd.switchOn = scenario.effects ? 1 : 0;
    cmd.rate = 300.0f;
    cmd.amount1 = 0.5f;
    cmd.attack = 5.0f;
    cmd.decay = 200.0f;
    cmd.attackLevel = 0.5f;
    send(*engine, cmd, obel::ENG_RINGMOD_PARAMS);
    cmd.mode = 1;
    cmd.rate = 8.0f;
    cmd.amount1 = 0.6f;
    send(*engine, cmd, obel::ENG_CHORUS);
    cmd.time = 350.0f;
    cmd.value = 0.4f;
    cmd.amount1 = 0.3f;
    send(*engine, cmd, obel::ENG_DELAY);

    for (int n = 0; n < scenario.notes; ++n) {
        cmd.flag = obel::kNoteOnKind;
        cmd.key = 40 + 3 * n;
        cmd.velocity = 100;
        cmd.channel = 0;
        send(*engine, cmd, obel::ENG_NOTE_EVENT);
    }
    return engine;
}

void renderScenario(benchmark::State& state, const Scenario& scenario) {
    auto engine = makeScenario(scenario);
    std::vector<float> left(kHostBlock), right(kHostBlock);
    float* outputs[2] = {left.data(), right.data()};
    auto render = [&](int frames) {
        while (frames > 0) {
            int delivered = 0;
            while (delivered < std::min(frames, kHostBlock)) {
                int wanted = std::min(frames, kHostBlock) - delivered, more = 0;
                engine->pullReplacing(outputs, delivered, wanted, more);
                delivered += wanted;
            }
            frames -= delivered;
        }
    };
    render(kFramesPerIteration);  // notes past their attack
    for (auto _ : state) {
        render(kFramesPerIteration);
        benchmark::DoNotOptimize(left[0]);
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kFramesPerIteration / kRate;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    engine->free();
}

// (a) worst case: 32 slots sounding, every waveform, four filters, ring modulator, chorus and delay
void BM_WorstCase(benchmark::State& state) {
    Scenario s;
    s.copies = 4;
    s.allWaves = true;
    s.fourFilters = true;
    s.effects = true;
    s.notes = 32;
    renderScenario(state, s);
}
BENCHMARK(BM_WorstCase)->Unit(benchmark::kMillisecond);

// (b) typical: 8 voices of one copy through two filters
void BM_Typical(benchmark::State& state) {
    Scenario s;
    s.notes = 8;
    renderScenario(state, s);
}
BENCHMARK(BM_Typical)->Unit(benchmark::kMillisecond);

// (c) idle: nothing sounds
void BM_Idle(benchmark::State& state) {
    Scenario s;
    s.notes = 0;
    renderScenario(state, s);
}
BENCHMARK(BM_Idle)->Unit(benchmark::kMillisecond);

}  // namespace
