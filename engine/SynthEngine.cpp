// The engine frame: construction, init and release, reset, sample rate, the pulls and the block render.
#include "engine/SynthEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/EngineNotifier.h"

namespace obel {

namespace {

// History samples that every signal buffer keeps ahead of its block: what the line-I oscillator bank
// asks for at the 44.1 kHz at which the modules are initialised.
constexpr int kHistoryLength = 9;

constexpr float kFixedPitchHz = 261.62f;
constexpr int kInitialSlotKey = -72;  // free, as if key 72 had been played last
constexpr float kChordWindowMs = 200.0f;

// Smoothing time constants in ms.
constexpr float kBendSlowMs = 0.8f;
constexpr float kBendFastMs = 0.02f;
constexpr float kAftertouchMs = 3.0f;
constexpr float kWheelMs = 3.0f;
constexpr float kGainsMs = 10.0f;

// A larger pitch-bend jump than this moves with the fast coefficient.
constexpr float kBendFastThreshold = 0.5f;

float smoothingCoefficient(float timeMs, float samplesPerMs) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(timeMs) * samplesPerMs)));
}

// One smoothing step; the +-1e-25 flushes values that have decayed to denormal size to zero.
float smoothToward(float value, float target, float k) {
    return (value - (value - target) * k + 1e-25f) - 1e-25f;
}

bool isUsableRate(float rate) { return std::isfinite(rate) && rate > 0.0f; }

}  // namespace

SynthEngine::SynthEngine() {
    for (auto& destination : routing_)
        for (auto& row : destination)
            for (int32_t& cell : row) cell = -1;
}

// ---------------------------------------------------------------------------------------------
// Init and release

int SynthEngine::init(const EngineCommand& cmd) {
    initialised_ = 0;
    outputChannelCount_ = cmd.count;
    controllerUsers_ = 0;
    if (!isUsableRate(cmd.sampleRate)) return 1;
    sampleRate_ = cmd.sampleRate;
    samplesPerMs_ = sampleRate_ * 0.001f;

    if (!sharedTables_.build()) {
        free();
        return 1;
    }

    blockLength_ = kBlockLength;
    historyLength_ = kHistoryLength;
    outputCapacity_ = 2 * blockLength_;
    signalLength_ = historyLength_ + blockLength_;
    bufferedFrames_ = 0;

    if (!allocateBuffers()) {
        free();
        return 1;
    }

    setInitialSlotValues();
    setInitialEngineValues();
    initialised_ = 1;
    return 0;
}

