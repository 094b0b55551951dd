// Construction of the plug-in object, its fixed host answers, program names and the chunk.
#include "plugin/Obelv.h"

#include "gui/editor/ObelvEdit.h"
#include "plugin/BankAutoLoader.h"
#include "plugin/ControlMap.h"
#include "platform/vst2/VstText.h"
#include "plugin/ParameterTexts.h"
#include "plugin/RecordWords.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace obel {

namespace {

constexpr char kVendorName[] = "Corvane";
constexpr char kInstrumentName[] = "Obel V";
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

// Construction order: the SDK base, the instrument base (preset interface, control manager, the
// process-wide start-up with the message thread), engine, command records and NKS notifier
// (members), editor, auto-loader, program record, VST properties, init, tuning, the start-up
// preset, and last the notifier handed to the engine. The sound-map support joins the bases.
Obelv::Obelv(vst2::HostCallback host, const PluginVariant& variant)
    : EffectBase(host, kProgramCount, kHostParameterCount),
      VstInstInterfaceWithSoundMap(kInstrumentName),
      variant(variant),
      nksNotifier(*this, host) {
    editorObject = new (std::nothrow) ObelvEdit(this);
    if (editorObject == nullptr) {
        editorCreationFailed = true;
        return;
    }
    setEditor(editorObject);

    autoloadUnderProcessLock(*this, getPathSettings());

    // The id ranges of the sound map, also the host-parameter test of beginEdit and endEdit.
    for (const ParameterRange& range : kParameterRanges) addParameterRange(range);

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

    loadTuningPreferences();
    setCurrentPosition(0, 0, 0);
    keepSoundOnSelect = 0;
    selectStartupPreset();

    // Last: nothing that construction sends to the engine reaches the NKS host.
    engine.setNotifier(&nksNotifier);
}

Obelv::~Obelv() {
    setEditor(nullptr);  // closes an open editor first
    editorObject = nullptr;
    deferredLoad.stop();  // no preset load may run while the engine goes
    if (dispatcher.tuningChanged()) saveTuningPreferences();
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
    if (!isLiveMorphParameter(id)) return true;
    return EffectBase::beginEdit(id);
}

bool Obelv::endEdit(std::int32_t id) {
    if (!isLiveMorphParameter(id)) return true;
    return EffectBase::endEdit(id);
}

bool Obelv::sizeWindow(std::int32_t width, std::int32_t height) {
    return EffectBase::sizeWindow(width, height);
}

bool Obelv::getHostVendorString(char* text, std::size_t size) {
    return EffectBase::getHostVendorString(text, size);
}

bool Obelv::getHostProductString(char* text, std::size_t size) {
    return EffectBase::getHostProductString(text, size);
}

void Obelv::selectLearnParameter(std::int32_t id) {
    controlManager.binding().selectParameter(id);
}

bool Obelv::isParameterAssignable(std::int32_t id) {
    return obel::isParameterAssignable(id);
}

void Obelv::assignControl(int type, int number, std::int32_t id) {
    controlManager.binding().assign(type, number, id);
}

void Obelv::unassignControl(std::int32_t id) {
    controlManager.binding().unassign(id);
}

// The editor's range fields must not take the plug-in down: a failing range operation is dropped.
void Obelv::setControlRangeMinimum(float value) {
    try {
        controlManager.binding().setRangeMinimum(value);
    } catch (...) {
    }
}

float Obelv::getControlRangeMinimum() {
    try {
        return controlManager.binding().rangeMinimum();
    } catch (...) {
        return 0.0f;
    }
}

void Obelv::setControlRangeMaximum(float value) {
    try {
        controlManager.binding().setRangeMaximum(value);
    } catch (...) {
    }
}

float Obelv::getControlRangeMaximum() {
    try {
        return controlManager.binding().rangeMaximum();
    } catch (...) {
        return 0.0f;
    }
}

bool Obelv::isLearning() {
    return controlManager.binding().isLearning();
}

// ---- Programs and chunk ----

ProgramRecord& Obelv::currentRecord() {
    const std::int32_t program = currentProgram.load(std::memory_order_relaxed);
    return programs[program >= 0 && program < kProgramCount ? program : 0];
}

const ProgramRecord& Obelv::currentRecord() const {
    const std::int32_t program = currentProgram.load(std::memory_order_relaxed);
    return programs[program >= 0 && program < kProgramCount ? program : 0];
}

ProgramRecord Obelv::recordSnapshot() const {
    ProgramRecord snapshot;
    copyWords(snapshot, currentRecord());
    return snapshot;
}

void Obelv::publishRecord(const ProgramRecord& record) {
    if (&record != &currentRecord()) copyWords(currentRecord(), record);
}

void Obelv::setProgramName(const char* name) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(engineAccess);
    ProgramRecord renamed = recordSnapshot();
    obel::setProgramName(renamed, name);  // cut to the record's 49 characters
    publishRecord(renamed);
}

