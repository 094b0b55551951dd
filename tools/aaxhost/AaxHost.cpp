// The AAX test host: recording description, shim loading, instances, batches, chunks, view.
#include "tools/aaxhost/AaxHost.h"

#include "platform/RegularFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace obel::aaxhost {

namespace {

// Upper-case hex with a 0x prefix, e.g. 255 gives "0xFF"; sixteen bytes hold the longest,
// "0xFFFFFFFF", and its terminator.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Turns a null C string into "(null)", so recorded call lines and description strings are never
// built from a null pointer.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// Counts two channels when any field was declared, then adds the low 16 bits of each stem's
// format; e.g. fields present and one stem whose format ends in 0x0002 give 4.
int32_t Description::OutputChannels() const {
    int32_t channels = fields.empty() ? 0 : 2;
    for (const auto& stem : stems) channels += stem.second & 0xFFFF;
    return channels;
}

// ---------------------------------------------------------------------------------------------

class RecordingCollection::Properties : public AAX_IPropertyMap {
public:
    // Each property is written to the shared call log and to the ordered property list of the same
    // Description.
    explicit Properties(Description& description) : description(description) {}
    AAX_Result AddProperty(AAX_CPropertyID property, AAX_CPropertyValue value) override {
        description.calls.push_back("AddProperty " + std::to_string(property) + "=" + std::to_string(value));
        description.properties.emplace_back(property, value);
        return AAX_SUCCESS;
    }

private:
    Description& description;
};

// Every field is stored as a text label under its index; Instance::PrepareBlock later chooses what
// to put in each context slot by matching these labels exactly or by prefix, so label text here
// and the matches there must change together.
class RecordingCollection::Component : public AAX_IComponentDescriptor {
public:
    Component(Description& description, const DescriptionFaults& faults) : description(description), faults(faults) {}

    AAX_Result AddAudioIn(AAX_CFieldIndex field) override { return Field(field, "audio input", "AddAudioIn"); }
    AAX_Result AddAudioOut(AAX_CFieldIndex field) override { return Field(field, "audio output", "AddAudioOut"); }
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) override {
        return Field(field, "buffer length", "AddAudioBufferLength");
    }
    AAX_Result AddSampleRate(AAX_CFieldIndex field) override { return Field(field, "sample rate", "AddSampleRate"); }
    AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name, uint32_t mask) override {
        const std::string what = "MIDI node type " + std::to_string(type) + " \"" + Text(name) + "\" mask " + Hex(mask);
        return Field(field, what, "AddMIDINode");
    }
    AAX_Result AddDataInPort(AAX_CFieldIndex field, uint32_t size, AAX_EDataInPortType type) override {
        // Remembered so Instance::PostPacket knows which field's packets to copy into its bypass
        // packet.
        description.bypassField = field;
        return Field(field, "data-in port size " + std::to_string(size) + " type " + std::to_string(type),
                     "AddDataInPort");
    }
    AAX_Result AddPrivateData(AAX_CFieldIndex field, int32_t size, uint32_t options) override {
        // Field and size are read by the Instance constructor to size and place the private block.
        description.privateDataField = field;
        description.privateDataSize = size;
        return Field(field, "private data size " + std::to_string(size) + " options " + std::to_string(options),
                     "AddPrivateData");
    }
    // Stems are not fields and get no context slot; they only raise OutputChannels through their
    // formats.
    AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, int32_t format, const char* name) override {
        description.calls.push_back("AddAuxOutputStem " + std::to_string(field) + " " + std::to_string(format) + " " +
                                    Text(name));
        description.stems.emplace_back(Text(name), format);
        return AAX_SUCCESS;
    }
    // Maps are owned by this component, so a returned pointer lives as long as the component and
    // its collection; with the nullPropertyMap fault the call is still logged, marked null, and
    // null is returned.
    AAX_IPropertyMap* NewPropertyMap() override {
        description.calls.push_back(faults.nullPropertyMap ? "NewPropertyMap null" : "NewPropertyMap");
        if (faults.nullPropertyMap) return nullptr;
        maps.push_back(std::make_unique<Properties>(description));
        return maps.back().get();
    }
    // Only the process procedure is kept, as the render procedure; the other arguments are not
    // recorded.
    AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, AAX_IPropertyMap*, AAX_CInstanceInitProc,
                                     AAX_CBackgroundProc, AAX_CSelector*) override {
        description.calls.push_back("AddProcessProc_Native");
        description.renderProc = proc;
        return AAX_SUCCESS;
    }

