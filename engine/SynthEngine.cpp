// The engine frame: construction, init and release, reset, sample rate, the pulls and the block render.
#include "engine/SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/EngineNotifier.h"
#include "engine/ModuleGeometry.h"

namespace obel {

namespace {

constexpr int kAmplifierOutput = 2;  // the amplified line signal
constexpr int kFilterInitKind = 2;   // the filters take their configuration from the record whatever the kind

// Negative, so slotIsFree (key < 0) reports every slot free right after init.
constexpr int kInitialSlotKey = -72;  // free, as if key 72 had been played last
// Turned into whole blocks in setInitialEngineValues and setSampleRate. At 44100 Hz with 44-frame
// blocks, 44.1 * 200 / 44 = 200.45, which truncates to 200 blocks.
constexpr float kChordWindowMs = 200.0f;

// Smoothing time constants in ms.
constexpr float kBendSlowMs = 0.8f;
constexpr float kBendFastMs = 0.02f;
constexpr float kAftertouchMs = 3.0f;
constexpr float kWheelMs = 3.0f;
constexpr float kGainsMs = 10.0f;

// Returns 1 - e^(-1/(T * samplesPerMs)), computed in double, so that (1 - c)^(T * samplesPerMs) =
// e^-1. Example: 3 ms at 44.1 samples per ms gives 1 - e^(-1/132.3), about 0.00753.
float smoothingCoefficient(float timeMs, float samplesPerMs) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (static_cast<double>(timeMs) * samplesPerMs)));
}

}  // namespace

// Fills every routing cell with -1, the same value setInitialSlotValues writes at each init. A
// constructed engine therefore has the same routing table as an initialised one before
// makeDefaultRoutes runs.
SynthEngine::SynthEngine() {
    for (auto& destination : routing_)
        for (auto& row : destination)
            for (int32_t& cell : row) cell = -1;
}

// ---------------------------------------------------------------------------------------------
// Init and release

int SynthEngine::init(const EngineCommand& cmd) {
    // Cleared first, so a failed init leaves pull, controllerSignal and routing treating the
    // engine as uninitialised.
    initialised_ = 0;
    // Stored before any check. allocateBuffers reads it to decide on the per-voice outputs, and
    // pull's silence path reads it through deliveredChannelCount even when init fails.
    outputChannelCount_ = cmd.count;
    controllerUsers_ = 0;
    // Returns before anything is allocated, so the engine keeps its earlier state apart from the
    // cleared flag and user count.
    if (!isUsableSampleRate(cmd.sampleRate)) return 1;
    sampleRate_ = cmd.sampleRate;
    // For example, 48000 Hz gives 48 samples per ms.
    samplesPerMs_ = sampleRate_ * 0.001f;

    // Lent, not owned: free only drops the pointer.
    sharedTables_ = &SharedTables::forProcess();

    // free releases whatever modules were initialised before the failure; the header allows it
    // after a partial init.
    if (initModules() != 0) {
        free();
        return 1;
    }
    // Room for two blocks (88 frames); renderBlock adds nothing when the buffered frames leave no
    // room for another block.
    outputCapacity_ = 2 * blockLength_;
    // Each controller buffer holds its history in front of the block, and the records point past
    // the history.
    signalLength_ = historyLength_ + blockLength_;
    bufferedFrames_ = 0;

    if (!allocateBuffers()) {
        free();
        return 1;
    }

    // The slot and engine values must be set before initialised_ is raised, because the render and
    // commands read them once it is.
    setInitialSlotValues();
    setInitialEngineValues();
    initialised_ = 1;

    // Must follow initialised_ = 1: connect returns 1 without routing anything while the engine is
    // not initialised.
    makeDefaultRoutes();
    // Caches each line amplifier's output pointer per slot, so the render reads line signals
    // without calling output().
    for (int line = 0; line < kLineCount; ++line)
        for (int s = 0; s < kSlotCount; ++s)
            amplifierOutput_[line][s] = amplifiers_[line].output(kAmplifierOutput, s)->samples;
    setDefaultMixerCells();
    return 0;
}