bool SynthEngine::allocateBuffers() {
    const bool tenOutputs = outputChannelCount_ == kTenOutputChannelCount;
    // one float buffer per slot for six signals, plus the three engine-wide signals
    constexpr int kFloatSignalsPerSlot = 6;
    constexpr int kEngineWideSignals = 3;
    try {
        outputLeft_.assign(outputCapacity_, 0.0f);
        outputRight_.assign(outputCapacity_, 0.0f);
        for (auto& buffer : voiceOutputs_) {
            if (tenOutputs)
                buffer.assign(outputCapacity_, 0.0f);
            else
                std::vector<float>().swap(buffer);
        }
        for (auto& buffer : blockBuffers_) buffer.assign(blockLength_, 0.0f);
        signalMemory_.assign(static_cast<size_t>(signalLength_) * (kSlotCount * kFloatSignalsPerSlot + kEngineWideSignals),
                             0.0f);
        gateMemory_.assign(static_cast<size_t>(signalLength_) * kSlotCount, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    float* next = signalMemory_.data();
    auto take = [&]() {
        float* buffer = next;
        next += signalLength_;
        return buffer;
    };
    for (int s = 0; s < kSlotCount; ++s) {
        SlotSignals& signals = slotSignals_[s];
        bindSignal(signals.pitchBend, take(), SignalRecord::kControlRate, 1);
        bindSignal(signals.velocity, take(), SignalRecord::kControlRate, 0);
        bindSignal(signals.aftertouch, take(), SignalRecord::kControlRate, 0);
        bindSignal(signals.keyFollow, take(), SignalRecord::kControlRate, 0);
        bindSignal(signals.keyboardBrilliance, take(), SignalRecord::kControlRate, 0);
        bindSignal(signals.keyboardLevel, take(), SignalRecord::kControlRate, 0);
        SignalRecord& gate = signals.gate;
        gate = SignalRecord{};
        gate.rate = SignalRecord::kControlRate;
        gate.kind = SignalRecord::kGate;
        gate.historyLength = historyLength_;
        gate.blockLength = blockLength_;
        gate.intSamples = gateMemory_.data() + static_cast<size_t>(s) * signalLength_ + historyLength_;
    }
    bindSignal(globalAftertouchSignal_, take(), SignalRecord::kControlRate, 1);
    bindSignal(modWheelSignal_, take(), SignalRecord::kControlRate, 1);
    bindSignal(expressionSignal_, take(), SignalRecord::kControlRate, 1);
    return true;
}

void SynthEngine::bindSignal(SignalRecord& record, float* buffer, int32_t rateFlag, int32_t secondFlag) {
    record = SignalRecord{};
    record.rate = rateFlag;
    record.secondFlag = secondFlag;
    record.samples = buffer + historyLength_;
    record.historyLength = historyLength_;
    record.blockLength = blockLength_;
    record.kind = SignalRecord::kFloatSignal;
}

void SynthEngine::setInitialSlotValues() {
    for (int s = 0; s < kSlotCount; ++s) {
        SlotSettings& slot = slots_[s];
        slot = SlotSettings{};
        for (LineSettings& line : slot.line) {
            line.width = 0.2f;
            line.accordRatio = 0.4f;
            line.detune = 1.0f;
            line.transposeRatio = 0.4f;
            line.voiceDetune = 1.0f;
            line.footageRatio = 1.0f;
            line.pitchProduct = 1.0f;
            line.fixedPitch = 1;
        }
        slot.syncMode = 0;
        slot.voiceTune = 1.0f;
        slot.cutoffTune = 1.0f;
        slot.cutoff[kHighPass1] = slot.cutoff[kHighPass2] = 10.0f;
        slot.cutoff[kLowPass1] = slot.cutoff[kLowPass2] = 1000.0f;
        for (float& q : slot.resonance) q = 0.707f;
        slot.pan = 0.5f;
        slot.level = 0.5f;
        slot.balance = 0.5f;
        slot.portamentoOn = 1;
        slot.ringOn = 1;
        slot.effectsOn = 1;
        slot.smoothedPanLeft = slot.smoothedPanRight = 0.5f;
        slot.smoothedGain[0] = slot.smoothedGain[1] = 0.5f;
        slot.aftertouch = 0.0f;
        slot.initialPitchFactor = 0.0f;
        slot.initialPitchCoefficient = 0.1f;
        slot.currentFrequency = 0.0f;
        slot.glidePosition = 70.0f;
        slot.key = kInitialSlotKey;
        slot.state = kSlotEnded;
        slot.previousState = kSlotEnded;
        slot.keyFrequency = 440.0f;
        slotStarted_[s] = 1;
    }
    for (auto& destination : routing_)
        for (auto& row : destination)
            for (int32_t& cell : row) cell = -1;
}

void SynthEngine::setInitialEngineValues() {
    masterTune_ = 1.0f;
    keyScaling_ = KeyScaling{};
    semitone_ = std::pow(2.0, 1.0 / 12.0);
    controllers_ = ControllerState{};
    setEngineRate(sampleRate_);
    glide_ = GlideSettings{};
    masterLevel_ = 1.0f;
    pedals_ = PedalSwitches{};
    effects_ = EffectSwitches{};
    logisticR_ = 0.9999999;
    logisticX_ = 0.1;
    noteRing_.clear();
    copiesPerVoice_ = 1;
    arpeggiatorPlay_ = 0;

    chordWindowBlocks_ = static_cast<int>(samplesPerMs_ * kChordWindowMs / blockLength_);
    for (KeyboardZone& zone : zones_) {
        zone = KeyboardZone{};
        std::fill(std::begin(zone.voices), std::end(zone.voices), -1);
        std::fill(std::begin(zone.heldKeys), std::end(zone.heldKeys), -1);
        zone.blocksSinceChordStart = chordWindowBlocks_ + 1;
    }
    std::fill(std::begin(nextCopy_), std::end(nextCopy_), 0);
    std::fill(std::begin(lastCopy_), std::end(lastCopy_), 0);

    for (int i = 0; i < kKeyCount; ++i) velocityTable_[i] = static_cast<float>(i) * 0.007874016f;
    for (int n = kSemitoneLow; n <= kSemitoneHigh; ++n)
        semitoneRatios_[n - kSemitoneLow] = static_cast<float>(std::pow(2.0, n / 12.0));
}

void SynthEngine::setEngineRate(float rate) {
    samplesPerMs_ = rate * 0.001f;
    smoothing_.bendSlow = smoothingCoefficient(kBendSlowMs, samplesPerMs_);
    smoothing_.bendFast = smoothingCoefficient(kBendFastMs, samplesPerMs_);
    smoothing_.aftertouch = smoothingCoefficient(kAftertouchMs, samplesPerMs_);
    smoothing_.wheel = smoothingCoefficient(kWheelMs, samplesPerMs_);
    smoothing_.gains = smoothingCoefficient(kGainsMs, samplesPerMs_);
    // also set here, not only by setSampleRate, so that the arpeggiator never divides by zero before
    // the first sample-rate command
    blockDurationMs_ = static_cast<float>(blockLength_) / samplesPerMs_;
}

void SynthEngine::free() {
    initialised_ = 0;  // nothing may render from the released buffers
    std::vector<float>().swap(outputLeft_);
    std::vector<float>().swap(outputRight_);
    for (auto& buffer : voiceOutputs_) std::vector<float>().swap(buffer);
    for (auto& buffer : blockBuffers_) std::vector<float>().swap(buffer);
    clearSignalRecords();
    std::vector<float>().swap(signalMemory_);
    std::vector<int32_t>().swap(gateMemory_);
    sharedTables_.release();
    bufferedFrames_ = 0;
}

void SynthEngine::clearSignalRecords() {
    for (SlotSignals& signals : slotSignals_) signals = SlotSignals{};
    modWheelSignal_ = SignalRecord{};
    expressionSignal_ = SignalRecord{};
    globalAftertouchSignal_ = SignalRecord{};
}

// ---------------------------------------------------------------------------------------------
// Sample rate and reset

void SynthEngine::setSampleRate(float rate) {
    if (!isUsableRate(rate)) return;
    for (SlotSettings& slot : slots_) {
        slot.state = kSlotEnded;
        slot.previousState = kSlotEnded;
    }
    blockDurationMs_ = static_cast<float>(blockLength_) / (rate * 0.001f);
}

void SynthEngine::reset() {
    for (SlotSettings& slot : slots_) slot.state = kSlotEnded;
    // the buffered count stays: frames already buffered come out as silence
    std::fill(outputLeft_.begin(), outputLeft_.end(), 0.0f);
    std::fill(outputRight_.begin(), outputRight_.end(), 0.0f);
    for (auto& buffer : voiceOutputs_) std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void SynthEngine::allNotesOffAndReset() {
    EngineCommand cmd{};
    cmd.flag = kNoteOffKind;
    cmd.key = NoteRing::kAllNotesOff;
    message(cmd, ENG_NOTE_EVENT);
    reset();
}

int SynthEngine::voiceActivity(int voice) const {
    if (!initialised_ || voice < 0 || voice >= kEngineVoiceCount) return 0;
    int active = 0;
    for (int copy = 0; copy < copiesPerVoice_; ++copy)
        if (gateIsOn(voice + kEngineVoiceCount * copy)) ++active;
    return active;
}

// ---------------------------------------------------------------------------------------------
// Pulls

int SynthEngine::pullReplacing(float* const* outputs, int offset, int& frames, int& more) {
    return pull(outputs, offset, frames, more, false);
}

int SynthEngine::pullAccumulating(float* const* outputs, int offset, int& frames, int& more) {
    return pull(outputs, offset, frames, more, true);
}

int SynthEngine::deliveredChannelCount() const {
    if (outputChannelCount_ == kTenOutputChannelCount) return kTenOutputChannelCount;
    return outputChannelCount_ >= 2 ? 2 : 1;
}

void SynthEngine::deliverSilence(float* const* outputs, int offset, int frames) const {
    if (outputs == nullptr) return;
    const int channels = deliveredChannelCount();
    for (int c = 0; c < channels; ++c)
        if (outputs[c] != nullptr) std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
}

int SynthEngine::pull(float* const* outputs, int offset, int& frames, int& more, bool accumulate) {
    const int wanted = std::max(frames, 0);
    if (!initialised_) {
        // nothing was allocated to render from: the wanted frames are silence
        if (!accumulate) deliverSilence(outputs, offset, wanted);
        frames = wanted;
        more = 0;
        return 0;
    }

    if (bufferedFrames_ < wanted) renderBlock();
    const int n = std::min(wanted, bufferedFrames_);
    frames = n;
    if (n > 0) {
        auto deliver = [&](float* destination, std::vector<float>& source) {
            if (destination == nullptr) return;
            float* out = destination + offset;
            if (accumulate)
                for (int i = 0; i < n; ++i) out[i] += source[i];
            else
                std::memcpy(out, source.data(), sizeof(float) * n);
        };
        // every buffer moves on, delivered or not, so that they stay aligned with the buffered count
        auto consume = [&](std::vector<float>& source) {
            std::memmove(source.data(), source.data() + n, sizeof(float) * (bufferedFrames_ - n));
        };
        const int channels = deliveredChannelCount();
        if (outputs != nullptr) {
            deliver(outputs[0], outputLeft_);
            if (channels >= 2) deliver(outputs[1], outputRight_);
            if (hasVoiceOutputs() && channels == kTenOutputChannelCount)
                for (int k = 0; k < kEngineVoiceCount; ++k) deliver(outputs[2 + k], voiceOutputs_[k]);
        }
        consume(outputLeft_);
        consume(outputRight_);
        if (hasVoiceOutputs())
            for (auto& buffer : voiceOutputs_) consume(buffer);
        bufferedFrames_ -= n;
    }
    more = bufferedFrames_ > 0 ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Block render

void SynthEngine::renderBlock() {
    if (!initialised_ || bufferedFrames_ + blockLength_ > outputCapacity_) return;

    drainNoteRing();
    for (KeyboardZone& zone : zones_)
        if (zone.blocksSinceChordStart < INT_MAX) ++zone.blocksSinceChordStart;
    smoothControllers();
    updateGlobalAftertouch();
    for (uint8_t& started : slotStarted_) started = 0;
    clearBlockBuffers();
    for (SlotSettings& slot : slots_) slot.previousState = slot.state;
    endBlock();
    bufferedFrames_ += blockLength_;
}

void SynthEngine::drainNoteRing() {
    NoteRing::Entry entry;
    while (noteRing_.pop(entry)) {
        if (entry.key > 0)
            noteOn(entry.channel, entry.key, entry.velocity);
        else if (entry.key == NoteRing::kAllNotesOff)
            noteOff(entry.channel, NoteRing::kAllNotesOff, entry.velocity);
        else
            noteOff(entry.channel, -entry.key, entry.velocity);
    }
    // note-offs that found the ring full come after everything it held
    noteRing_.takeDeferredNoteOffs([this](int channel, int key) { noteOff(channel, key, 0); });
}

void SynthEngine::smoothControllers() {
    ControllerState& c = controllers_;
    c.wheel = smoothToward(c.wheel, c.wheelTarget, smoothing_.wheel);
    modWheelSignal_.samples[0] = c.wheel;
    c.expression = smoothToward(c.expression, c.expressionTarget, smoothing_.wheel);
    expressionSignal_.samples[0] = c.expression;
    const float bendK = std::fabs(c.bend - c.bendTarget) <= kBendFastThreshold ? smoothing_.bendSlow : smoothing_.bendFast;
    c.bend = smoothToward(c.bend, c.bendTarget, bendK);
}

void SynthEngine::updateGlobalAftertouch() {
    float largest = 0.0f;
    for (const SlotSignals& signals : slotSignals_) largest = std::max(largest, signals.aftertouch.samples[0]);
    controllers_.globalAftertouch = smoothToward(controllers_.globalAftertouch, largest, smoothing_.aftertouch);
    globalAftertouchSignal_.samples[0] = controllers_.globalAftertouch;
}

void SynthEngine::clearBlockBuffers() {
    const auto from = static_cast<std::ptrdiff_t>(bufferedFrames_);
    std::fill(outputLeft_.begin() + from, outputLeft_.begin() + from + blockLength_, 0.0f);
    std::fill(outputRight_.begin() + from, outputRight_.begin() + from + blockLength_, 0.0f);
    if (hasVoiceOutputs())
        for (auto& buffer : voiceOutputs_) std::fill(buffer.begin() + from, buffer.begin() + from + blockLength_, 0.0f);
    for (auto& buffer : blockBuffers_) std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void SynthEngine::endBlock() {
    // retrigger and release marks describe one block only
    for (SlotSignals& signals : slotSignals_) {
        signals.gate.intSamples[kGateRetrigger] = 0;
        signals.gate.intSamples[kGateReleased] = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Controller signals

SignalRecord* SynthEngine::controllerSignal(int source, int slot) {
    if (!initialised_) return nullptr;
    SlotSignals& signals = slotSignals_[clampSlot(slot)];
    SignalRecord* record = nullptr;
    switch (source) {
        case kSourceKeyFollow: record = &signals.keyFollow; break;
        case kSourceKeyboardBrilliance: record = &signals.keyboardBrilliance; break;
        case kSourceKeyboardLevel: record = &signals.keyboardLevel; break;
        case kSourceGate: record = &signals.gate; break;
        case kSourceModWheel: record = &modWheelSignal_; break;
        case kSourceVelocity: record = &signals.velocity; break;
        case kSourceAftertouch: record = &signals.aftertouch; break;
        case kSourcePitchBend: record = &signals.pitchBend; break;
        case kSourceExpression: record = &expressionSignal_; break;
        case kSourceGlobalAftertouch: record = &globalAftertouchSignal_; break;
        default: return nullptr;
    }
    ++controllerUsers_;
    return record;
}

void SynthEngine::releaseControllerSignal(int source, int /*slot*/) {
    if (!initialised_ || source < kSourceKeyFollow || source > kSourceGlobalAftertouch) return;
    if (controllerUsers_ > 0) --controllerUsers_;
}

// ---------------------------------------------------------------------------------------------
// Inspection

const KeyboardZone& SynthEngine::zone(int zone) const { return zones_[std::clamp(zone, 0, kZoneCount - 1)]; }

int SynthEngine::routingCell(int destination, int voice, int cell) const {
    if (destination < 0 || destination >= kRoutingDestinationCount || voice < 0 || voice >= kRoutingRowCount ||
        cell < 0 || cell >= kRoutingCellCount)
        return -1;
    return routing_[destination][voice][cell];
}

float SynthEngine::semitoneRatio(int semitones) const {
    return semitoneRatios_[std::clamp(semitones, kSemitoneLow, kSemitoneHigh) - kSemitoneLow];
}

}  // namespace obel