private:
    // A later call with the same index replaces the stored label, while the call log keeps both
    // lines.
    AAX_Result Field(AAX_CFieldIndex field, const std::string& what, const char* call) {
        description.calls.push_back(std::string(call) + " " + std::to_string(field) + ": " + what);
        description.fields[field] = what;
        return AAX_SUCCESS;
    }

    Description& description;
    const DescriptionFaults& faults;
    std::vector<std::unique_ptr<Properties>> maps;
};

class RecordingCollection::Effect : public AAX_IEffectDescriptor {
public:
    Effect(Description& description, const DescriptionFaults& faults) : description(description), faults(faults) {}
    AAX_IComponentDescriptor* NewComponentDescriptor() override {
        description.calls.push_back(faults.nullComponentDescriptor ? "NewComponentDescriptor null"
                                                                   : "NewComponentDescriptor");
        if (faults.nullComponentDescriptor) return nullptr;
        components.push_back(std::make_unique<Component>(description, faults));
        return components.back().get();
    }
    AAX_Result AddComponent(AAX_IComponentDescriptor*) override {
        description.calls.push_back("AddComponent");
        return AAX_SUCCESS;
    }
    AAX_Result AddName(const char* name) override {
        description.calls.push_back("AddName " + Text(name));
        description.name = Text(name);
        return AAX_SUCCESS;
    }
    AAX_Result AddCategory(uint32_t category) override {
        description.calls.push_back("AddCategory " + Hex(category));
        description.category = category;
        return AAX_SUCCESS;
    }
    // Only the parameters and GUI creation procedures are kept; other ids are logged and otherwise
    // ignored.
    AAX_Result AddProcPtr(void* proc, AAX_CProcPtrID id) override {
        description.calls.push_back("AddProcPtr " + std::to_string(id));
        if (id == kAAX_ProcPtrID_Create_EffectParameters)
            description.createParameters = reinterpret_cast<AAX_CCreateEffectParametersProc>(proc);
        else if (id == kAAX_ProcPtrID_Create_EffectGUI)
            description.createGUI = reinterpret_cast<AAX_CCreateEffectGUIProc>(proc);
        return AAX_SUCCESS;
    }

private:
    Description& description;
    const DescriptionFaults& faults;
    std::vector<std::unique_ptr<Component>> components;
};

RecordingCollection::RecordingCollection(DescriptionFaults faults) : faults(faults) {}

RecordingCollection::~RecordingCollection() = default;

// Descriptors are owned by the collection and share its one Description, so every effect,
// component and property map records into the same log.
AAX_IEffectDescriptor* RecordingCollection::NewDescriptor() {
    description.calls.push_back(faults.nullEffectDescriptor ? "NewDescriptor null" : "NewDescriptor");
    if (faults.nullEffectDescriptor) return nullptr;
    effects.push_back(std::make_unique<Effect>(description, faults));
    return effects.back().get();
}

AAX_Result RecordingCollection::AddEffect(const char* effectId, AAX_IEffectDescriptor*) {
    description.calls.push_back("AddEffect " + Text(effectId));
    description.effectId = Text(effectId);
    // The result comes from the faults, so a test can make registration see AddEffect fail after
    // the id has been recorded.
    return faults.addEffectResult;
}