// Every module is configured at 44.1 kHz; ENG_SAMPLE_RATE brings them to the host's rate.
int SynthEngine::initModules() {
    // One sine table serves the banks, the sub oscillator, the LFOs, the ring modulators and the
    // chorus.
    const TableView sine = sharedTables_->sine();
    const TableView exponent = sharedTables_->exponent();
    // Each message is reset to its defaults and kept as a member. Later commands and
    // endSlotInModules reuse the same record, setting only slot and state.
    bankMessage_ = OscillatorBank::Message{};
    bankMessage_.voiceCount = kSlotCount;
    bankMessage_.sineTable = sine.data;
    bankMessage_.sineTableLength = sine.count;
    bankMessage_.exponentTable = exponent.data;
    bankMessage_.exponentTableLength = exponent.count;
    for (int line = 0; line < kLineCount; ++line)
        if (banks_[line].init(bankMessage_, kModuleInitSampleRate, line + 1) != 0) return 1;
    // The line-I bank decides block and history length; every buffer here is sized for 44 frames.
    blockLength_ = banks_[kLine1].blockLength();
    historyLength_ = banks_[kLine1].historyLength();
    // oversampled_ is sized 2 * kBlockLength, so any other bank block length is refused rather
    // than overrun; a negative history is refused too.
    if (blockLength_ != kBlockLength || historyLength_ < 0) return 1;
    // This one geometry, taken from the line-I bank, goes into every module message below, so all
    // modules share the bank's slot count, block length and history length.
    const ModuleGeometry geometry{kSlotCount, blockLength_, historyLength_};

    const TableView tangent = sharedTables_->tangent();
    const TableView power = sharedTables_->power();
    filterMessage_ = FilterModule::Message{};
    geometry.configure(filterMessage_);
    filterMessage_.tanTable = tangent.data;
    filterMessage_.tanCount = tangent.count;
    filterMessage_.tanLower = 0.0f;
    filterMessage_.tanUpper = tangent.range;
    filterMessage_.powerTable = power.data;
    filterMessage_.powerCount = power.count;
    // The power table's domain is centred on zero: a range of 8 gives -4..4, while the tangent
    // table's domain runs from 0 up to its full range.
    filterMessage_.powerLower = -0.5f * power.range;
    filterMessage_.powerUpper = 0.5f * power.range;
    for (FilterModule& filter : filters_)
        if (filter.init(filterMessage_, kFilterInitKind, kModuleInitSampleRate) != 0) return 1;

    envelopeMessage_ = EnvelopeModule::Message{};
    geometry.configure(envelopeMessage_);
    for (int e = 0; e < kEnvelopeCount; ++e) {
        // Envelopes 1 and 3 are amplitude envelopes; 0 and 2 are filter envelopes.
        const bool amplitude = e == kAmpEnvelope1 || e == kAmpEnvelope2;
        envelopeMessage_.mode = amplitude ? EnvelopeModule::kAmplitudeEnvelope : EnvelopeModule::kFilterEnvelope;
        if (envelopes_[e].init(envelopeMessage_, EnvelopeModule::kConfigureFromRecord, kModuleInitSampleRate) != 0)
            return 1;
    }

    amplifierMessage_ = VcaModule::Message{};
    geometry.configure(amplifierMessage_);
    for (VcaModule& amplifier : amplifiers_)
        if (amplifier.init(amplifierMessage_, VcaModule::kConfigureFromRecord, kModuleInitSampleRate) != 0) return 1;

    subOscMessage_ = SubOscModule::Message{};
    geometry.configure(subOscMessage_);
    subOscMessage_.sineTable = sine.data;  // the table the line-I bank uses
    subOscMessage_.sineTableLength = sine.count;
    // Code 5 doubles as the init kind that reads the configuration fields of the record.
    if (subOscillator_.init(subOscMessage_, SubOscModule::kCodeSetVoiceCount, kModuleInitSampleRate) != 0) return 1;

    lfoMessage_ = LfoModule::Message{};
    geometry.configure(lfoMessage_);
    lfoMessage_.sineTable = sine.data;
    lfoMessage_.sineTableLength = sine.count;
    for (LfoModule& lfo : lfos_)
        if (lfo.init(lfoMessage_, LfoModule::kCodeSetVoiceCount, kModuleInitSampleRate) != 0) return 1;

    mixerMessage_ = VoiceMixer::Message{};
    geometry.configure(mixerMessage_);
    if (mixer_.init(mixerMessage_, VoiceMixer::kCodeSetVoiceCount, kModuleInitSampleRate) != 0) return 1;

    ringMessage_ = RingModulator::Message{};
    // The ring modulators and the chorus take sample rate and block length directly instead of
    // through the geometry.
    ringMessage_.sampleRate = kModuleInitSampleRate;
    ringMessage_.blockLength = blockLength_;
    ringMessage_.sine = sine;
    for (RingModulator& ring : ringModulators_)
        if (ring.init(ringMessage_) != 0) return 1;

    chorusMessage_ = ChorusEffect::Message{};
    chorusMessage_.sampleRate = kModuleInitSampleRate;
    chorusMessage_.blockLength = blockLength_;
    chorusMessage_.sine = sine;
    // effects_ is reset again by setInitialEngineValues after a successful init; these zeroes
    // cover the failure path.
    effects_.chorusActive = 0;
    effects_.ringOn = 0;
    if (chorus_.init(chorusMessage_) != 0) return 1;

    delayMessage_ = DelayEffect::Message{};
    effects_.delayOn = 0;
    if (delay_.init(kModuleInitSampleRate) != 0) return 1;

    // Its result is not checked; only the modules above can fail init.
    outputStage_.init(kModuleInitSampleRate);

    matrixMessage_ = ModMatrix::Message{};
    geometry.configure(matrixMessage_);
    if (matrix_.init(matrixMessage_, ModMatrix::kCodeSetVoiceCount, kModuleInitSampleRate) != 0) return 1;

    // Set here as well as at ENG_SAMPLE_RATE: a block rendered before that command must not run
    // the bus filters with no coefficients.
    for (Biquad& highPass : busHighPass_) highPass.init(1.0f / kModuleInitSampleRate);
    // Oversampling state starts empty so the first block's 2x filters begin from zero.
    for (OversamplingFilter& filter : upsampling_) filter = OversamplingFilter{};
    for (OversamplingFilter& filter : downsampling_) filter = OversamplingFilter{};
    return 0;
}

