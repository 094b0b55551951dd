// Routes from the sources (module outputs and controller signals) to module inputs, per engine voice.
#include <algorithm>

#include "engine/SynthEngine.h"

namespace obel {

namespace {

// Destination ids, grouped by module (ranges inclusive).
constexpr int kDestBank1First = 0;    // 0-6 line I bank inputs 9-15
constexpr int kDestBank1Sync = 7;     // line I bank input 7
constexpr int kDestBank2First = 8;    // 8-14 line II bank inputs 9-15
// Each filter takes eight consecutive ids in kFilterInputOrder: 30 gives filter (30 - 15) / 8 = 1
// and entry 15 % 8 = 7, its audio input.
constexpr int kDestFilterFirst = 15;  // 15-46: eight inputs of HP I, HP II, LP I, LP II
constexpr int kFilterInputsPerFilter = 8;
constexpr int kDestMixerAudioFirst = 47;  // 47-52 audio of mixer cells 0-5
constexpr int kDestMixerModFirst = 53;    // 53-56 modulation of mixer cells 0-3
// Each amplifier has seven ids: audio, five inputs, then modulation; 64-70 repeat the pattern for
// the second, so both modulation ids sit six past their audio id.
constexpr int kDestAmp1Audio = 57;
constexpr int kDestAmp1First = 58;  // 58-62 amplifier inputs 4-8
constexpr int kDestAmp1Modulation = 63;
constexpr int kDestAmp2Audio = 64;
constexpr int kDestAmp2First = 65;
constexpr int kDestAmp2Modulation = 70;
constexpr int kDestSubOscSpeed = 71;
// The LFO, retrigger and gate ranges hold one id per module: 72 and 73 are the speeds of LFO 1 and
// 2, and 78-81 are the gates of the four envelopes.
constexpr int kDestLfoSpeedFirst = 72;
constexpr int kDestLfoAmountFirst = 74;
constexpr int kDestLfoRetriggerFirst = 76;
constexpr int kDestEnvelopeGateFirst = 78;
// The ids interleave envelopes: local = d - 82 picks envelope local % kEnvelopeCount and the input
// local / kEnvelopeCount past the initial level, so 87 is the second input of envelope 1.
constexpr int kDestEnvelopeModFirst = 82;  // 82-101: five inputs (2-6) of the four envelopes
constexpr int kDestMatrixFirst = 102;      // 102-111 matrix slots 0-9
constexpr int kDestLast = kRoutingDestinationCount - 1;

constexpr int kBankFirstInput = OscillatorBank::kInputVibrato;  // 9
// The filter inputs in the order of their destination ids.
constexpr int kFilterInputOrder[kFilterInputsPerFilter] = {
    FilterModule::kInputVibrato,       FilterModule::kInputEnvelope,   FilterModule::kInputCutoffMod,
    FilterModule::kInputResonanceMod,  FilterModule::kInputAftertouch, FilterModule::kInputVelocity,
    FilterModule::kInputKeyBrilliance, FilterModule::kInputAudio};
// Amplifier ids one to five past the audio id map onto input kAmplifierFirstInput + local - 1, so
// 60 (local 3) reaches input 6.
constexpr int kAmplifierFirstInput = VcaModule::kInputEnvelope;  // 4

// Source ids of module outputs.
constexpr int kSourceBank1First = 0;  // 0-2 line I bank outputs 6, 8, 7; 3-5 line II
constexpr int kSourceFilterFirst = 6;
constexpr int kSourceAmplifier1 = 10;
constexpr int kSourceEnvelopeFirst = 12;
// Each mixer source id reads mixer output 2 × (source - 16), so 17 reads output 2.
constexpr int kSourceMixerFirst = 16;  // mixer cells 0, 2, 4
constexpr int kSourceLfo1 = 29;
constexpr int kSourceLfo2 = 30;
constexpr int kSourceSubOsc = 31;
constexpr int kSourceMatrixFirst = 32;
constexpr int kSourceLast = kRoutingSourceCount - 1;
constexpr int kBankOutputs[3] = {OscillatorBank::kOutputMix, OscillatorBank::kOutputSine,
                                 OscillatorBank::kOutputEvents};
// Only line I's amplifier is a source, through this output number.
constexpr int kAmplifierOutputNumber = 2;

// Summing destinations get kRoutingCellCount cells and all others one. The listed ids are bank
// inputs 11, 14 and 15 of each line, the cutoff and resonance modulation of each filter (17 - 15 =
// 2 and 18 - 15 = 3 in kFilterInputOrder) and both amplifier modulations; the ranges add mixer
// modulation, LFO speed and amount, and the envelope inputs.
bool isSumming(int destination) {
    // clang-format off
    switch (destination) {
        case 2: case 5: case 6: case 10: case 13: case 14:
        case 17: case 18: case 25: case 26: case 33: case 34: case 41: case 42:
        case 63: case 70:
            return true;
        default:
            return (destination >= kDestMixerModFirst && destination <= 56) ||
                   (destination >= kDestLfoSpeedFirst && destination <= 75) ||
                   (destination >= kDestEnvelopeModFirst && destination <= 101);
    }
    // clang-format on
}

// The controller ids form one inclusive range, handed to controllerSignal.
bool isControllerSource(int source) { return source >= kSourceKeyFollow && source <= kSourceGlobalAftertouch; }

}  // namespace

// Out-of-range ids have no cells, so loops over them do nothing.
int SynthEngine::inputCount(int destination) {
    if (destination < 0 || destination > kDestLast) return 0;
    return isSumming(destination) ? kRoutingCellCount : 1;
}

// A negative destination means: drop this source from every destination of the voice, and a bad
// source is then ignored with 0 rather than refused. Otherwise the first cell holding -1 takes the
// source, and a full destination returns 1.
int SynthEngine::connect(int source, int destination, int voice) {
    // Ids come from stored programs: anything out of range is refused rather than indexing past a table.
    if (!initialised_ || voice < 0 || voice >= kEngineVoiceCount) return 1;
    if (destination < 0) {
        if (source < 0 || source > kSourceLast) return 0;
        for (int d = 0; d <= kDestLast; ++d) disconnect(d, source, voice);
        return 0;
    }
    if (source < 0 || source > kSourceLast || destination > kDestLast) return 1;
    int32_t* cells = routing_[destination][voice];
    const int count = inputCount(destination);
    int32_t* free = std::find(cells, cells + count, -1);
    if (free == cells + count) return 1;
    // Each engine voice owns kMaxCopiesPerVoice module slots at voice + kEngineVoiceCount × copy,
    // so copy 1 of voice 3 is slot 3 + kEngineVoiceCount; sourceSignal is called once per copy.
    for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
        const int s = voice + kEngineVoiceCount * copy;
        connectInput(destination, sourceSignal(source, s), s, source);
    }
    *free = source;
    return 0;
}