AAX_Result RecordingCollection::SetManufacturerName(const char* name) {
    description.calls.push_back("SetManufacturerName " + Text(name));
    description.manufacturer = Text(name);
    return AAX_SUCCESS;
}

AAX_Result RecordingCollection::AddPackageName(const char* name) {
    description.calls.push_back("AddPackageName " + Text(name));
    description.package = Text(name);
    return AAX_SUCCESS;
}

AAX_Result RecordingCollection::SetPackageVersion(uint32_t version) {
    description.calls.push_back("SetPackageVersion " + std::to_string(version));
    description.packageVersion = version;
    return AAX_SUCCESS;
}

// ---------------------------------------------------------------------------------------------

ShimModule::~ShimModule() { Unload(); }

// Unloads any earlier module first, so one object holds one library; RTLD_NOW resolves all
// undefined symbols now, so missing dependencies fail here rather than on a later call.
bool ShimModule::Load(const std::string& path, std::string& error) {
    Unload();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
        return false;
    }
    // Every required export is checked before any is used; on the first one missing the library is
    // closed and handle cleared, so a failed Load leaves nothing to shut down.
    for (const char* name : kAAX_ACFExportNames)
        if (dlsym(handle, name) == nullptr) {
            error = path + " does not export " + name;
            dlclose(handle);
            handle = nullptr;
            return false;
        }
    startup = reinterpret_cast<ACFStartupProc>(dlsym(handle, "ACFStartup"));
    shutdown = reinterpret_cast<ACFShutdownProc>(dlsym(handle, "ACFShutdown"));
    registerPlugin = reinterpret_cast<ACFRegisterPluginProc>(dlsym(handle, "ACFRegisterPlugin"));
    canUnloadNow = reinterpret_cast<ACFCanUnloadNowProc>(dlsym(handle, "ACFCanUnloadNow"));
    // Startup runs once per successful Load; Unload pairs it with the shutdown call before closing
    // the library.
    startup(nullptr);
    return true;
}

void ShimModule::Unload() {
    if (handle == nullptr) return;
    shutdown(nullptr);
    dlclose(handle);
    handle = nullptr;
}

// Must follow a successful Load; each call registers into a fresh collection and returns a copy of
// its Description, with the registration result stored in it.
Description ShimModule::Describe(DescriptionFaults faults) {
    RecordingCollection collection(faults);
    void* definition = nullptr;
    collection.Result().result = registerPlugin(&collection, &definition);
    return collection.Result();
}

AAX_Result ShimModule::CanUnloadNow() const { return canUnloadNow != nullptr ? canUnloadNow(nullptr) : 0; }

// ---------------------------------------------------------------------------------------------

AAX_Result Transport::GetCurrentTempo(double* beatsPerMinute) const {
    *beatsPerMinute = state.tempo;
    return AAX_SUCCESS;
}

// Like the other transport getters, copies one field of the state into the caller's variable and
// reports success.
AAX_Result Transport::GetCurrentMeter(int32_t* numerator, int32_t* denominator) const {
    *numerator = state.meterNumerator;
    *denominator = state.meterDenominator;
    return AAX_SUCCESS;
}

AAX_Result Transport::IsTransportPlaying(bool* playing) const {
    *playing = state.playing;
    return AAX_SUCCESS;
}

AAX_Result Transport::GetCurrentTickPosition(int64_t* ticks) const {
    *ticks = state.ticks;
    return AAX_SUCCESS;
}

AAX_Result Transport::GetCurrentNativeSampleLocation(int64_t* sample) const {
    *sample = state.samplePosition;
    return AAX_SUCCESS;
}

// Points the stream at the packets PrepareBlock copied into incoming, with null and size 0 when
// there are none; the pointer stays valid only until incoming is replaced in the next
// PrepareBlock.
AAX_CMidiStream* MidiNode::GetNodeBuffer() {
    stream.mBufferSize = static_cast<uint32_t>(incoming.size());
    stream.mBuffer = incoming.empty() ? nullptr : incoming.data();
    return &stream;
}