void SynthEngine::setDefaultMixerCells() {
    // cells 0, 2 and 4 start a sum at full gain; 1 and 3 add into it silenced; 5 adds at full gain
    static constexpr float kGains[] = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    // Mode per cell, indexed with kGains. Write cells 0, 2 and 4 each start a sum; accumulate
    // cells 1, 3 and 5 add into the sum just started.
    static constexpr int32_t kModes[] = {VoiceMixer::kWrite,      VoiceMixer::kAccumulate, VoiceMixer::kWrite,
                                         VoiceMixer::kAccumulate, VoiceMixer::kWrite,      VoiceMixer::kAccumulate};
    for (int s = 0; s < kSlotCount; ++s) {
        for (int cell = 0; cell < 6; ++cell) {
            // Slot, cell, gain and mode all go into the one record before either call, so both
            // messages see the same cell.
            mixerMessage_.slot = s;
            mixerMessage_.cell = cell;
            mixerMessage_.gain = kGains[cell];
            mixerMessage_.mode = kModes[cell];
            mixer_.message(mixerMessage_, VoiceMixer::kCodeSetGain);
            mixer_.message(mixerMessage_, VoiceMixer::kCodeSetCellMode);
        }
    }
}

bool SynthEngine::allocateBuffers() {
    // Only the ten-output configuration gets per-voice buffers. Any other count leaves them empty,
    // which is what hasVoiceOutputs tests.
    const bool tenOutputs = outputChannelCount_ == kTenOutputChannelCount;
    // one float buffer per slot for six signals, plus the three engine-wide signals
    constexpr int kFloatSignalsPerSlot = 6;
    constexpr int kEngineWideSignals = 3;
    // Each assign can throw std::bad_alloc. It is caught so init can report 1 and free what was
    // taken.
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
        // Six float signals per slot plus the three engine-wide ones, each signalLength_ floats,
        // in one block carved by take() below.
        signalMemory_.assign(
            static_cast<size_t>(signalLength_) * (kSlotCount * kFloatSignalsPerSlot + kEngineWideSignals), 0.0f);
        gateMemory_.assign(static_cast<size_t>(signalLength_) * kSlotCount, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // take() hands out consecutive signalLength_ pieces. The calls below number exactly six per
    // slot plus three, so the last piece ends at the end of signalMemory_.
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
        // Slot s owns gateMemory_[s * signalLength_ .. (s + 1) * signalLength_). intSamples points
        // past its history, so indices -historyLength_ .. blockLength_ - 1 stay inside it.
        gate.intSamples = gateMemory_.data() + static_cast<size_t>(s) * signalLength_ + historyLength_;
    }
    bindSignal(globalAftertouchSignal_, take(), SignalRecord::kControlRate, 1);
    bindSignal(modWheelSignal_, take(), SignalRecord::kControlRate, 1);
    bindSignal(expressionSignal_, take(), SignalRecord::kControlRate, 1);
    return true;
}

