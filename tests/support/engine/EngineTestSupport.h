// Shared helpers of the engine tests: an initialised engine, command records and output buffers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/EngineCommand.h"
#include "engine/SynthEngine.h"
#include "tests/support/AudioMeasurements.h"

namespace obel::test {

inline EngineCommand blankCommand() { return EngineCommand{}; }

// An idle engine is silent to far below any audible level (-240 dBFS); the denormal guards of the
// bus filters leave dither of about 1e-20.
constexpr float kSilence = 1e-12f;

// The host's sample rate (Hz), as the plug-in sends it after init and at every later change.
inline void sendSampleRate(SynthEngine& engine, float rate) {
    EngineCommand cmd{};
    cmd.sampleRate = rate;
    engine.message(cmd, ENG_SAMPLE_RATE);
}

// An engine initialised at `rate` with `channels` outputs and sent the sample rate, as the plug-in does.
inline std::unique_ptr<SynthEngine> makeEngine(float rate = 44100.0f, int channels = 2, bool sendRate = true) {
    auto engine = std::make_unique<SynthEngine>();
    EngineCommand cmd = blankCommand();
    cmd.sampleRate = rate;
    cmd.count = channels;
    EXPECT_EQ(engine->init(cmd), 0);
    if (sendRate) sendSampleRate(*engine, rate);
    return engine;
}

// The commands a plain default program sends: every voice in zone 0 (omni, Rotate), both lines
// playing the given waves at key pitch straight into their amplifiers, open filters, a quick
// amplitude envelope (5 ms attack, 30 ms release), centred pan, no ring or effects.
struct DefaultProgram {
    int saw = 0, square = 0, triangle = 1;
    int copies = 1;
    int ring = 0, effects = 0;  // the voices' bus flags
    float noise = 0.0f;         // noise level of both lines' oscillators
    float releaseMs = 30.0f;