AAX_Result MidiNode::PostMIDIPacket(AAX_CMidiPacket* packet) {
    if (packet == nullptr) return AAX_ERROR_NULL_OBJECT;
    posted.push_back(*packet);
    return AAX_SUCCESS;
}

// ---------------------------------------------------------------------------------------------

Instance::Instance(AAX_IEffectParameters* parameters, const Description& description, float sampleRate, EchoMode echo,
                   bool withPrivateData)
    : sampleRate(sampleRate),
      parameters(parameters),
      description(description),
      echo(echo),
      privateDataPresent(withPrivateData && description.privateDataField >= 0) {
    // A missing or negative private data size gives an empty block.
    const int32_t size = description.privateDataSize > 0 ? description.privateDataSize : 0;
    privateBlock.assign(static_cast<size_t>(size), 0);
    // Two input channels always, and at least two outputs: e.g. OutputChannels 6 gives six output
    // buffers, 0 gives two.
    inputs.assign(2, {});
    outputs.assign(static_cast<size_t>(description.OutputChannels() > 2 ? description.OutputChannels() : 2), {});
    // At least nine slots, grown to the highest declared field index plus one, e.g. a field at
    // index 12 gives 13 slots; PrepareBlock indexes this record by field index without further
    // checks.
    contextRecord.assign(9, nullptr);
    for (const auto& field : description.fields)
        if (field.first >= static_cast<int32_t>(contextRecord.size()))
            contextRecord.resize(static_cast<size_t>(field.first) + 1, nullptr);
}

// Destroys the plug-in's parameters object in the destructor body, while every other member of
// this instance still exists.
Instance::~Instance() { parameters.reset(); }

AAX_Result Instance::Initialize() {
    if (parameters == nullptr) return AAX_ERROR_NULL_OBJECT;
    // The instance passes itself as the controller the parameters object calls back into.
    const AAX_Result result = parameters->Initialize(this);
    if (result != AAX_SUCCESS) return result;
    // With private data present, the plug-in is then given the private block to reset, and that
    // call's result becomes Initialize's result.
    if (privateDataPresent && !privateBlock.empty())
        return parameters->ResetFieldData(description.privateDataField, privateBlock.data(),
                                          static_cast<uint32_t>(privateBlock.size()));
    return AAX_SUCCESS;
}

AAX_Result Instance::GetSampleRate(float* rate) const {
    *rate = sampleRate;
    return AAX_SUCCESS;
}

AAX_Result Instance::PostPacket(AAX_CFieldIndex field, const void* data, uint32_t size) {
    // Only a packet for the bypass field with exactly the bypass packet's size is copied; any
    // other is dropped yet still reported as success.
    if (field == description.bypassField && size == sizeof bypassPacket)
        std::memcpy(&bypassPacket, data, sizeof bypassPacket);
    return AAX_SUCCESS;
}

AAX_Result Instance::PostSetValueRequest(const char* parameterId, double value) {
    controllerCalls.push_back("set " + Text(parameterId) + " " + std::to_string(value));
    // Every request is logged; in synchronous mode the value goes straight back to the plug-in as
    // a parameter update, otherwise it waits in pendingEchoes for PumpEchoes.
    if (echo == EchoMode::Synchronous)
        return parameters->UpdateParameterNormalizedValue(parameterId, value, AAX_eUpdateSource_Parameter);
    pendingEchoes.emplace_back(parameterId, value);
    return AAX_SUCCESS;
}

AAX_Result Instance::PostTouchRequest(const char* parameterId) {
    controllerCalls.push_back("touch " + Text(parameterId));
    return AAX_SUCCESS;
}

AAX_Result Instance::PostReleaseRequest(const char* parameterId) {
    controllerCalls.push_back("release " + Text(parameterId));
    return AAX_SUCCESS;
}