// Resets the record, then points samples historyLength_ floats into its piece, so negative indices
// down to -historyLength_ reach the stored history.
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
        // High-passes start at 10 Hz, low-passes at 1000 Hz, all resonances at 0.707.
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
        // Handed to every amplifier's process() as the per-slot started flags.
        slotStarted_[s] = 1;
    }
    // A re-init therefore drops every route before makeDefaultRoutes installs the defaults again.
    for (auto& destination : routing_)
        for (auto& row : destination)
            for (int32_t& cell : row) cell = -1;
}

void SynthEngine::setInitialEngineValues() {
    masterTune_ = 1.0f;
    keyScaling_ = KeyScaling{};
    // 2^(1/12), about 1.0594631.
    semitone_ = std::pow(2.0, 1.0 / 12.0);
    controllers_ = ControllerState{};
    // Needs blockLength_ from initModules, because it also derives blockDurationMs_; 44 frames at
    // 44100 Hz gives about 0.998 ms.
    setEngineRate(sampleRate_);
    glide_ = GlideSettings{};
    masterLevel_ = 1.0f;
    pedals_ = PedalSwitches{};
    effects_ = EffectSwitches{};
    logisticR_ = 0.9999999;
    logisticX_ = 0.1;
    noteRing_.clear();
    copiesPerVoice_ = 1;
    arpeggiator_ = Arpeggiator{};

    chordWindowBlocks_ = static_cast<int>(samplesPerMs_ * kChordWindowMs / blockLength_);
    for (KeyboardZone& zone : zones_) {
        zone = KeyboardZone{};
        // -1 marks an empty voice entry and an empty held-key entry.
        std::fill(std::begin(zone.voices), std::end(zone.voices), -1);
        std::fill(std::begin(zone.heldKeys), std::end(zone.heldKeys), -1);
        // One block past the window, so no zone begins inside a chord window.
        zone.blocksSinceChordStart = chordWindowBlocks_ + 1;
    }
    std::fill(std::begin(nextCopy_), std::end(nextCopy_), 0);
    std::fill(std::begin(lastCopy_), std::end(lastCopy_), 0);

    // 0.007874016 is 1/127, so velocity 127 maps to 1.0 and 64 to about 0.504.
    for (int i = 0; i < kKeyCount; ++i) velocityTable_[i] = static_cast<float>(i) * 0.007874016f;
    // Index n + 36; n = -36 stores 0.25, n = 12 stores 2 and n = 71 about 60.4.
    for (int n = kSemitoneLow; n <= kSemitoneHigh; ++n)
        semitoneRatios_[n - kSemitoneLow] = static_cast<float>(std::pow(2.0, n / 12.0));
}

