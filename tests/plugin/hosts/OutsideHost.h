// What the outside hosts share: they load the built plug-in file with the system loader (they link
// nothing of the plug-in), open instances the way hosts do, send MIDI and render blocks.
#pragma once

#include "platform/vst2/VstAbi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obel::outsidehost {

using MidiMessages = std::vector<std::vector<unsigned char>>;

// Answers the version request only, as a bare host does.
intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float);

// "HOST: why" on stderr (HOST is the executable's file name), then the process ends with 1 at once,
// without running exit handlers or destructors that could hang on a broken plug-in.
[[noreturn]] void fail(const std::string& why);

intptr_t dispatch(vst2::AEffect* effect, vst2::EffectOpcode opcode, int32_t index = 0, intptr_t value = 0,
                  void* ptr = nullptr, float opt = 0.0f);

// The plug-in file opened with dlopen and its VSTPluginMain; fails when either is missing. The file
// is closed by unload() or, if still open, on destruction.
struct Library {
    void* handle = nullptr;
    vst2::PluginEntryProc entry = nullptr;

    explicit Library(const char* path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // dlclose now; fails when the loader refuses.
    void unload();
};

// A new instance, opened, given the sample rate (Hz) and block size (frames) and resumed.
vst2::AEffect* openInstance(const Library& library, int blockFrames, float sampleRate = 44100.0f);
// Suspends and closes the instance (the plug-in deletes it).
void closeInstance(vst2::AEffect* effect);

// A copy of the instance's state (GetChunk, bank); empty when it gives none.
std::vector<char> takeChunk(vst2::AEffect* effect);
// Gives the instance a copy of chunk as its state (SetChunk, bank).
void restoreChunk(vst2::AEffect* effect, std::vector<char> chunk);

// Messages of up to three bytes as one event list through ProcessEvents. With blockFrames, each
// message starts 7 frames after the one before, wrapping within the block; without, all start at
// frame 0.
void sendMidi(vst2::AEffect* effect, const MidiMessages& messages, int blockFrames = 0);

// One block of outputs, room for the ten-output build.
class OutputBlock {
public:
    explicit OutputBlock(int frames);
    // One processReplacing call; fails on a non-finite sample; answers the peak level.
    float render(vst2::AEffect* effect);

private:
    static constexpr int kMaxOutputs = 10;
    int frames;
    std::vector<float> samples;
    float* outputs[kMaxOutputs] = {};
};

}  // namespace obel::outsidehost
