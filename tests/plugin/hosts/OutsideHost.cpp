/*
 * Loads a plug-in file with dlopen, finds VSTPluginMain and drives each instance through its
 * dispatcher: open, sample rate, block size and mains on, with close undoing them as mains off
 * then close. Helpers copy and restore chunks, pack MIDI into an events list and render one
 * replacing block into per-channel buffers. Every failure ends the process with status 1 through
 * fail, so callers never get an error back.
 */
#include "tests/plugin/hosts/OutsideHost.h"

#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace obel::outsidehost {

using namespace vst2;

// Answers only the version query; every other host opcode gets 0.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == static_cast<int32_t>(HostOpcode::Version) ? kVstVersion : 0;
}

void fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
    // _Exit skips atexit handlers and static destructors, so a failure never runs the plug-in's
    // teardown and the status stays 1.
    std::_Exit(1);
}

intptr_t dispatch(AEffect* effect, EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    return effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
}

Library::Library(const char* path) {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than on a later
    // call.
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) fail(std::string("cannot open the plug-in: ") + dlerror());
    entry = reinterpret_cast<PluginEntryProc>(dlsym(handle, "VSTPluginMain"));
    if (entry == nullptr) fail("no VSTPluginMain");
}

Library::~Library() {
    // After unload the handle is null, so the file is not closed a second time.
    if (handle != nullptr) dlclose(handle);
}

void Library::unload() {
    if (dlclose(handle) != 0) fail(std::string("dlclose: ") + dlerror());
    handle = nullptr;
}

AEffect* openInstance(const Library& library, int blockFrames, float sampleRate) {
    AEffect* effect = library.entry(hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic) fail("no effect record");
    dispatch(effect, EffectOpcode::Open);
    dispatch(effect, EffectOpcode::SetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effect, EffectOpcode::SetBlockSize, 0, blockFrames);
    dispatch(effect, EffectOpcode::MainsChanged, 0, 1);
    return effect;
}

void closeInstance(AEffect* effect) {
    dispatch(effect, EffectOpcode::MainsChanged, 0, 0);
    dispatch(effect, EffectOpcode::Close);
}

std::vector<char> takeChunk(AEffect* effect) {
    void* data = nullptr;
    const intptr_t size = dispatch(effect, EffectOpcode::GetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    // Copies the plug-in's bytes, so the result stays valid after later chunk calls.
    return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size);
}

void restoreChunk(AEffect* effect, std::vector<char> chunk) {
    dispatch(effect, EffectOpcode::SetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
}

void sendMidi(AEffect* effect, const MidiMessages& messages, int blockFrames) {
    // Both vectors outlive the dispatch, since the events list points into midi.
    std::vector<VstMidiEvent> midi(messages.size());
    std::vector<unsigned char> list(vstEventsSize(messages.size()));
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = static_cast<int32_t>(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        midi[i].type = event_type::Midi;
        midi[i].byteSize = sizeof(VstMidiEvent);
        // Spreads events through the block: with 256 frames, events 0 to 3 land at 0, 7, 14 and
        // 21; without a block size they stay at 0.
        if (blockFrames > 0) midi[i].deltaFrames = static_cast<int32_t>(i * 7 % static_cast<std::size_t>(blockFrames));
        for (std::size_t b = 0; b < messages[i].size() && b < 3; ++b)
            midi[i].midiData[b] = static_cast<char>(messages[i][b]);
        events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    dispatch(effect, EffectOpcode::ProcessEvents, 0, 0, events);
}

OutputBlock::OutputBlock(int frames)
    : frames(frames), samples(static_cast<std::size_t>(kMaxOutputs) * static_cast<std::size_t>(frames), 0.0f) {
    // Channel c is the slice of samples starting at c * frames.
    for (int channel = 0; channel < kMaxOutputs; ++channel) outputs[channel] = samples.data() + channel * frames;
}

float OutputBlock::render(AEffect* effect) {
    // No input buffers are passed; the peak covers every output channel.
    effect->processReplacing(effect, nullptr, outputs, frames);
    float peak = 0.0f;
    for (float sample : samples) {
        if (!std::isfinite(sample)) fail("a non-finite sample");
        peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

}  // namespace obel::outsidehost
