// The line routing switches: inserting and removing a line's high-pass, low-pass and mixer stages,
// and feeding both oscillators into line I, through the engine's routing.
#include "engine/SynthEngine.h"
#include "plugin/ParameterDispatcher.h"
#include "parameters/ParameterReadings.h"

namespace obel {

namespace {

// Routing ids of one line's chain: head, high-pass, low-pass, mixer, amplifier (in this order).
struct LineChain {
    int oscillator;  // main (waveform mix) output
    int sine;        // sine output, fed to the mixer's sine cell
    int highPassIn, highPassOut;
    int lowPassIn, lowPassOut;
    int mixerIn, mixerSineIn, mixerOut;
    int amplifierIn;
};
constexpr LineChain kChains[kLineCount] = {
    {0, 1, 22, 6, 38, 8, 47, 48, 16, 57},
    {3, 4, 30, 7, 46, 9, 49, 50, 17, 64},
};
constexpr int kOscMixOutput = 18;   // mixer output of cells 4 and 5
constexpr int kOscMixCellAIn = 51;  // oscillator I
constexpr int kOscMixCellBIn = 52;  // oscillator II

struct StagePorts {
    int in;
    int out;
};

}  // namespace

int32_t& ParameterDispatcher::stageState(int voice, int line, Stage stage) {
    VoiceRoutingState& state = routing_[voice];
    switch (stage) {
        case Stage::HighPass: return line == 0 ? state.hp1On : state.hp2On;
        case Stage::LowPass: return line == 0 ? state.lp1On : state.lp2On;
        case Stage::Mixer: break;
    }
    return line == 0 ? state.mixer1On : state.mixer2On;
}

namespace {

StagePorts portsOf(int line, int stage) {
    const LineChain& chain = kChains[line];
    switch (stage) {
        case 0: return {chain.highPassIn, chain.highPassOut};
        case 1: return {chain.lowPassIn, chain.lowPassOut};
        default: return {chain.mixerIn, chain.mixerOut};
    }
}

}  // namespace

// The output of the nearest active element before the stage (a stage output or the head).
int ParameterDispatcher::previousOutput(int voice, int line, Stage stage) {
    for (int before = static_cast<int>(stage) - 1; before >= 0; --before)
        if (stageState(voice, line, static_cast<Stage>(before))) return portsOf(line, before).out;
    if (line == 0 && routing_[voice].oscMixOn) return kOscMixOutput;
    return kChains[line].oscillator;
}

// The input of the nearest active element after the stage (a stage input or the amplifier).
int ParameterDispatcher::nextInput(int voice, int line, Stage stage) {
    for (int after = static_cast<int>(stage) + 1; after <= static_cast<int>(Stage::Mixer); ++after)
        if (stageState(voice, line, static_cast<Stage>(after))) return portsOf(line, after).in;
    return kChains[line].amplifierIn;
}

int ParameterDispatcher::firstLineOneInput(int voice) { return nextInput(voice, 0, static_cast<Stage>(-1)); }

void ParameterDispatcher::setStage(int voice, int line, Stage stage, bool on) {
    int32_t& state = stageState(voice, line, stage);
    if ((state != 0) == on) return;
    const int previous = previousOutput(voice, line, stage);
    const int next = nextInput(voice, line, stage);
    const StagePorts ports = portsOf(line, static_cast<int>(stage));
    const LineChain& chain = kChains[line];
    state = on ? 1 : 0;
    if (on) {
        disconnectRoute(next, previous, voice);
        connectRoute(previous, ports.in, voice);
        connectRoute(ports.out, next, voice);
        if (stage == Stage::Mixer) connectRoute(chain.sine, chain.mixerSineIn, voice);
    } else {
        disconnectRoute(ports.in, previous, voice);
        disconnectRoute(next, ports.out, voice);
        connectRoute(previous, next, voice);
        if (stage == Stage::Mixer) disconnectRoute(chain.mixerSineIn, chain.sine, voice);
    }
}

void ParameterDispatcher::applyStageSwitch(int patch, int line, Stage stage) {
    static constexpr ExtendedIndex kSwitch[] = {ExtendedIndex::ON_HIGHT1, ExtendedIndex::ON_LOW1,
                                                ExtendedIndex::OSC1_ON_SIN};
    const bool on = switchOn(extendedWord(patch, kSwitch[static_cast<int>(stage)], line)) != 0;
    forEachVoice(patch, [&](int voice) {
        // Line II waits while its oscillator feeds line I; its words take effect when that ends.
        if (line == 1 && routing_[voice].oscMixOn) return;
        setStage(voice, line, stage, on);
    });
    // The filter level moves between the amplifier and the mixer cell with the mixer stage.
    if (stage == Stage::Mixer) reapply(perPatchId(patch, PatchIndex::LEVEL_VCF1) + line * kLine2PatchIndexOffset);
}

void ParameterDispatcher::applyOscillatorMix(int patch) {
    forEachVoice(patch, [&](int voice) {
        VoiceRoutingState& state = routing_[voice];
        const float mix = voiceWord(patch, PatchIndex::MIXE);
        if (switchOn(extendedWord(patch, ExtendedIndex::OSC2_DERIVE))) {
            command_.value = 1.0f;
            send(ENG_LINE_MIX);
            command_.selector = 4;
            command_.value = mix;
            send(ENG_MIXER_CELL);
            command_.selector = 5;
            command_.value = 1.0f - mix;
            send(ENG_MIXER_CELL);
            if (state.oscMixOn) return;
            state.oscMixOn = 1;
            setStage(voice, 1, Stage::HighPass, false);
            setStage(voice, 1, Stage::LowPass, false);
            setStage(voice, 1, Stage::Mixer, false);
            disconnectRoute(kChains[1].amplifierIn, kChains[1].oscillator, voice);
            const int first = firstLineOneInput(voice);
            disconnectRoute(first, kChains[0].oscillator, voice);
            connectRoute(kChains[0].oscillator, kOscMixCellAIn, voice);
            connectRoute(kChains[1].oscillator, kOscMixCellBIn, voice);
            connectRoute(kOscMixOutput, first, voice);
            return;
        }
        command_.value = mix;
        send(ENG_LINE_MIX);
        if (!state.oscMixOn) return;
        state.oscMixOn = 0;
        const int first = firstLineOneInput(voice);
        disconnectRoute(kOscMixCellAIn, kChains[0].oscillator, voice);
        disconnectRoute(kOscMixCellBIn, kChains[1].oscillator, voice);
        disconnectRoute(first, kOscMixOutput, voice);
        connectRoute(kChains[0].oscillator, first, voice);
        connectRoute(kChains[1].oscillator, kChains[1].amplifierIn, voice);
        // Line II's stages come back as its words say.
        reapply(extendedId(patch, ExtendedIndex::ON_LOW2));
        reapply(extendedId(patch, ExtendedIndex::ON_HIGHT2));
        reapply(extendedId(patch, ExtendedIndex::OSC2_ON_SIN));
    });
}

// ---- engine routing ----

void ParameterDispatcher::connectRoute(int source, int destination, int voice) {
    engine_.connect(source, destination, voice);
    if (observer_) observer_->onConnect(source, destination, voice);
}

void ParameterDispatcher::disconnectRoute(int destination, int source, int voice) {
    engine_.disconnect(destination, source, voice);
    if (observer_) observer_->onDisconnect(destination, source, voice);
}

}  // namespace obel