// A source of -1 clears every occupied cell; otherwise only cells holding that source are cleared,
// so a source taking several cells of a summing input loses them all.
void SynthEngine::disconnect(int destination, int source, int voice) {
    if (!initialised_ || destination < 0 || destination > kDestLast || voice < 0 || voice >= kEngineVoiceCount) return;
    int32_t* cells = routing_[destination][voice];
    for (int k = 0; k < inputCount(destination); ++k) {
        const int held = cells[k];
        if (held < 0 || (source != -1 && held != source)) continue;
        for (int copy = 0; copy < kMaxCopiesPerVoice; ++copy) {
            const int s = voice + kEngineVoiceCount * copy;
            // Each copy drops its input before releasing the source, matching the one sourceSignal
            // call that connect made for it.
            disconnectInput(destination, s, held);
            releaseSource(held, s);
        }
        cells[k] = -1;
    }
}

// The tests run in rising id order, each relying on the earlier ones to exclude lower ids: d = 10
// passes the first two and lands on line II input 9 + 10 - 8 = 11.
int SynthEngine::connectInput(int d, SignalRecord* signal, int slot, int source) {
    if (d < 0 || d > kDestLast) return 1;
    if (d < kDestBank1Sync) return banks_[kLine1].connectInput(kBankFirstInput + d, signal, slot, source);
    if (d == kDestBank1Sync) return banks_[kLine1].connectInput(OscillatorBank::kInputSync, signal, slot, source);
    if (d < kDestFilterFirst)
        return banks_[kLine2].connectInput(kBankFirstInput + d - kDestBank2First, signal, slot, source);
    if (d < kDestMixerAudioFirst) {
        FilterModule& filter = filters_[(d - kDestFilterFirst) / kFilterInputsPerFilter];
        const int input = kFilterInputOrder[(d - kDestFilterFirst) % kFilterInputsPerFilter];
        // The filter's audio input takes no source id, unlike its modulation inputs.
        if (input == FilterModule::kInputAudio) return filter.connectAudioInput(signal, slot);
        return filter.connectInput(input, signal, slot, source);
    }
    if (d < kDestMixerModFirst) return mixer_.connectCellInput(d - kDestMixerAudioFirst, signal, slot);
    if (d < kDestAmp1Audio) return mixer_.connectModInput(d - kDestMixerModFirst, signal, slot, source);
    if (d <= kDestAmp2Modulation) {
        const int line = d < kDestAmp2Audio ? kLine1 : kLine2;
        const int local = d - (line == kLine1 ? kDestAmp1Audio : kDestAmp2Audio);
        VcaModule& amplifier = amplifiers_[line];
        if (local == 0) return amplifier.connectAudioInput(VcaModule::kInputAudio, signal, slot);
        if (local == kDestAmp1Modulation - kDestAmp1Audio)
            return amplifier.connectInput(VcaModule::kInputModulation, signal, slot, source);
        return amplifier.connectInput(kAmplifierFirstInput + local - 1, signal, slot, source);
    }
    if (d == kDestSubOscSpeed) return subOscillator_.connectInput(SubOscModule::kInputSpeed, signal, slot, source);
    if (d < kDestLfoAmountFirst)
        return lfos_[d - kDestLfoSpeedFirst].connectInput(LfoModule::kInputSpeed, signal, slot, source);
    if (d < kDestLfoRetriggerFirst)
        return lfos_[d - kDestLfoAmountFirst].connectInput(LfoModule::kInputAmount, signal, slot, source);
    if (d < kDestEnvelopeGateFirst)
        return lfos_[d - kDestLfoRetriggerFirst].connectInput(LfoModule::kInputRetrigger, signal, slot, source);
    if (d < kDestEnvelopeModFirst)
        return envelopes_[d - kDestEnvelopeGateFirst].connectGate(EnvelopeModule::kInputGate, signal, slot);
    if (d < kDestMatrixFirst) {
        const int local = d - kDestEnvelopeModFirst;
        return envelopes_[local % kEnvelopeCount].connectInput(
            EnvelopeModule::kInputInitialLevel + local / kEnvelopeCount, signal, slot, source);
    }
    // Ids 102-111 give matrix slots 0-9; ModMatrix clamps the slot itself.
    return matrix_.connectInput(d - kDestMatrixFirst, signal, slot);
}

