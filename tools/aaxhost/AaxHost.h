// The project's AAX test host: loads a shim library, records its description, creates instances
// with their algorithm contexts, renders batches, moves chunks and opens GUI objects.
#pragma once

#include "platform/aax/AAX_Description.h"
#include "platform/aax/AAX_EffectGUI.h"
#include "platform/aax/AAX_EffectParameters.h"
#include "platform/aax/AAX_Midi.h"
#include "platform/aax/AAX_ViewContainer.h"
#include "platform/aax/ACF.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace obel::aaxhost {

// ---------------------------------------------------------------------------------------------
// Description

// Failures the recording collection can simulate.
struct DescriptionFaults {
    bool nullEffectDescriptor = false;
    bool nullComponentDescriptor = false;
    bool nullPropertyMap = false;
    AAX_Result addEffectResult = AAX_SUCCESS;
};

// What the description registered, and every call in order as one text line each.
struct Description {
    std::vector<std::string> calls;
    AAX_Result result = AAX_SUCCESS;
    std::string effectId;
    std::string name;
    uint32_t category = 0;
    std::string manufacturer;
    std::string package;
    uint32_t packageVersion = 0;
    std::map<int32_t, std::string> fields;  // field index → what it holds
    int32_t privateDataField = -1;
    int32_t privateDataSize = 0;
    int32_t bypassField = -1;
    std::vector<std::pair<std::string, int32_t>> stems;  // name, format
    std::vector<std::pair<AAX_CPropertyID, AAX_CPropertyValue>> properties;
    AAX_CProcessProc renderProc = nullptr;
    AAX_CCreateEffectParametersProc createParameters = nullptr;
    AAX_CCreateEffectGUIProc createGUI = nullptr;

    int32_t OutputChannels() const;
};

class RecordingCollection : public AAX_ICollection {
public:
    explicit RecordingCollection(DescriptionFaults faults = {});
    ~RecordingCollection() override;
    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetManufacturerName(const char* name) override;
    AAX_Result AddPackageName(const char* name) override;
    AAX_Result SetPackageVersion(uint32_t version) override;

    Description& Result() { return description; }

private:
    class Effect;
    class Component;
    class Properties;
    DescriptionFaults faults;
    Description description;
    std::vector<std::unique_ptr<AAX_IEffectDescriptor>> effects;
};

// ---------------------------------------------------------------------------------------------
// The shim library

class ShimModule {
public:
    ShimModule() = default;
    ~ShimModule();
    ShimModule(const ShimModule&) = delete;
    ShimModule& operator=(const ShimModule&) = delete;

    // dlopen with RTLD_NOW | RTLD_LOCAL, the seven exports resolved, ACFStartup called.
    bool Load(const std::string& path, std::string& error);
    // ACFShutdown, then dlclose.
    void Unload();
    bool IsLoaded() const { return handle != nullptr; }

    // ACFRegisterPlugin with a recording collection.
    Description Describe(DescriptionFaults faults = {});
    AAX_Result CanUnloadNow() const;

private:
    void* handle = nullptr;
    ACFStartupProc startup = nullptr;
    ACFShutdownProc shutdown = nullptr;
    ACFRegisterPluginProc registerPlugin = nullptr;
    ACFCanUnloadNowProc canUnloadNow = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Instances

struct TransportState {
    double tempo = 120.0;
    int32_t meterNumerator = 4;
    int32_t meterDenominator = 4;
    bool playing = false;
    int64_t ticks = 0;  // 960000 per quarter note
    int64_t samplePosition = 0;
};

class Transport : public AAX_ITransport {
public:
    TransportState state;
    AAX_Result GetCurrentTempo(double* beatsPerMinute) const override;
    AAX_Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const override;
    AAX_Result IsTransportPlaying(bool* playing) const override;
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override;
    AAX_Result GetCurrentNativeSampleLocation(int64_t* sample) const override;
};

class MidiNode : public AAX_IMIDINode {
public:
    explicit MidiNode(AAX_ITransport* transport = nullptr) : transport(transport) {}
    AAX_CMidiStream* GetNodeBuffer() override;
    AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) override;
    AAX_ITransport* GetTransport() override { return transport; }

    std::vector<AAX_CMidiPacket> incoming;  // the block's packets (input node)
    std::vector<AAX_CMidiPacket> posted;    // packets the plug-in posted (output node)

private:
    AAX_ITransport* transport;
    AAX_CMidiStream stream;
};

enum class EchoMode {
    Synchronous,  // a set request is echoed inside the request
    Queued,       // set requests wait for PumpEchoes on the main thread
};

