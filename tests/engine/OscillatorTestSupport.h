// A standalone oscillator bank rig for the oscillator tests (measurements: AudioMeasurements.h).
#pragma once

#include <vector>

#include "engine/OscillatorBank.h"
#include "engine/SharedTables.h"
#include "tests/support/AudioMeasurements.h"

namespace obel::test {

// One bank initialised as the engine does it (44.1 kHz, then the host rate), fed by the
// engine's shared tables. Slots played with `play` get code 3 again before every block.
class BankRig {
public:
    explicit BankRig(float sampleRate, int line = 1) : rate(sampleRate) {
        tables.build();
        const TableView sine = tables.sine();
        const TableView exponent = tables.exponent();
        msg.sineTable = sine.data;
        msg.sineTableLength = sine.count;
        msg.exponentTable = exponent.data;
        msg.exponentTableLength = exponent.count;
        ok = bank.init(msg, 44100.0f, line) == 0;
        bank.setSampleRate(sampleRate);
    }
    ~BankRig() { bank.free(); }
    BankRig(const BankRig&) = delete;
    BankRig& operator=(const BankRig&) = delete;

    // Waveform switches; sent before the slot sounds they take effect at once.
    void waveforms(int slot, int saw, int square, int triangle) {
        msg.slot = slot;
        msg.sawSwitch = saw;
        msg.squareSwitch = square;
        msg.triangleSwitch = triangle;
        bank.message(msg, OscillatorBank::kCodeWaveforms);
    }
    void noise(int slot, float level) {
        msg.slot = slot;
        msg.noiseLevel = level;
        bank.message(msg, OscillatorBank::kCodeNoiseLevel);
    }
    void play(int slot, float hz, float width = 0.5f, int syncMode = OscillatorBank::kSyncOff) {
        Note& n = notes[slot];
        n = {true, hz, width, syncMode};
        send(slot);
    }
    void stop(int slot) {
        notes[slot].on = false;
        msg.slot = slot;
        msg.state = kSlotEnded;
        bank.message(msg, OscillatorBank::kCodeSlot);
    }
    void resend() {
        for (int s = 0; s < kSlotCount; ++s)
            if (notes[s].on) send(s);
    }
    void block() {
        resend();
        bank.process();
    }
    // Renders whole blocks and collects `count` samples of a float output.
    std::vector<float> render(const SignalRecord* out, int count) {
        std::vector<float> samples;
        samples.reserve(count + kBlockLength);
        while (static_cast<int>(samples.size()) < count) {
            block();
            samples.insert(samples.end(), out->samples, out->samples + kBlockLength);
        }
        samples.resize(count);
        return samples;
    }
    void skip(int count) {
        for (int i = 0; i < count; i += kBlockLength) block();
    }

    float rate;
    SharedTables tables;
    OscillatorBank bank;
    OscillatorBank::Message msg;
    bool ok = false;

private:
    struct Note {
        bool on = false;
        float hz = 0.0f;
        float width = 0.5f;
        int syncMode = 0;
    };
    void send(int slot) {
        msg.slot = slot;
        msg.state = kSlotSounding;
        msg.frequency = notes[slot].hz;
        msg.pulseWidth = notes[slot].width;
        msg.syncMode = notes[slot].syncMode;
        bank.message(msg, OscillatorBank::kCodeSlot);
    }
    Note notes[kSlotCount];
};

}  // namespace obel::test