// At 48000 Hz the 10 ms gain smoothing becomes 1 - e^(-1/480), about 0.00208.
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

// Every step tolerates a partial or repeated init, so free may run after any failure and twice.
void SynthEngine::free() {
    initialised_ = 0;  // nothing may render from the released buffers
    for (FilterModule& filter : filters_) filter.free();
    for (OscillatorBank& bank : banks_) bank.free();
    for (EnvelopeModule& envelope : envelopes_) envelope.free();
    for (VcaModule& amplifier : amplifiers_) amplifier.free();
    for (LfoModule& lfo : lfos_) lfo.free();
    subOscillator_.free();
    mixer_.free();
    matrix_.free();
    for (RingModulator& ring : ringModulators_) ring.free();
    chorus_.free();
    delay_.free();
    // These pointed into the amplifiers' memory, which was just released.
    for (auto& outputs : amplifierOutput_)
        for (const float*& output : outputs) output = nullptr;
    std::vector<float>().swap(outputLeft_);
    std::vector<float>().swap(outputRight_);
    for (auto& buffer : voiceOutputs_) std::vector<float>().swap(buffer);
    for (auto& buffer : blockBuffers_) std::vector<float>().swap(buffer);
    // The records are cleared before their memory goes, so no record is left pointing into a
    // released vector.
    clearSignalRecords();
    std::vector<float>().swap(signalMemory_);
    std::vector<int32_t>().swap(gateMemory_);
    sharedTables_ = nullptr;
    bufferedFrames_ = 0;
    // initialised_ is 0 here, so every voice's count is published as 0.
    publishVoiceActivity();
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
    // An unusable rate changes nothing, not even slot states.
    if (!isUsableSampleRate(rate)) return;
    for (SlotSettings& slot : slots_) {
        slot.state = kSlotEnded;
        slot.previousState = kSlotEnded;
    }
    // Before init there are no modules to flush or rates to move; only the block duration and
    // chord window follow the new rate.
    if (initialised_) {
        for (int s = 0; s < kSlotCount; ++s) {
            forceEnvelopesIdle(s);
            endSlotInModules(s);
        }
        // one block with every slot ended flushes what the modules still hold
        for (EnvelopeModule& envelope : envelopes_) envelope.process();
        // The flush block runs at the old rate. Only afterwards are the modules moved, so what
        // they still hold is flushed with the coefficients it was made with.
        for (OscillatorBank& bank : banks_) bank.process();
        for (FilterModule& filter : filters_) filter.process();
        // Biquad::init receives the sample period, 1/rate.
        for (Biquad& highPass : busHighPass_) highPass.init(1.0f / rate);
        mixer_.process();
        matrix_.process();
        for (LfoModule& lfo : lfos_) lfo.process();
        subOscillator_.process();
        for (VcaModule& amplifier : amplifiers_) amplifier.process(slotStarted_);

        for (FilterModule& filter : filters_) filter.setSampleRate(rate);
        for (OscillatorBank& bank : banks_) bank.setSampleRate(rate);
        for (EnvelopeModule& envelope : envelopes_) envelope.setSampleRate(rate);
        for (VcaModule& amplifier : amplifiers_) amplifier.setSampleRate(rate);
        mixer_.setSampleRate(rate);
        matrix_.setSampleRate(rate);
        for (RingModulator& ring : ringModulators_) ring.setSampleRate(rate);
        delay_.setSampleRate(rate);
        chorus_.setSampleRate(rate);
        outputStage_.setSampleRate(rate);
        for (LfoModule& lfo : lfos_) lfo.setSampleRate(rate);
        subOscillator_.setSampleRate(rate);
        // The bus and effect memories are emptied after the rate change so no state from the old
        // rate survives.
        clearSignalMemory();
    }
    // For example, 44 frames at 48000 Hz lasts about 0.917 ms.
    blockDurationMs_ = static_cast<float>(blockLength_) / (rate * 0.001f);
    // the chord window lasts the same time at any rate
    if (blockLength_ > 0) chordWindowBlocks_ = static_cast<int>(rate * 0.001f * kChordWindowMs / blockLength_);
}

