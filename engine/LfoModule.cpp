// Per-slot low-frequency oscillators: one control value per slot and block (LFO 1 and LFO 2).
#include "engine/LfoModule.h"

#include <algorithm>
#include <cmath>

namespace obel {

namespace {

constexpr float kLowestFrequencyHz = 1e-5f;  // keeps periods finite at rate 0 or ratio 0

}  // namespace

// Rebuilds the module from nothing: free() runs first so a repeated init drops the earlier
// buffers, and a failed table or buffer setup frees again and returns 1, while 0 means the module
// is ready to process.
int LfoModule::init(const Message& config, int kind, float sampleRate) {
    free();
    geometry_ = ModuleGeometry::forInit(config, kind == kCodeSetVoiceCount, kSlotCount);
    // The negated comparison rejects a NaN sample rate as well as zero or negative ones.
    if (!geometry_.suitsControlRate() || !(sampleRate > 0.0f)) return 1;
    setSampleRate(sampleRate);

    // One buffer holds every slot's signal, signalLength() floats per slot, so the loop below can
    // carve it up in slot order.
    if (!chooseSineTable(config.sineTable, config.sineTableLength, ownSine_, sineTable_, sineLength_) ||
        !outputBuffer_.allocate(static_cast<std::size_t>(geometry_.signalLength()) * kSlotCount)) {
        free();
        return 1;
    }

    float* next = outputBuffer_.data();
    for (Slot& slot : slots_) {
        slot = Slot{};
        // placeSignal returns the position after the region it placed, so the slots get
        // consecutive regions; each slot is reset to defaults first, dropping its connections and
        // user count.
        next =
            placeSignal(slot.output, next, SignalRecord::kControlRate, geometry_.historyLength, geometry_.blockLength);
    }
    random_ = LogisticRandom{};
    return 0;
}

// Besides the buffers, each slot's output pointer is nulled and its user flag cleared, so no slot
// keeps pointing into released storage.
void LfoModule::free() {
    outputBuffer_.release();
    ownSine_.release();
    sineTable_ = nullptr;
    sineLength_ = 0;
    for (Slot& slot : slots_) {
        slot.output.samples = nullptr;
        slot.users.hasUsers = false;
    }
}

void LfoModule::setSampleRate(float sampleRate) {
    if (!(sampleRate > 0.0f)) return;  // a zero rate would make the block duration infinite
    sampleRate_ = sampleRate;
}

int LfoModule::message(const Message& record, int code) {
    // New parameters only set recalculate; the oscillator is reconfigured on the next process()
    // call. Any other code is ignored and still returns 0.
    if (code == kCodeSetParams) {
        Slot& slot = slots_[clampSlot(record.slot)];
        slot.waveCode = record.waveCode;
        slot.rate = record.rate;
        slot.sync = record.sync;
        slot.tempo = record.tempo;
        slot.ratio = record.ratio;
        slot.recalculate = 1;
    } else if (code == kCodeSetVoiceCount) {
        geometry_.voiceCount = clampVoiceCount(record.voiceCount);
    }
    return 0;
}

void LfoModule::setMasterSlot(int slot, int master) {
    // A negative master clears the link to -1; any other value is clamped to a valid slot index.
    slots_[clampSlot(slot)].master = master < 0 ? -1 : clampSlot(master);
}

void LfoModule::clearMasterSlot(int slot) { slots_[clampSlot(slot)].master = -1; }

int LfoModule::connectInput(int input, const SignalRecord* signal, int slot, int sourceId) {
    Slot& s = slots_[clampSlot(slot)];
    // The retrigger input takes any signal, null included, and replaces the earlier one; speed and
    // amount take the first free of kCellsPerInput cells and return 1 when all are full.
    if (input == kInputRetrigger) {
        s.gate = signal;
        return 0;
    }
    if (input != kInputSpeed && input != kInputAmount) return 1;
    // Speed and amount read a float value; a gate or event signal carries none.
    if (signal == nullptr || signal->samples == nullptr)
        return 1;  // nothing to bind; a free cell is one without a signal
    InputCell* cells = input == kInputSpeed ? s.speed : s.amount;
    for (int k = 0; k < kCellsPerInput; ++k) {
        if (cells[k].signal == nullptr) {
            cells[k] = InputCell{signal, sourceId};
            return 0;
        }
    }
    return 1;
}

void LfoModule::disconnectInput(int input, int slot, int sourceId) {
    const int index = clampSlot(slot);
    Slot& s = slots_[index];
    if (input == kInputSpeed || input == kInputAmount) {
        InputCell* cells = input == kInputSpeed ? s.speed : s.amount;
        for (int k = 0; k < kCellsPerInput; ++k)
            if (cells[k].sourceId == sourceId) cells[k] = InputCell{};
        if (input == kInputSpeed) s.recalculate = 1;
    } else if (input == kInputRetrigger) {
        s.gate = nullptr;
        retrigger(index, static_cast<float>(random_.advance()));
    }
}

SignalRecord* LfoModule::output(int outputNumber, int slot) {
    if (outputNumber != kOutputValue) return nullptr;
    const int index = clampSlot(slot);
    Slot& s = slots_[index];
    // Only the first user restarts the phase; releaseOutput just drops the count, and process()
    // skips the slot once hasUsers is false, clearing its signal once when takeVanished reports
    // it.
    if (!s.users.hasUsers)
        retrigger(index, static_cast<float>(random_.advance()));  // a new user starts at a random phase
    s.users.add();
    return &s.output;
}

void LfoModule::releaseOutput(int outputNumber, int slot) {
    if (outputNumber != kOutputValue) return;
    Slot& s = slots_[clampSlot(slot)];
    s.users.drop();
}

void LfoModule::retrigger(int slot, float phase) {
    Slot& s = slots_[clampSlot(slot)];
    WaveOscillator& o = s.oscillator;
    // phase is a fraction of a cycle, applied to each wave's own measure: with a sine length of
    // 1025, phase 0.5 gives sine index 512, and the sample-and-hold clock gets the same fraction
    // of its period.
    o.sinePhase = static_cast<float>(sineLength_ - 1) * phase;
    o.ramp.restart(phase, s.waveCode == kWaveSquare);
    o.heldValue = phase;
    o.elapsed = phase * o.sampleHoldPeriod;
}

float LfoModule::computeFrequency(const Slot& s, double speedSum) const {
    if (s.sync != 0) {
        // For example, ratio 2 at tempo 120 gives 2 × 120 / 60 = 4 Hz, and ratio -4 at tempo 120
        // gives 120 / 240 = 0.5 Hz.
        if (s.ratio >= 0) return static_cast<float>(s.ratio) * s.tempo * 0.016666668f;  // ratio cycles per beat
        return s.tempo /
               (60.0f * -static_cast<float>(s.ratio));  // one cycle per -ratio beats (float: INT_MIN has no negation)
    }
    if (speedSum == 0.0) return s.rate;
    // A speed sum of 0.5 gives rate × 8.
    return finiteFrequency(static_cast<double>(s.rate) * std::pow(64.0, speedSum));  // +1 = six octaves up
}

float LfoModule::nextValue(Slot& s, float frequency, float amount, float seconds) {
    if (!isModWave(s.waveCode)) return 0.0f;  // not a wave code: silence whatever the amount
    return amount * s.oscillator.next(s.waveCode, frequency, seconds, sineTable_, sineLength_, random_);
}

void LfoModule::process() {
    if (outputBuffer_.data() == nullptr) return;
    random_.advance();
    const float seconds = static_cast<float>(geometry_.blockLength) / sampleRate_;  // one block

    for (int index = 0; index < kSlotCount; ++index) {
        Slot& s = slots_[index];
        float* out = s.output.samples;
        if (!s.users.hasUsers) {
            if (s.users.takeVanished()) clearSignal(s.output);
            continue;
        }

        if (s.gate != nullptr && s.gate->intSamples != nullptr) {
            const int32_t level = s.gate->intSamples[kGateOn];
            const int32_t retriggered = s.gate->intSamples[kGateRetrigger];
            // Retriggers at phase 0 on a rising gate, or when the gate reports a retrigger while
            // it is on.
            if ((level != s.lastGateLevel || retriggered == 1) && level == 1) retrigger(index, 0.0f);
            s.lastGateLevel = level;
        }

        double speedSum = 0.0;
        for (const InputCell& cell : s.speed) {
            if (cell.signal != nullptr) {
                speedSum += cell.signal->samples[0];
                s.recalculate = 1;  // a modulated speed may change every block
            }
        }
        float amount = 1.0f;
        bool amountBound = false;
        float amountSum = 0.0f;
        for (const InputCell& cell : s.amount) {
            if (cell.signal != nullptr) {
                amountSum += cell.signal->samples[0];
                amountBound = true;
            }
        }
        // Once any amount cell is bound, their sum replaces the default 1, so bound amounts
        // summing to 0 silence the slot.
        if (amountBound) amount = amountSum;

        float frequency = computeFrequency(s, speedSum);
        if (s.recalculate != 0) {
            // The floor also catches a NaN but is applied only on a reconfiguring block.
            if (!(frequency >= kLowestFrequencyHz)) frequency = kLowestFrequencyHz;
            s.oscillator.configure(s.waveCode, frequency);
            s.recalculate = 0;
        }
        s.frequency = frequency;

        const float value = nextValue(s, frequency, amount, seconds);
        // The previous block's value moves to the history entry just before sample 0.
        out[-1] = out[0];
        out[0] = value;

        if (s.master >= 0) {
            // a master later in the order has not run yet: its previous block's value is taken
            const float* masterOut = slots_[s.master].output.samples;
            // The slot's own oscillator has still advanced, but its value is replaced by the
            // master's two entries.
            out[0] = masterOut[0];
            out[-1] = masterOut[-1];
        }
    }
}

}  // namespace obel