// Mirrors connectInput's id mapping range by range; the mixer cells' audio, the amplifiers' audio,
// the envelope gates and the matrix take no source id.
void SynthEngine::disconnectInput(int d, int slot, int source) {
    if (d < 0 || d > kDestLast) return;
    if (d < kDestBank1Sync) {
        banks_[kLine1].disconnectInput(kBankFirstInput + d, slot, source);
    } else if (d == kDestBank1Sync) {
        banks_[kLine1].disconnectInput(OscillatorBank::kInputSync, slot, source);
    } else if (d < kDestFilterFirst) {
        banks_[kLine2].disconnectInput(kBankFirstInput + d - kDestBank2First, slot, source);
    } else if (d < kDestMixerAudioFirst) {
        filters_[(d - kDestFilterFirst) / kFilterInputsPerFilter].disconnectInput(
            kFilterInputOrder[(d - kDestFilterFirst) % kFilterInputsPerFilter], slot, source);
    } else if (d < kDestMixerModFirst) {
        mixer_.disconnectCellInput(d - kDestMixerAudioFirst, slot);
    } else if (d < kDestAmp1Audio) {
        mixer_.disconnectModInput(d - kDestMixerModFirst, slot, source);
    } else if (d <= kDestAmp2Modulation) {
        const int line = d < kDestAmp2Audio ? kLine1 : kLine2;
        const int local = d - (line == kLine1 ? kDestAmp1Audio : kDestAmp2Audio);
        VcaModule& amplifier = amplifiers_[line];
        if (local == 0)
            amplifier.disconnectAudioInput(VcaModule::kInputAudio, slot);
        else if (local == kDestAmp1Modulation - kDestAmp1Audio)
            amplifier.disconnectInput(VcaModule::kInputModulation, slot, source);
        else
            amplifier.disconnectInput(kAmplifierFirstInput + local - 1, slot, source);
    } else if (d == kDestSubOscSpeed) {
        subOscillator_.disconnectInput(SubOscModule::kInputSpeed, slot, source);
    } else if (d < kDestLfoAmountFirst) {
        lfos_[d - kDestLfoSpeedFirst].disconnectInput(LfoModule::kInputSpeed, slot, source);
    } else if (d < kDestLfoRetriggerFirst) {
        lfos_[d - kDestLfoAmountFirst].disconnectInput(LfoModule::kInputAmount, slot, source);
    } else if (d < kDestEnvelopeGateFirst) {
        lfos_[d - kDestLfoRetriggerFirst].disconnectInput(LfoModule::kInputRetrigger, slot, source);
    } else if (d < kDestEnvelopeModFirst) {
        envelopes_[d - kDestEnvelopeGateFirst].disconnectGate(EnvelopeModule::kInputGate, slot);
    } else if (d < kDestMatrixFirst) {
        const int local = d - kDestEnvelopeModFirst;
        envelopes_[local % kEnvelopeCount].disconnectInput(EnvelopeModule::kInputInitialLevel + local / kEnvelopeCount,
                                                           slot, source);
    } else {
        matrix_.disconnectInput(d - kDestMatrixFirst, slot);
    }
}