    void send(SynthEngine& engine) const {
        EngineCommand cmd{};
        cmd.count = copies;
        engine.message(cmd, ENG_VOICE_COPIES);
        cmd.zone = 0;
        cmd.zoneChannel = 16;
        cmd.lowKey = 0;
        cmd.highKey = 127;
        cmd.assignMode = 1;
        cmd.flag = 0;
        engine.message(cmd, ENG_ZONE);
        cmd.factor = 1.0f;
        engine.message(cmd, ENG_MASTER_TUNE);
        cmd.value = 1.0f;
        engine.message(cmd, ENG_MASTER_LEVEL);
        for (int voice = 0; voice < 8; ++voice) {
            cmd = EngineCommand{};
            cmd.voice = voice;
            cmd.zone = 0;
            engine.message(cmd, ENG_VOICE_ZONE);
            cmd.width = 0.5f;
            cmd.semitones = 0;
            cmd.value = noise;
            engine.message(cmd, ENG_OSC1_SHAPE);
            engine.message(cmd, ENG_OSC2_SHAPE);
            cmd.factor = 1.0f;
            engine.message(cmd, ENG_OSC1_DETUNE);
            engine.message(cmd, ENG_OSC2_DETUNE);
            engine.message(cmd, ENG_LINE1_TRANSPOSE);
            engine.message(cmd, ENG_LINE2_TRANSPOSE);
            cmd.factor = 0.0f;
            engine.message(cmd, ENG_VOICE_TUNE);
            cmd.sawOn = saw;
            cmd.squareOn = square;
            cmd.triangleOn = triangle;
            cmd.fixedPitch = 0;
            cmd.syncMode = 0;
            engine.message(cmd, ENG_OSC1_WAVE);
            engine.message(cmd, ENG_OSC2_WAVE);
            cmd.cutoff = 20.0f;
            cmd.resonance = 0.707f;
            engine.message(cmd, ENG_HP1_CUTOFF_RES);
            engine.message(cmd, ENG_HP2_CUTOFF_RES);
            cmd.cutoff = 12000.0f;
            engine.message(cmd, ENG_LP1_CUTOFF_RES);
            engine.message(cmd, ENG_LP2_CUTOFF_RES);
            cmd.value = 1.0f;
            engine.message(cmd, ENG_VCA1_LEVEL);
            engine.message(cmd, ENG_VCA2_LEVEL);
            for (int envelope = 0; envelope < 4; ++envelope) {
                cmd.selector = envelope;
                cmd.attack = 5.0f;
                cmd.decay = 50.0f;
                cmd.release = releaseMs;
                cmd.initialLevel = 0.0f;
                cmd.attackLevel = 1.0f;
                cmd.sustainLevel = 1.0f;
                engine.message(cmd, ENG_EG_PARAMS);
            }
            cmd.value = 0.5f;
            engine.message(cmd, ENG_VOICE_LEVEL);
            engine.message(cmd, ENG_LINE_MIX);
            cmd.pan = 0.5f;
            engine.message(cmd, ENG_VOICE_PAN);
            cmd.flag = ring;
            engine.message(cmd, ENG_VOICE_RING);
            cmd.flag = effects;
            engine.message(cmd, ENG_VOICE_EFFECTS);
            cmd.flag = 0;
            engine.message(cmd, ENG_VOICE_PORTAMENTO);
        }
    }
};

// The master effects as their engine commands set them; each stays off until switched on.
struct RingSettings {
    float speed = 0.0f;  // the modulator runs at half of it, Hz
    float mix = 1.0f;
    int on = 0;
    float sweepDepth = 0.0f;  // 0: no sweep, the modulator stays at its base frequency
};
struct ChorusSettings {
    int mode = 1;  // 0 tremolo
    float rate = 0.0f;
    float depth = 0.0f;
    int on = 0;
};
struct DelaySettings {
    float timeMs = 1000.0f;
    float feedback = 0.0f;
    float wet = 0.0f;
    int on = 0;
    int syncOn = 0;
    float tempo = 120.0f;
    int ratio = 1;
};

inline void sendRing(SynthEngine& engine, const RingSettings& s) {
    EngineCommand cmd{};
    cmd.rate = s.speed;
    cmd.amount1 = s.mix;
    cmd.attack = 0.0f;  // an instant sweep envelope
    cmd.decay = 0.0f;
    cmd.attackLevel = s.sweepDepth;
    cmd.switchOn = s.on;
    engine.message(cmd, ENG_RINGMOD_PARAMS);
}
inline void sendChorus(SynthEngine& engine, const ChorusSettings& s) {
    EngineCommand cmd{};
    cmd.mode = s.mode;
    cmd.rate = s.rate;
    cmd.amount1 = s.depth;
    cmd.switchOn = s.on;
    engine.message(cmd, ENG_CHORUS);
}
inline void sendDelay(SynthEngine& engine, const DelaySettings& s) {
    EngineCommand cmd{};
    cmd.time = s.timeMs;
    cmd.value = s.feedback;
    cmd.amount1 = s.wet;
    cmd.switchOn = s.on;
    cmd.syncOn = s.syncOn;
    cmd.tempo = s.tempo;
    cmd.ratio = s.ratio;
    engine.message(cmd, ENG_DELAY);
}

inline void sendNote(SynthEngine& engine, int key, bool on, int velocity = 100) {
    EngineCommand cmd{};
    cmd.flag = on ? kNoteOnKind : kNoteOffKind;
    cmd.key = key;
    cmd.velocity = velocity;
    cmd.channel = 0;
    engine.message(cmd, ENG_NOTE_EVENT);
}

// Renders `frames` frames of the left and right outputs, `pullSize` frames per pull at most.
inline void render(SynthEngine& engine, std::vector<float>& left, std::vector<float>& right, int frames,
                   int pullSize = 512) {
    const size_t start = left.size();
    left.resize(start + frames);
    right.resize(start + frames);
    int delivered = 0;
    while (delivered < frames) {
        float* outputs[2] = {left.data() + start, right.data() + start};
        int wanted = std::min(pullSize, frames - delivered), more = 0;
        engine.pullReplacing(outputs, delivered, wanted, more);
        if (wanted <= 0) break;
        delivered += wanted;
    }
}

// Host-side output channels pre-filled with a value the engine would never write.
struct HostOutputs {
    explicit HostOutputs(int channels, int frames, float fill = std::numeric_limits<float>::quiet_NaN())
        : data(channels, std::vector<float>(frames, fill)), pointers(channels) {
        for (int c = 0; c < channels; ++c) pointers[c] = data[c].data();
    }
    float* const* get() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Pulls until `total` frames were delivered to the outputs from `offset` on; returns the number of pulls.
inline int pullAll(SynthEngine& engine, float* const* outputs, int total, bool accumulate = false) {
    int delivered = 0;
    int pulls = 0;
    while (delivered < total) {
        int frames = total - delivered;
        int more = 0;
        if (accumulate)
            engine.pullAccumulating(outputs, delivered, frames, more);
        else
            engine.pullReplacing(outputs, delivered, frames, more);
        EXPECT_GT(frames, 0);
        if (frames <= 0) break;
        delivered += frames;
        ++pulls;
    }
    return pulls;
}

}  // namespace obel::test
