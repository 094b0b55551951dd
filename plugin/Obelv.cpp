// Construction of the plug-in object, its fixed host answers, program names and the chunk.
#include "plugin/Obelv.h"

#include "gui/editor/ObelvEdit.h"
#include "platform/vst2/VstText.h"
#include "plugin/ParameterTexts.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace obel {

namespace {

constexpr char kVendorName[] = "Corvane";
constexpr char kStereoPinLabel[] = "Obel-V2";
constexpr char kMasterPinLabel[] = "ObelV Master";
constexpr float kStartSampleRate = 44100.0f;  // Hz, until the host sets one
constexpr int kStereoEngineChannels = 2;
constexpr int kFirstVoiceOutput = 2;  // ten-output build: outputs 2-9 are voices 1-8

std::atomic<bool> editorCreationFailed{false};

}  // namespace

bool Obelv::editorCreationHasFailed() {
    return editorCreationFailed.load();
}

// Construction order: base, engine and command records (members), editor, program record, VST
// properties, init. The instrument bases (preset interface, control manager, sound-map support),
// the auto-loader and the start-up preset take their places in this order as they arrive; the NKS
// notifier is handed to the engine last.
Obelv::Obelv(vst2::HostCallback host, const PluginVariant& variant)
    : EffectBase(host, kProgramCount, kHostParameterCount), variant(variant), nksNotifier(*this, host) {
    editorObject.reset(new (std::nothrow) ObelvEdit(this));
    if (editorObject == nullptr) {
        editorCreationFailed = true;
        return;
    }

    programs[0] = makeDefaultProgramRecord();
    // The engine keeps per-voice outputs only when told of the ten-output configuration.
    engineOutputChannels = variant.voiceOutputs ? kTenOutputChannelCount : kStereoEngineChannels;
    sampleRate = kStartSampleRate;

    if (host != nullptr) {
        setNumInputs(0);
        setNumOutputs(variant.outputCount);
        setUniqueID(variant.uniqueId);
        canProcessReplacing();
        programsAreChunks();
        isSynth();
        hasVu(false);
        hasClip(false);
    }

    init();
    for (std::int32_t& patch : patchOfVoice) patch = -1;
    // Until the start-up preset is loaded here, the default record is what the engine plays.
    setProgram(0);
    // Last: nothing that construction sends to the engine reaches the NKS host.
    engine.setNotifier(&nksNotifier);
}

Obelv::~Obelv() {
    engine.setNotifier(nullptr);
    nksNotifier.stopSending();
    engine.free();
}

// ---- Parameters ----

void Obelv::setParameter(std::int32_t id, float value) {
    engineAccess.setParameter(id, value);
}

float Obelv::getParameter(std::int32_t id) {
    return dispatcher.readParameter(id);
}

void Obelv::getParameterName(std::int32_t id, char* text, std::size_t size) {
    writeShortName(id, text, size);
}

void Obelv::getParameterLabel(std::int32_t, char* text, std::size_t size) {
    vst2::copyText(text, size, " ");
}

void Obelv::getParameterDisplay(std::int32_t, char* text, std::size_t size) {
    // The instrument shows its value texts in its own editor; hosts get none.
    vst2::copyText(text, size, "");
}

const char* Obelv::getParameterDisplayName(std::int32_t id) {
    writeDisplayName(currentRecord(), id, nameTextBuffer, sizeof nameTextBuffer);
    return nameTextBuffer;
}

const char* Obelv::getParameterText(std::int32_t id) {
    writeParameterText(currentRecord(), id, nameTextBuffer, sizeof nameTextBuffer);
    return nameTextBuffer;
}

bool Obelv::beginEdit(std::int32_t id) {
    if ((parameterRangeFlags(id) & kRangeHostParameters) == 0) return true;
    return EffectBase::beginEdit(id);
}

bool Obelv::endEdit(std::int32_t id) {
    if ((parameterRangeFlags(id) & kRangeHostParameters) == 0) return true;
    return EffectBase::endEdit(id);
}

void Obelv::setParameterAux(std::int32_t, std::int32_t) {}

float Obelv::getParameterAux(std::int32_t) {
    return -1.0f;
}

// ---- Programs and chunk ----

ProgramRecord& Obelv::currentRecord() {
    return programs[currentProgram >= 0 && currentProgram < kProgramCount ? currentProgram : 0];
}

