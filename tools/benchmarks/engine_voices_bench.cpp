// Offline render of whole engine scenarios; the counter realtime_factor is audio seconds per CPU second.
// The last scenarios play through built plug-in files as a VST2 host does, 128 frames per callback,
// and also give the 99th percentile of the callback time as a share of its 128-frame budget and the
// number of callbacks that took longer than their budget.
// Compare scenarios with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/SynthEngine.h"
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"
#include "tools/vsthost/PluginHost.h"

namespace {

using obel::EngineCommand;
using obel::SynthEngine;
using obel::vsthost::MidiEvent;
using obel::vsthost::PluginHost;

constexpr float kRate = 44100.0f;
constexpr int kFramesPerIteration = 4410;  // 0.1 s of audio
constexpr int kHostBlock = 512;

struct Scenario {
    int copies = 1;
    bool allWaves = false;
    bool fourFilters = false;  // else the two low-pass filters
    bool effects = false;  // ring, chorus and delay on; every voice on a ring bus, half of them also on the effects bus
    int notes = 8;         // 0 = idle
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

// --- through a host ---------------------------------------------------------------------------

const char* const kPeerPath = "/usr/lib/vst/amsynth_vst.so";
constexpr int kCallbackFrames = 128;
constexpr int kChord[] = {48, 52, 55, 59, 62, 64, 67, 71};  // eight keys, one voice each

std::vector<int> chordKeys() { return std::vector<int>(std::begin(kChord), std::end(kChord)); }
// 32 keys: with four copies in Rotate every slot sounds
std::vector<int> stackedKeys() {
    std::vector<int> keys;
    for (int n = 0; n < 32; ++n) keys.push_back(40 + 2 * n);
    return keys;
}

bool fileExists(const char* path) { return std::ifstream(path).good(); }

// Reads the plug-in's program, lets `edit` change it and loads it back as the host's chunk.
template <class Edit>
bool editProgram(PluginHost& host, Edit edit) {
    std::vector<char> chunk = host.getChunk();
    obel::ProgramRecord record{};
    if (chunk.size() < sizeof record) return false;
    std::memcpy(&record, chunk.data(), sizeof record);
    edit(record);
    std::memcpy(chunk.data(), &record, sizeof record);
    host.setChunk(chunk);
    return true;
}

void polyphonic(obel::ProgramRecord& record) {
    obel::storeParameterValue(record, obel::kZoneFirstId + 3, 1.0f);  // zone 1: Rotate, one voice per key
}

// Every voice as heavy as it gets: four copies, saw + square + noise with pulse-width modulation on
// both lines, both filters of each line in, four poles, every voice on a ring bus and half of them on
// the effects, ring modulators, chorus and delay on.
void stackedPad(obel::ProgramRecord& record) {
    using obel::ExtendedIndex;
    using obel::PatchIndex;
    polyphonic(record);
    obel::storeParameterValue(record, obel::kCopyCountId, 3.0f);  // four copies
    obel::storeParameterValue(record, obel::kRingModOnId, 1.0f);
    obel::storeParameterValue(record, obel::kChorusOnId, 1.0f);
    obel::storeParameterValue(record, obel::kDelayOnId, 1.0f);
    for (int voice = 0; voice < obel::kEngineVoiceCount; ++voice) {
        obel::storeParameterValue(record, obel::kVoiceRingFirstId + voice, 1.0f);
        obel::storeParameterValue(record, obel::kVoiceEffectsFirstId + voice, voice % 2 == 0 ? 1.0f : 0.0f);
    }
    for (int patch = 0; patch < obel::kPatchCount; ++patch) {
        for (int line = 0; line < obel::kLineCount; ++line) {
            const int extended = line * obel::kLine2ExtendedIndexOffset;
            const int voice = line * obel::kLine2PatchIndexOffset;
            auto setExtended = [&](ExtendedIndex index, float value) {
                obel::storeParameterValue(
                    record, obel::extendedId(patch, static_cast<ExtendedIndex>(static_cast<int>(index) + extended)),
                    value);
            };
            auto setVoice = [&](PatchIndex index, float value) {
                obel::storeParameterValue(
                    record, obel::perPatchId(patch, static_cast<PatchIndex>(static_cast<int>(index) + voice)), value);
            };
            setExtended(ExtendedIndex::OSC1_SAW_TRI, 1.0f);  // saw
            setExtended(ExtendedIndex::OSC1_SQR, 1.0f);
            setExtended(ExtendedIndex::ON_HIGHT1, 1.0f);
            setExtended(ExtendedIndex::ON_LOW1, 1.0f);
            setExtended(ExtendedIndex::FILTRE1_TYPE, 1.0f);  // four poles
            setVoice(PatchIndex::OSC1_NOISE, 0.5f);
            setVoice(PatchIndex::LFO1_DEPTH_PWM, 0.5f);
        }
    }
}

void playThroughHost(benchmark::State& state, const std::string& path, void (*edit)(obel::ProgramRecord&),
                     const std::vector<int>& keys) {
    unsetenv("DISPLAY");  // as on a build machine: no editor support to start
    PluginHost host;
    std::string error;
    if (!host.load(path, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (edit != nullptr && !editProgram(host, edit)) {
        state.SkipWithError("the plug-in gave no program chunk");
        return;
    }
    host.start(kRate, kCallbackFrames);
    obel::vst2::AEffect* effect = host.getEffect();
    const int channels = std::max(effect->numOutputs, 1);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(kCallbackFrames));
    std::vector<float*> outputs;
    for (auto& buffer : buffers) outputs.push_back(buffer.data());
    std::vector<float> silence(kCallbackFrames, 0.0f);
    std::vector<float*> inputs(std::max(effect->numInputs, 1), silence.data());

    std::vector<MidiEvent> chord;
    for (int key : keys) chord.push_back({0, {0x90, static_cast<uint8_t>(key), 100}});
    host.processBlock(chord, outputs.data(), kCallbackFrames);
    const int callbacksPerIteration = static_cast<int>(0.1 * kRate) / kCallbackFrames;
    auto callback = [&] { effect->processReplacing(effect, inputs.data(), outputs.data(), kCallbackFrames); };
    for (int i = 0; i < 8 * callbacksPerIteration; ++i) callback();  // past the attacks

    std::vector<double> seconds;
    seconds.reserve(1 << 16);
    for (auto _ : state) {
        for (int i = 0; i < callbacksPerIteration; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            callback();
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        benchmark::DoNotOptimize(outputs[0][0]);
    }
    host.stop();
    const double audioSeconds =
        static_cast<double>(state.iterations()) * callbacksPerIteration * kCallbackFrames / kRate;
    state.counters["realtime_factor"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    if (!seconds.empty()) {
        const double budget = kCallbackFrames / kRate;
        state.counters["over_budget"] =
            static_cast<double>(std::count_if(seconds.begin(), seconds.end(), [&](double t) { return t > budget; }));
        auto p99 = seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() * 99 / 100);
        std::nth_element(seconds.begin(), p99, seconds.end());
        state.counters["p99_budget_share"] = *p99 / budget;
    }
}

// The plug-in file the host scenarios load: the one built here, or another build given in
// OBEL_BENCH_PLUGIN (to compare two builds in interleaved runs, run each binary in turn).
std::string pluginPath() {
    const char* other = std::getenv("OBEL_BENCH_PLUGIN");
    return other != nullptr && *other != '\0' ? other : OBEL_STEREO_PLUGIN_PATH;
}

// (d) the default program in polyphonic mode, an eight-key chord, through the plug-in file
void BM_DefaultChordThroughHost(benchmark::State& state) {
    playThroughHost(state, pluginPath(), polyphonic, chordKeys());
}
BENCHMARK(BM_DefaultChordThroughHost)->Unit(benchmark::kMillisecond);

// (e) the stacked pad of (a) set up through parameters, 32 keys, through the plug-in file
void BM_WorstCaseThroughHost(benchmark::State& state) {
    playThroughHost(state, pluginPath(), stackedPad, stackedKeys());
}
BENCHMARK(BM_WorstCaseThroughHost)->Unit(benchmark::kMillisecond);

// (f) the chord of (d) on a simpler peer instrument's default program, when it is installed
void BM_PeerChordThroughHost(benchmark::State& state) { playThroughHost(state, kPeerPath, nullptr, chordKeys()); }
const bool kPeerRegistered =
    fileExists(kPeerPath) &&
    benchmark::RegisterBenchmark("BM_PeerChordThroughHost", BM_PeerChordThroughHost)->Unit(benchmark::kMillisecond) !=
        nullptr;

}  // namespace