int Instance::PumpEchoes() {
    std::vector<std::pair<std::string, double>> echoes;
    // Swapping first means echoes the updates themselves post land in the emptied pendingEchoes
    // for the next pump instead of in the vector being walked.
    echoes.swap(pendingEchoes);
    for (const auto& [identifier, value] : echoes)
        parameters->UpdateParameterNormalizedValue(identifier.c_str(), value, AAX_eUpdateSource_Parameter);
    // Returns how many echoes were delivered; the update results are not checked.
    return static_cast<int>(echoes.size());
}

AAX_Result Instance::HostSetParameter(const std::string& identifier, double value) {
    // Host-side changes carry the unspecified source, unlike echoes, which carry the parameter
    // source.
    return parameters->UpdateParameterNormalizedValue(identifier.c_str(), value, AAX_eUpdateSource_Unspecified);
}

void Instance::PrepareBlock(int32_t blockFrames, const std::vector<AAX_CMidiPacket>& packets, float sentinel) {
    frames = blockFrames;
    for (size_t channel = 0; channel < inputs.size(); ++channel) {
        std::vector<float>& input = inputs[channel];
        input.assign(static_cast<size_t>(blockFrames), 0.0f);
        // Channel 0 carries a sine at inputToneHz and channel 1 one at 1.5 times that, both at
        // amplitude 0.5; inputPosition keeps the phase running across blocks, e.g. 1000 Hz at 48
        // kHz repeats every 48 frames, and a tone of 0 Hz or less leaves silence.
        const double hz = inputToneHz * (channel == 0 ? 1.0 : 1.5);
        if (hz > 0.0)
            for (int32_t f = 0; f < blockFrames; ++f)
                input[static_cast<size_t>(f)] =
                    static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * hz *
                                                      static_cast<double>(inputPosition + f) / sampleRate));
    }
    inputPosition += blockFrames;
    // Outputs start at the sentinel, so samples the plug-in never wrote can be told from silence.
    for (auto& output : outputs) output.assign(static_cast<size_t>(blockFrames), sentinel);
    // The pointer arrays are rebuilt after every assign, since assign may move the buffers.
    inputPointers.clear();
    for (auto& input : inputs) inputPointers.push_back(input.data());
    outputPointers.clear();
    for (auto& output : outputs) outputPointers.push_back(output.data());
    midiInput.incoming = packets;
    // Each declared field's slot gets the matching pointer; slots whose label none of the tests
    // match keep their earlier value, nullptr at first, and every pointer set here stays valid
    // until the next PrepareBlock.
    for (const auto& [field, what] : description.fields) {
        void*& slot = contextRecord[static_cast<size_t>(field)];
        if (what == "audio input")
            slot = inputPointers.data();
        else if (what == "audio output")
            slot = outputPointers.data();
        else if (what == "buffer length")
            slot = &frames;
        else if (what == "sample rate")
            slot = &sampleRate;
        else if (what.rfind("data-in port", 0) == 0)
            slot = &bypassPacket;
        else if (what.rfind("private data", 0) == 0)
            slot = privateDataPresent ? privateBlock.data() : nullptr;
        else if (what.rfind("MIDI node type 0", 0) == 0)
            slot = static_cast<AAX_IMIDINode*>(&midiInput);
        else if (what.rfind("MIDI node type 1", 0) == 0)
            slot = static_cast<AAX_IMIDINode*>(&midiOutput);
        else if (what.rfind("MIDI node type 3", 0) == 0)
            slot = static_cast<AAX_IMIDINode*>(&transportNode);
    }
}

// Zeroes the block but keeps passing it; RemovePrivateBlock instead makes the next PrepareBlock
// pass null for the private data field.
void Instance::SetPrivateBlockToNull() { std::fill(privateBlock.begin(), privateBlock.end(), 0); }

void Instance::RemovePrivateBlock() { privateDataPresent = false; }