// The shared envelope record carries the slot; every envelope of the slot is forced idle at once.
void SynthEngine::forceEnvelopesIdle(int s) {
    envelopeMessage_.slot = s;
    for (EnvelopeModule& envelope : envelopes_) envelope.message(envelopeMessage_, EnvelopeModule::kCodeForceIdle);
}

// Each module has its own record with its own slot and state fields, so every one is set before
// its message is sent.
void SynthEngine::endSlotInModules(int s) {
    amplifierMessage_.slot = s;
    amplifierMessage_.state = kSlotEnded;
    for (VcaModule& amplifier : amplifiers_) amplifier.message(amplifierMessage_, VcaModule::kCodeSlotState);
    filterMessage_.slot = s;
    filterMessage_.state = kSlotEnded;
    for (FilterModule& filter : filters_) filter.message(filterMessage_, FilterModule::kCodeSlotState);
    bankMessage_.slot = s;
    bankMessage_.state = kSlotEnded;
    for (OscillatorBank& bank : banks_) bank.message(bankMessage_, OscillatorBank::kCodeSlot);
    mixerMessage_.slot = s;
    mixerMessage_.slotState = kSlotEnded;
    mixer_.message(mixerMessage_, VoiceMixer::kCodeSetSlotState);
    matrixMessage_.voiceSlot = s;
    matrixMessage_.slotState = kSlotEnded;
    matrix_.message(matrixMessage_, ModMatrix::kCodeSetSlotState);
}

void SynthEngine::clearSignalMemory() {
    for (OversamplingFilter& filter : upsampling_) filter = OversamplingFilter{};
    for (OversamplingFilter& filter : downsampling_) filter = OversamplingFilter{};
    // The oversampled block buffers are zeroed along with the filters that feed them.
    for (auto& channel : oversampled_) std::fill(std::begin(channel), std::end(channel), 0.0f);
    for (Biquad& highPass : busHighPass_) highPass.clearMemory();
    chorus_.clear();
    delay_.clear();
    outputStage_.clear();
    // frames already buffered come out as silence
    std::fill(outputLeft_.begin(), outputLeft_.end(), 0.0f);
    std::fill(outputRight_.begin(), outputRight_.end(), 0.0f);
    for (auto& buffer : voiceOutputs_) std::fill(buffer.begin(), buffer.end(), 0.0f);
}

void SynthEngine::reset() {
    for (int s = 0; s < kSlotCount; ++s) {
        // The state is ended even before init; the modules are only told once they exist.
        slots_[s].state = kSlotEnded;
        if (!initialised_) continue;
        forceEnvelopesIdle(s);
        // the modules learn it too, or they would go on rendering slots nobody hears
        endSlotInModules(s);
    }
    // Lit keys are reported as released so the notifier's key display matches the silenced slots.
    releaseKeyLights();
    // the buffered count stays: frames already buffered come out as silence
    if (initialised_) clearSignalMemory();
    publishVoiceActivity();
}

// The note-off goes into the note ring for the next block to drain, while reset ends every slot at
// once.
void SynthEngine::allNotesOffAndReset() {
    EngineCommand cmd{};
    cmd.flag = kNoteOffKind;
    cmd.key = NoteRing::kAllNotesOff;
    message(cmd, ENG_NOTE_EVENT);
    reset();
}

// Relaxed loads: each count is read on its own, with no ordering against other engine state.
int SynthEngine::voiceActivity(int voice) const {
    if (voice < 0 || voice >= kEngineVoiceCount) return 0;
    return voiceActivity_[voice].load(std::memory_order_relaxed);
}

