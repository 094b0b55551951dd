// Loads a Linux VST 2.4 plug-in file and drives it: properties, parameters, chunks, MIDI and audio.
#pragma once

#include "platform/vst2/VstAbi.h"
#include "tools/hostfiles/HostFiles.h"
#include "tools/vsthost/RecordingHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obel::vsthost {

// What a plug-in says about itself.
struct PluginInfo {
    int32_t magic = 0;
    int32_t uniqueId = 0;
    int32_t version = 0;
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t flags = 0;
    int32_t initialDelay = 0;
    intptr_t vstVersion = 0;
    intptr_t category = 0;
    intptr_t vendorVersion = 0;
    std::string effectName;
    std::string vendor;
    std::string product;
};

// Four-character text of an id ('OBV2' → "OBV2"); unprintable bytes become '?'.
std::string fourCharText(int32_t id);
// Names of the set effect flags, separated by blanks ("CanReplacing IsSynth").
std::string describeFlags(int32_t flags);

// One loaded plug-in. Not copyable; unload() (or destruction) closes the effect and the file.
class PluginHost {
public:
    PluginHost() = default;
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Opens the file (a path without '/' is searched as the system loader does), calls VSTPluginMain
    // (else main) with the recording host and sends Open.
    // False with a reason in error when the file, the entry point or the effect record is missing.
    bool load(const std::string& path, std::string& error);
    // Stops processing if started, sends Close (the plug-in deletes itself) and closes the file.
    void unload();
    bool isLoaded() const { return effect != nullptr; }

    vst2::AEffect* getEffect() const { return effect; }
    RecordingHost& host() { return recorder; }

    intptr_t dispatch(vst2::EffectOpcode opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    PluginInfo info();
    std::string parameterName(int32_t index);
    std::string parameterLabel(int32_t index);
    std::string parameterDisplay(int32_t index);
    // False when the plug-in does not describe that output.
    bool outputProperties(int32_t index, vst2::VstPinProperties& properties);
    intptr_t canDo(const std::string& text);
    // The plug-in's state (bank when isPreset is false); empty when it gives none.
    std::vector<char> getChunk(bool isPreset = false);
    intptr_t setChunk(const std::vector<char>& data, bool isPreset = false);

    // Sample rate and block size, then resume and start processing; the transport restarts at 0.
    void start(double sampleRate, int32_t blockSize, double tempo = 120.0);
    // Stop processing and suspend.
    void stop();
    // Sends the events (frames relative to the block start, 0..frames-1) through ProcessEvents, then
    // renders frames into outputs (numOutputs channels) with processReplacing, or with the
    // accumulating process into zeroed outputs when the plug-in cannot replace. Inputs get silence.
    void processBlock(const std::vector<MidiEvent>& events, float** outputs, int32_t frames);
    // Renders totalFrames in host blocks of blockSize, delivering each event in the block that
    // contains its frame. Answers one buffer per output. start() must have been called.
    std::vector<std::vector<float>> render(const std::vector<MidiEvent>& events, int64_t totalFrames,
                                           int32_t blockSize);

private:
    std::string queryText(vst2::EffectOpcode opcode, int32_t index = 0);
    void prepareEvents(const std::vector<MidiEvent>& events);

    RecordingHost recorder;
    void* library = nullptr;
    vst2::AEffect* effect = nullptr;
    bool processing = false;
    // Storage of the events handed to the plug-in; kept until the next block, as hosts do.
    std::vector<vst2::VstMidiEvent> midiEvents;
    std::vector<vst2::VstMidiSysexEvent> sysexEvents;
    std::vector<std::vector<char>> sysexData;
    std::vector<unsigned char> eventList;
    std::vector<std::vector<float>> silentInputs;
};

}  // namespace obel::vsthost