// One context per instance in the given order, passed as the begin and end of one array; each
// record is as that instance's last PrepareBlock left it.
void RenderBatch(AAX_CProcessProc proc, const std::vector<Instance*>& instances) {
    std::vector<void*> contexts;
    for (Instance* instance : instances) contexts.push_back(instance->Context());
    proc(contexts.data(), contexts.data() + contexts.size());
}

// ---------------------------------------------------------------------------------------------

bool SaveChunks(AAX_IEffectParameters& parameters, std::vector<Chunk>& chunks, std::string& error) {
    // Cleared first; on failure chunks keeps those saved before the failing one.
    chunks.clear();
    int32_t count = 0;
    if (parameters.GetNumberOfChunks(&count) != AAX_SUCCESS) {
        error = "GetNumberOfChunks failed";
        return false;
    }
    for (int32_t index = 0; index < count; ++index) {
        Chunk chunk;
        uint32_t size = 0;
        if (parameters.GetChunkIDFromIndex(index, &chunk.id) != AAX_SUCCESS ||
            parameters.GetChunkSize(chunk.id, &size) != AAX_SUCCESS) {
            error = "chunk " + std::to_string(index) + " cannot be listed";
            return false;
        }
        // Room for the header, the announced size and one spare zero byte; e.g. a 10-byte chunk
        // gets the header size plus 11 bytes.
        std::vector<char> record(sizeof(AAX_SPlugInChunkHeader) + size + 1, 0);
        auto* header = reinterpret_cast<AAX_SPlugInChunk*>(record.data());
        // The size field starts at the announced size and is read back afterwards as the count the
        // plug-in wrote.
        header->fHeader.fSize = static_cast<int32_t>(size);
        header->fHeader.fChunkID = chunk.id;
        const AAX_Result result = parameters.GetChunk(chunk.id, header);
        if (result != AAX_SUCCESS) {
            error = "GetChunk " + FourCCText(chunk.id) + " failed (" + std::to_string(result) + ")";
            return false;
        }
        // A negative written size counts as zero; one above the announced size is refused rather
        // than read.
        const int32_t written = header->fHeader.fSize < 0 ? 0 : header->fHeader.fSize;
        if (static_cast<uint32_t>(written) > size) {
            error = "GetChunk " + FourCCText(chunk.id) + " grew past its size";
            return false;
        }
        chunk.data.assign(header->fData, header->fData + written);
        chunks.push_back(std::move(chunk));
    }
    return true;
}

bool RestoreChunks(AAX_IEffectParameters& parameters, const std::vector<Chunk>& chunks,
                   const std::vector<AAX_CTypeID>& only, std::string& error) {
    for (const Chunk& chunk : chunks) {
        // An empty only list restores every chunk; otherwise chunks whose id is not listed are
        // skipped.
        if (!only.empty() && std::find(only.begin(), only.end(), chunk.id) == only.end()) continue;
        std::vector<char> record(sizeof(AAX_SPlugInChunkHeader) + chunk.data.size() + 1, 0);
        auto* header = reinterpret_cast<AAX_SPlugInChunk*>(record.data());
        header->fHeader.fSize = static_cast<int32_t>(chunk.data.size());
        header->fHeader.fChunkID = chunk.id;
        if (!chunk.data.empty()) std::memcpy(header->fData, chunk.data.data(), chunk.data.size());
        // Stops at the first failing chunk; chunks before it have already been applied.
        const AAX_Result result = parameters.SetChunk(chunk.id, header);
        if (result != AAX_SUCCESS) {
            error = "SetChunk " + FourCCText(chunk.id) + " failed (" + std::to_string(result) + ")";
            return false;
        }
    }
    return true;
}