// Slot of a voice's copy = voice + kEngineVoiceCount * copy; with eight voices, voice 2 copy 1 is
// slot 10.
void SynthEngine::publishVoiceActivity() {
    for (int voice = 0; voice < kEngineVoiceCount; ++voice) {
        int active = 0;
        if (initialised_)
            for (int copy = 0; copy < copiesPerVoice_; ++copy)
                if (gateIsOn(voice + kEngineVoiceCount * copy)) ++active;
        voiceActivity_[voice].store(active, std::memory_order_relaxed);
    }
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
    // Counts from 2 to 9, or above 10, deliver stereo; 0 or 1 deliver mono. For example, 6 gives
    // 2.
    if (outputChannelCount_ == kTenOutputChannelCount) return kTenOutputChannelCount;
    return outputChannelCount_ >= 2 ? 2 : 1;
}

void SynthEngine::deliverSilence(float* const* outputs, int offset, int frames) const {
    // Both a null array and null entries are skipped.
    if (outputs == nullptr) return;
    const int channels = deliveredChannelCount();
    for (int c = 0; c < channels; ++c)
        if (outputs[c] != nullptr) std::fill(outputs[c] + offset, outputs[c] + offset + frames, 0.0f);
}

int SynthEngine::pull(float* const* outputs, int offset, int& frames, int& more, bool accumulate) {
    // A negative request is treated as 0.
    const int wanted = std::max(frames, 0);
    if (!initialised_) {
        // nothing was allocated to render from: the wanted frames are silence
        if (!accumulate) deliverSilence(outputs, offset, wanted);
        frames = wanted;
        more = 0;
        return 0;
    }

    // At most one block per call. For example, with 20 buffered and 100 wanted, one render makes
    // 64; all 64 are delivered, `more` is 0, and the caller asks again for the rest.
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
            // Shifts the frames still buffered to the front; the ranges overlap, hence memmove.
            std::memmove(source.data(), source.data() + n, sizeof(float) * (bufferedFrames_ - n));
        };
        const int channels = deliveredChannelCount();
        if (outputs != nullptr) {
            deliver(outputs[0], outputLeft_);
            if (channels >= 2) deliver(outputs[1], outputRight_);
            // Per-voice outputs are written only when they were allocated and the caller passes
            // ten channels.
            if (hasVoiceOutputs() && channels == kTenOutputChannelCount)
                for (int k = 0; k < kEngineVoiceCount; ++k) deliver(outputs[2 + k], voiceOutputs_[k]);
        }
        consume(outputLeft_);
        consume(outputRight_);
        // Without the ten-output configuration the voice vectors are empty and must not be
        // shifted.
        if (hasVoiceOutputs())
            for (auto& buffer : voiceOutputs_) consume(buffer);
        bufferedFrames_ -= n;
    }
    more = bufferedFrames_ > 0 ? 1 : 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Controller signals

SignalRecord* SynthEngine::controllerSignal(int source, int slot) {
    if (!initialised_) return nullptr;
    // An out-of-range slot is clamped, and the engine-wide sources return the same record whatever
    // the slot.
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
    // Every record handed out counts one user; releaseControllerSignal takes it back.
    ++controllerUsers_;
    return record;
}

void SynthEngine::releaseControllerSignal(int source, int /*slot*/) {
    // Sources outside 19-28 are ignored, and the count never drops below zero.
    if (!initialised_ || source < kSourceKeyFollow || source > kSourceGlobalAftertouch) return;
    if (controllerUsers_ > 0) --controllerUsers_;
}

// ---------------------------------------------------------------------------------------------
// Inspection

const KeyboardZone& SynthEngine::zone(int zone) const { return zones_[std::clamp(zone, 0, kZoneCount - 1)]; }

// Any index outside the table returns -1 instead of reading past it.
int SynthEngine::routingCell(int destination, int voice, int cell) const {
    if (destination < 0 || destination >= kRoutingDestinationCount || voice < 0 || voice >= kRoutingRowCount ||
        cell < 0 || cell >= kRoutingCellCount)
        return -1;
    return routing_[destination][voice][cell];
}

float SynthEngine::semitoneRatio(int semitones) const {
    // Clamped, so semitoneRatio(100) returns the ratio stored for 71, about 60.4.
    return semitoneRatios_[std::clamp(semitones, kSemitoneLow, kSemitoneHigh) - kSemitoneLow];
}

}  // namespace obel