// Returns null before init, for out-of-range ids and for kRoutingSourceNone; the slot is clamped
// before any module sees it.
SignalRecord* SynthEngine::sourceSignal(int source, int slot) {
    if (!initialised_ || source < 0 || source > kSourceLast || source == kRoutingSourceNone) return nullptr;
    slot = clampSlot(slot);
    if (source < kSourceFilterFirst) return banks_[source / 3].output(kBankOutputs[source % 3], slot);
    if (source < kSourceAmplifier1) return filters_[source - kSourceFilterFirst].output(0, slot);
    if (source == kSourceAmplifier1) return amplifiers_[kLine1].output(kAmplifierOutputNumber, slot);
    if (source < kSourceMixerFirst) return envelopes_[source - kSourceEnvelopeFirst].output(0, slot);
    if (source < kSourceKeyFollow) return mixer_.output(2 * (source - kSourceMixerFirst), slot);
    if (isControllerSource(source)) return controllerSignal(source, slot);
    if (source == kSourceLfo1 || source == kSourceLfo2)
        return lfos_[source - kSourceLfo1].output(LfoModule::kOutputValue, slot);
    if (source == kSourceSubOsc) return subOscillator_.output(SubOscModule::kOutputValue, slot);
    // Ids left after the sub-oscillator reach matrix slot source - 32, and ModMatrix::output
    // counts a user for that whole matrix slot.
    return matrix_.output(source - kSourceMatrixFirst, slot);
}

// Must mirror sourceSignal's mapping so each release meets the output the matching call handed
// out; the mixer and the matrix release by output alone, without the slot.
void SynthEngine::releaseSource(int source, int slot) {
    if (!initialised_ || source < 0 || source > kSourceLast || source == kRoutingSourceNone) return;
    slot = clampSlot(slot);
    if (source < kSourceFilterFirst)
        banks_[source / 3].releaseOutput(kBankOutputs[source % 3], slot);
    else if (source < kSourceAmplifier1)
        filters_[source - kSourceFilterFirst].releaseOutput(0, slot);
    else if (source == kSourceAmplifier1)
        amplifiers_[kLine1].releaseOutput(kAmplifierOutputNumber, slot);
    else if (source < kSourceMixerFirst)
        envelopes_[source - kSourceEnvelopeFirst].releaseOutput(0, slot);
    else if (source < kSourceKeyFollow)
        mixer_.releaseOutput(2 * (source - kSourceMixerFirst));
    else if (isControllerSource(source))
        releaseControllerSignal(source, slot);
    else if (source == kSourceLfo1 || source == kSourceLfo2)
        lfos_[source - kSourceLfo1].releaseOutput(LfoModule::kOutputValue, slot);
    else if (source == kSourceSubOsc)
        subOscillator_.releaseOutput(SubOscModule::kOutputValue, slot);
    else
        matrix_.releaseOutput(source - kSourceMatrixFirst);
}

// The routes every voice starts with: oscillators straight into the amplifiers, the envelopes on
// the gate and into filters and amplifiers, touch, bend and keyboard scaling where they belong,
// the sub-oscillator as vibrato and tremolo, line II as sync master of line I.
void SynthEngine::makeDefaultRoutes() {
    // Pairs are {destination, source}, the reverse of connect's argument order: {57, 0} sends line
    // I's bank mix output to amplifier 1's audio, and {7, 5} sends line II's event output (5 % 3 =
    // 2) to line I's sync.
    static constexpr struct {
        int destination;
        int source;
    } kRoutes[] = {
        {57, 0},  {64, 3},  {78, 22}, {79, 22}, {80, 22}, {81, 22}, {16, 12}, {32, 12}, {58, 13}, {24, 14}, {40, 14},
        {65, 15}, {19, 25}, {27, 25}, {35, 25}, {43, 25}, {20, 24}, {28, 24}, {36, 24}, {44, 24}, {61, 25}, {68, 25},
        {62, 24}, {69, 24}, {0, 31},  {8, 31},  {1, 26},  {9, 26},  {3, 25},  {11, 25}, {15, 31}, {23, 31}, {31, 31},
        {39, 31}, {21, 20}, {29, 20}, {37, 20}, {45, 20}, {59, 31}, {66, 31}, {60, 21}, {67, 21}, {7, 5},
    };
    // Every voice gets the same routes; connect refuses all of them before init.
    for (int voice = 0; voice < kEngineVoiceCount; ++voice)
        for (const auto& route : kRoutes) connect(route.source, route.destination, voice);
    // Global aftertouch reaches the sub-oscillator's speed for voice 0 only.
    connect(kSourceGlobalAftertouch, kDestSubOscSpeed, 0);
}

}  // namespace obel