// One instance: its effect-parameters object, controller, private block, nodes, buffers, context.
class Instance : public AAX_IController {
public:
    // Takes ownership of parameters (may be null: the create proc failed).
    Instance(AAX_IEffectParameters* parameters, const Description& description, float sampleRate,
             EchoMode echo = EchoMode::Synchronous, bool withPrivateData = true);
    ~Instance() override;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Initialize, then ResetFieldData for the private block.
    AAX_Result Initialize();
    AAX_IEffectParameters* Parameters() const { return parameters.get(); }

    // AAX_IController
    AAX_Result GetSampleRate(float* rate) const override;
    AAX_Result PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) override;
    AAX_Result PostSetValueRequest(const char* parameterId, double value) override;
    AAX_Result PostTouchRequest(const char* parameterId) override;
    AAX_Result PostReleaseRequest(const char* parameterId) override;
    // Delivers queued set requests as UpdateParameterNormalizedValue (queued echo).
    int PumpEchoes();
    // A host-side change (automation): UpdateParameterNormalizedValue straight away.
    AAX_Result HostSetParameter(const std::string& identifier, double value);

    // Buffers for a block of frames: inputs get the given signal (silence by default), outputs the
    // sentinel; the MIDI input node gets the packets.
    void PrepareBlock(int32_t frames, const std::vector<AAX_CMidiPacket>& packets, float sentinel);
    void* Context() { return contextRecord.data(); }
    float* Output(int channel) { return outputs[static_cast<size_t>(channel)].data(); }
    float* Input(int channel) { return inputs[static_cast<size_t>(channel)].data(); }
    int OutputCount() const { return static_cast<int>(outputs.size()); }
    void SetPrivateBlockToNull();  // the private block stays, but holds null
    void RemovePrivateBlock();     // the context's private-data member is null

    Transport transport;
    MidiNode midiInput{&transport};
    MidiNode midiOutput{&transport};
    MidiNode transportNode{&transport};
    int32_t bypassPacket = 0;
    float sampleRate;
    // Inputs carry a sine at this frequency on input 0 and at 1.5 times it on input 1, both at
    // -6 dBFS; 0 gives silence.
    double inputToneHz = 0.0;
    std::vector<std::string> controllerCalls;  // "set ID VALUE", "touch ID", "release ID"
    std::vector<std::pair<std::string, double>> pendingEchoes;

private:
    std::unique_ptr<AAX_IEffectParameters> parameters;
    const Description& description;
    EchoMode echo;
    std::vector<unsigned char> privateBlock;
    bool privateDataPresent;
    int32_t frames = 0;
    int64_t inputPosition = 0;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<void*> contextRecord;  // pointer-sized members by field index
};

// Calls the render proc once with the instances' contexts in order.
void RenderBatch(AAX_CProcessProc proc, const std::vector<Instance*>& instances);

// ---------------------------------------------------------------------------------------------
// Chunks and project files

struct Chunk {
    AAX_CTypeID id = 0;
    std::vector<char> data;
};

// Every chunk in index order. False with a reason when a call fails.
bool SaveChunks(AAX_IEffectParameters& parameters, std::vector<Chunk>& chunks, std::string& error);
// Sets the chunks in the given order (only those whose id is in `only`, when it is not empty).
bool RestoreChunks(AAX_IEffectParameters& parameters, const std::vector<Chunk>& chunks,
                   const std::vector<AAX_CTypeID>& only, std::string& error);
// Project file: "AAXP", chunk count, then per chunk its id, size and bytes (32-bit big-endian).
bool WriteProject(const std::string& path, const std::vector<Chunk>& chunks, std::string& error);
bool ReadProject(const std::string& path, std::vector<Chunk>& chunks, std::string& error);

std::string FourCCText(AAX_CTypeID id);
// "OBV2" or a decimal number.
bool ParseChunkId(const std::string& text, AAX_CTypeID& id);

// ---------------------------------------------------------------------------------------------
// GUI

class RecordingViewContainer : public AAX_IViewContainer {
public:
    explicit RecordingViewContainer(uintptr_t windowId = 0) : windowId(windowId) {}
    int32_t GetType() override { return AAX_eViewContainer_Type_X11Window; }
    void* GetPtr() override { return reinterpret_cast<void*>(windowId); }
    AAX_Result SetViewSize(AAX_Point& size) override;

    uintptr_t windowId;
    std::vector<AAX_Point> sizes;
};

}  // namespace obel::aaxhost
