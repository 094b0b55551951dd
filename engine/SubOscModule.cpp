// The one global modulation oscillator (vibrato, cutoff vibrato, tremolo) shared by all voices.
#include "engine/SubOscModule.h"

#include <algorithm>
#include <cmath>

namespace obel {

int SubOscModule::init(const Message& config, int kind, float sampleRate) {
    // Freeing first means a second init drops the previous buffers before it allocates new ones.
    free();
    geometry_ = ModuleGeometry::forInit(config, kind == kCodeSetVoiceCount, kSlotCount);
    // The negated test rejects negative and NaN rates as well as zero.
    if (!geometry_.suitsControlRate() || !(sampleRate > 0.0f)) return 1;
    setSampleRate(sampleRate);

    if (!chooseSineTable(config.sineTable, config.sineTableLength, ownSine_, sineTable_, sineLength_) ||
        !outputBuffer_.allocate(static_cast<std::size_t>(geometry_.signalLength()))) {
        // If either the sine table or the output buffer fails, everything is released, so no
        // half-built state stays behind.
        free();
        return 1;
    }
    // The output is control rate, so each block's value goes in samples[0].
    placeSignal(output_, outputBuffer_.data(), SignalRecord::kControlRate, geometry_.historyLength,
                geometry_.blockLength);

    rate_ = 0.1f;
    frequency_ = 0.1f;
    waveCode_ = kWaveSine;
    speedDepth_ = 0.0f;
    oscillator_ = WaveOscillator{};
    random_ = LogisticRandom{0.10000000149011612, 0.9999999};
    recalculate_ = 1;
    users_ = OutputUsers{};
    speed_ = nullptr;
    return 0;
}

void SubOscModule::free() {
    outputBuffer_.release();
    ownSine_.release();
    sineTable_ = nullptr;
    sineLength_ = 0;
    output_.samples = nullptr;
    users_.hasUsers = false;
}

void SubOscModule::setSampleRate(float sampleRate) {
    if (!(sampleRate > 0.0f)) return;  // a zero rate would make the block duration infinite
    sampleRate_ = sampleRate;
}

int SubOscModule::message(const Message& record, int code) {
    switch (code) {
        case kCodeSetParams:
            waveCode_ = record.waveCode;
            rate_ = record.rate;
            recalculate_ = 1;
            break;
        case kCodeSetSpeedDepth: speedDepth_ = record.speedDepth; break;
        // Only the voice count changes; the block and history lengths already placed in the output
        // stay as they were.
        case kCodeSetVoiceCount: geometry_.voiceCount = clampVoiceCount(record.voiceCount); break;
        default: break;
    }
    return 0;
}

int SubOscModule::connectInput(int input, const SignalRecord* signal, int /*slot*/, int /*sourceId*/) {
    // Slot and source id are ignored: there is a single speed input, and a second connect replaces
    // the first.
    if (input == kInputSpeed) speed_ = signal;
    return 0;
}

void SubOscModule::disconnectInput(int input, int /*slot*/, int /*sourceId*/) {
    if (input == kInputSpeed) {
        speed_ = nullptr;
        // This forces the next block to rebuild the oscillator from rate_ alone, without the speed
        // factor.
        recalculate_ = 1;
    }
}

SignalRecord* SubOscModule::output(int outputNumber, int /*slot*/) {
    if (outputNumber != kOutputValue) return nullptr;
    // Each call counts one more user, so it must be paired with releaseOutput.
    users_.add();
    return &output_;
}

void SubOscModule::releaseOutput(int outputNumber, int /*slot*/) {
    if (outputNumber != kOutputValue) return;
    users_.drop();
}

void SubOscModule::recalculate(float frequency) {
    frequency_ = frequency;
    oscillator_.configure(waveCode_, frequency);
    // while a ramp plays the random map runs at r = 0.749999, else at 0.999999
    random_.r = 0.5 * oscillator_.width + 0.749999;
}

void SubOscModule::process() {
    // Without users nothing renders and the random map is not advanced; the output is zeroed once
    // after the last consumer leaves.
    if (!users_.hasUsers) {
        if (outputBuffer_.data() != nullptr && users_.takeVanished()) clearSignal(output_);
        return;
    }
    if (outputBuffer_.data() == nullptr) return;
    random_.advance();

    // a gate or event signal routed here has no float samples
    const float speed = speed_ != nullptr && speed_->samples != nullptr ? speed_->samples[0] * speedDepth_ : 0.0f;
    if (speed != 0.0f) {
        // key pressure speeds the oscillator up, +1 = six octaves
        float frequency = finiteFrequency(static_cast<double>(rate_) * std::pow(64.0, static_cast<double>(speed)));
        // Any value that is not at or below the ceiling, NaN included, becomes the ceiling.
        if (!(frequency <= kHighestFrequencyHz)) frequency = kHighestFrequencyHz;
        recalculate(frequency);
    } else if (recalculate_ != 0) {
        recalculate(std::min(rate_, kHighestFrequencyHz));
        recalculate_ = 0;
    }

    // For example, a 64-frame block at 48000 Hz lasts about 1.33 ms.
    const float seconds = static_cast<float>(geometry_.blockLength) / sampleRate_;  // one block
    float* out = output_.samples;
    const float value = oscillator_.next(waveCode_, frequency_, seconds, sineTable_, sineLength_, random_);
    // The previous block's value moves into samples[-1], the newest history sample, before the new
    // value goes into samples[0].
    out[-1] = out[0];
    out[0] = value;
}

}  // namespace obel