const ProgramRecord& Obelv::currentRecord() const {
    return programs[currentProgram >= 0 && currentProgram < kProgramCount ? currentProgram : 0];
}

void Obelv::setProgramName(const char* name) {
    obel::setProgramName(currentRecord(), name);  // cut to the record's 49 characters
}

void Obelv::getProgramName(char* name, std::size_t size) {
    vst2::copyText(name, size, currentRecord().programName);
}

bool Obelv::getProgramNameIndexed(std::int32_t, std::int32_t index, char* name, std::size_t size) {
    if (index < 0 || index >= kProgramCount) return false;
    vst2::copyText(name, size, programs[index].programName);
    return true;
}

bool Obelv::copyProgram(std::int32_t destination) {
    if (destination < 0 || destination >= kProgramCount) return false;
    ProgramRecord& target = programs[destination];
    if (&target != &currentRecord()) target = currentRecord();
    return true;
}

void Obelv::resetProgram() {
    freqEcout = 0;
    currentRecord().configurationId = 0;
    initDefaultProgram(currentRecord());
}

std::int32_t Obelv::getChunk(void** data, bool) {
    *data = const_cast<unsigned char*>(programChunkBytes(currentRecord()));
    return static_cast<std::int32_t>(kProgramRecordSize);
}

void Obelv::setProgram(std::int32_t program) {
    if (program < 0 || program >= kProgramCount) return;
    EffectBase::setProgram(program);
    EngineAccess::Ownership engineOwner(engineAccess);
    dispatcher.setProgram(program);
}

std::int32_t Obelv::setChunk(void* data, std::int32_t byteSize, bool) {
    {
        // The audio callbacks stay away from the engine and the record while both are rebuilt.
        ProcessLockGuard silence(processLock);
        EngineAccess::Ownership engineOwner(engineAccess);
        engine.allNotesOffAndReset();
        resetProgram();
        loadProgramChunk(currentRecord(), data, byteSize);
        setProgram(0);
    }
    if (editorObject != nullptr) editorObject->refreshPresetDisplay();
    return 0;
}

// ---- Identity ----

bool Obelv::getOutputProperties(std::int32_t index, vst2::VstPinProperties* properties) {
    if (index < 0 || index >= variant.outputCount) return false;
    if (!variant.voiceOutputs) {
        vst2::copyText(properties->label, kStereoPinLabel);
        properties->flags = vst2::pin_flags::IsActive | vst2::pin_flags::IsStereo;
    } else if (index < kFirstVoiceOutput) {
        vst2::copyText(properties->label, kMasterPinLabel);
        properties->flags = vst2::pin_flags::IsActive | vst2::pin_flags::IsStereo;
    } else {
        std::snprintf(properties->label, sizeof properties->label, "OB V%1d", index - 1);
        properties->flags = vst2::pin_flags::IsActive;
    }
    return true;
}

bool Obelv::getEffectName(char* name, std::size_t size) {
    vst2::copyText(name, size, variant.productName);
    return true;
}

bool Obelv::getVendorString(char* text, std::size_t size) {
    vst2::copyText(text, size, kVendorName);
    return true;
}

bool Obelv::getProductString(char* text, std::size_t size) {
    vst2::copyText(text, size, variant.productName);
    return true;
}

std::int32_t Obelv::getMidiProgramName(std::int32_t, void*) {
    return -1;
}

std::int32_t Obelv::getCurrentMidiProgram(std::int32_t, void*) {
    return -1;
}

std::int32_t Obelv::getMidiProgramCategory(std::int32_t, void*) {
    return 0;
}

bool Obelv::hasMidiProgramsChanged(std::int32_t) {
    return false;
}

bool Obelv::getMidiKeyName(std::int32_t, void*) {
    return false;
}

// ---- Editor support ----

bool Obelv::setEditorOrigin(int x, int y) {
    editorOriginX = x;
    editorOriginY = y;
    return true;
}

void Obelv::getEditorOrigin(int& x, int& y) const {
    x = editorOriginX;
    y = editorOriginY;
}

// ---- Test interface ----

std::int32_t Obelv::nextPreset(std::int32_t) {
    return 0;
}

void Obelv::loadPreset(std::int32_t) {}

const char* Obelv::presetName(std::int32_t) {
    return "";
}

}  // namespace obel