void Obelv::getProgramName(char* name, std::size_t size) {
    const ProgramRecord record = recordSnapshot();  // a load may publish a new name meanwhile
    vst2::copyText(name, size, record.programName);
}

bool Obelv::getProgramNameIndexed(std::int32_t, std::int32_t index, char* name, std::size_t size) {
    if (index < 0 || index >= kProgramCount) return false;
    ProgramRecord record;
    copyWords(record, programs[index]);
    vst2::copyText(name, size, record.programName);
    return true;
}

bool Obelv::copyProgram(std::int32_t destination) {
    if (destination < 0 || destination >= kProgramCount) return false;
    ProgramRecord& target = programs[destination];
    if (&target != &currentRecord()) {
        const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
        copyWords(target, currentRecord());
    }
    return true;
}

void Obelv::resetProgram() {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(engineAccess);
    freqEcout = 0;
    // Words the defaults do not name (the tuning) keep their values.
    ProgramRecord defaults = recordSnapshot();
    initDefaultProgram(defaults);
    defaults.configurationId = 0;
    publishRecord(defaults);
}

std::int32_t Obelv::getChunk(void** data, bool) {
    std::lock_guard<std::recursive_mutex> uiLock(uiOperations);
    {
        const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
        copyWords(chunkSnapshot, currentRecord());
    }
    // The chunk remembers which MIDI control configuration was in use.
    if (const ControlMap* map = controlManager.binding().currentMap(); map != nullptr && map->getId() >= 0)
        chunkSnapshot.configurationId = map->getId();
    *data = const_cast<unsigned char*>(programChunkBytes(chunkSnapshot));
    return static_cast<std::int32_t>(kProgramRecordSize);
}

void Obelv::setProgram(std::int32_t program) {
    if (program < 0 || program >= kProgramCount) return;
    applyProgram(program, ChangeOrigin::Host);
    updateDisplay();
}

void Obelv::applyProgram(std::int32_t program, ChangeOrigin origin) {
    if (program < 0 || program >= kProgramCount) return;
    // The host's entry takes the UI-operation lock; inside a load that already holds the engine it
    // is not taken again here (the lock always comes before the engine).
    std::unique_lock<std::recursive_mutex> uiLock(uiOperations, std::defer_lock);
    if (!engineAccess.heldByThisThread()) uiLock.lock();
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    EffectBase::setProgram(program);
    EngineAccess::Ownership engineOwner(engineAccess);
    dispatcher.setProgram(program, origin);
}

std::int32_t Obelv::setChunk(void* data, std::int32_t byteSize, bool) {
    std::lock_guard<std::recursive_mutex> uiLock(uiOperations);
    std::int32_t configurationId = 0;
    {
        const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
        // Reset, read and sanitised aside: the live record changes in one step below. Words the
        // defaults do not name (the tuning) keep their values where the chunk is short.
        ProgramRecord restored = recordSnapshot();
        initDefaultProgram(restored);
        restored.configurationId = 0;
        if (const ControlMap* map = controlManager.binding().currentMap(); map != nullptr && map->getId() >= 0)
            restored.configurationId = map->getId();  // kept when the chunk is too short to name one
        loadProgramChunk(restored, data, byteSize);

        // A program change that reached the plug-in before this restore must not load over it: the
        // selections it posted for the message thread go (a load already under way holds the UI lock
        // and is done by now).
        deferredLoad.cancel();
        programLoadWanted.store(false, std::memory_order_release);
        for (std::atomic<int>& selection : pendingMidiSelection) selection.store(kNoMidiSelection, std::memory_order_release);
        dispatcher.clearProgramChangePending();
        // The audio callbacks stay away from the engine and the record while both are rebuilt.
        ProcessLockGuard silence(getProcessLock());
        EngineAccess::Ownership engineOwner(engineAccess);
        engine.allNotesOffAndReset();
        freqEcout = 0;
        publishRecord(restored);
        // The chunk names its preset: the selection finds it again by those names.
        splitProgramPath();
        presetListChanged();
        applyProgram(0, ChangeOrigin::Host);
        configurationId = currentRecord().configurationId;
    }
    controlManager.binding().selectConfigurationById(configurationId);
    if (editorObject != nullptr) editorObject->refreshPresetDisplay();
    updateDisplay();
    return 0;
}

void Obelv::splitProgramPath() {
    // bank/sub-bank/preset; further '/' belong to the preset name.
    const ProgramRecord record = recordSnapshot();
    const std::string path(record.programPath, strnlen(record.programPath, sizeof record.programPath));
    const std::size_t first = path.find('/');
    const std::size_t second = first == std::string::npos ? std::string::npos : path.find('/', first + 1);
    const std::string bank = path.substr(0, first);
    const std::string subBank =
        first == std::string::npos ? std::string() : path.substr(first + 1, second - first - 1);
    const std::string preset = second == std::string::npos ? std::string() : path.substr(second + 1);
    setSavedNames(bank.c_str(), subBank.c_str(), preset.c_str());
    setCurrentNames(bank.c_str(), subBank.c_str(), preset.c_str());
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

}  // namespace obel