namespace {

// Big-endian: 0x01020304 goes out as the bytes 01 02 03 04.
void PutWord(std::vector<char>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

bool GetWord(const std::vector<char>& in, size_t& at, uint32_t& value) {
    // Fails without moving at when fewer than four bytes remain; on success at moves past the
    // word.
    if (at + 4 > in.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    at += 4;
    return true;
}

}  // namespace

bool WriteProject(const std::string& path, const std::vector<Chunk>& chunks, std::string& error) {
    // Layout: the magic AAXP, the chunk count, then for each chunk its id, its size and its bytes,
    // every word big-endian; e.g. one 3-byte chunk makes 4 + 4 + 4 + 4 + 3 = 19 bytes.
    std::vector<char> out = {'A', 'A', 'X', 'P'};
    PutWord(out, static_cast<uint32_t>(chunks.size()));
    for (const Chunk& chunk : chunks) {
        PutWord(out, chunk.id);
        PutWord(out, static_cast<uint32_t>(chunk.data.size()));
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.write(out.data(), static_cast<std::streamsize>(out.size()))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Far above any project this host writes (chunks of a few kilobytes).
constexpr size_t kMaxProjectBytes = 256u << 20;

bool ReadProject(const std::string& path, std::vector<Chunk>& chunks, std::string& error) {
    // Only a regular file: a named pipe given as the project would hold the host until a writer came.
    std::string bytes;
    switch (obel::readRegularFile(path, bytes, kMaxProjectBytes)) {
        case obel::FileReadStatus::ok: break;
        case obel::FileReadStatus::missing: error = "cannot open " + path; return false;
        case obel::FileReadStatus::notRegular: error = "cannot read " + path + ": not a regular file"; return false;
        case obel::FileReadStatus::tooLarge:
            error = "cannot read " + path + ": larger than a project file can be";
            return false;
        case obel::FileReadStatus::failed: error = "cannot read " + path; return false;
    }
    const std::vector<char> in(bytes.begin(), bytes.end());
    // Reading starts after the four magic bytes; fewer than eight bytes cannot hold magic and
    // count.
    size_t at = 4;
    uint32_t count = 0;
    if (in.size() < 8 || std::memcmp(in.data(), "AAXP", 4) != 0 || !GetWord(in, at, count)) {
        error = path + " is not a project file";
        return false;
    }
    // The list is cleared only once the header is valid; a file cut short leaves the chunks read
    // before the break.
    chunks.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Chunk chunk;
        uint32_t size = 0;
        // Comparing size with the bytes left after at, rather than at + size with the total,
        // cannot overflow, because GetWord keeps at within the buffer; a huge count in a short
        // file fails at its first missing word.
        if (!GetWord(in, at, chunk.id) || !GetWord(in, at, size) || size > in.size() - at) {
            error = path + " is cut short";
            return false;
        }
        chunk.data.assign(in.begin() + static_cast<std::ptrdiff_t>(at),
                          in.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
        chunks.push_back(std::move(chunk));
    }
    return true;
}

// The id's four bytes from the highest down, with each byte outside printable ASCII shown as '?';
// e.g. 0x41424344 gives "ABCD".
std::string FourCCText(AAX_CTypeID id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

bool ParseChunkId(const std::string& text, AAX_CTypeID& id) {
    // Four characters not starting with a digit are packed with the first as the highest byte;
    // anything else must be a whole decimal number, so "1234" gives 1234, not four packed digits.
    if (text.size() == 4 && !std::isdigit(static_cast<unsigned char>(text[0]))) {
        id = 0;
        for (char c : text) id = (id << 8) | static_cast<unsigned char>(c);
        return true;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // An empty text or any character left after the digits is refused.
    if (text.empty() || *end != '\0') return false;
    id = static_cast<AAX_CTypeID>(value);
    return true;
}

AAX_Result RecordingViewContainer::SetViewSize(AAX_Point& size) {
    // Every requested size is kept in order and accepted.
    sizes.push_back(size);
    return AAX_SUCCESS;
}

}  // namespace obel::aaxhost
