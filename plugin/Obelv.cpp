// Construction of the plug-in object and its translation of the host's calls to its parts.
#include "plugin/Obelv.h"

#include "platform/vst2/EditorBase.h"
#include "platform/vst2/IObelvEdit.h"
#include "platform/vst2/VstText.h"
#include "parameters/ParameterTexts.h"
#include "parameters/RecordWords.h"
#include "plugin/BankAutoLoader.h"
#include "parameters/ParameterTexts.h"

#include <new>

namespace obel {

namespace {

constexpr char kInstrumentName[] = "Obel V";
constexpr float kStartSampleRate = 44100.0f;  // Hz, until the host sets one

std::atomic<bool> editorCreationFailed{false};

}  // namespace

bool Obelv::editorCreationHasFailed() { return editorCreationFailed.load(); }

// Construction order: the SDK base, the instrument base (preset interface, control manager, the
// process-wide start-up with the message thread), the parts (engine, command records, NKS notifier),
// editor, auto-loader, program record, VST properties, engine set-up, tuning, the start-up preset,
// and last the notifier handed to the engine.
Obelv::Obelv(vst2::HostCallback host, const PluginVariant& variant, EditorFactory makeEditor)
    : EffectBase(host, kProgramCount, kHostParameterCount),
      VstInstInterface(kInstrumentName),
      variant(variant),
      soundMapPart(*this, programsPart, audioPart, editorObject),
      programsPart(*this, *this, soundMapPart, audioPart, editorObject),
      hostPart(*this, host, this->variant, soundMapPart),
      audioPart(*this, *this, *this, this->variant, programsPart, soundMapPart, hostPart.nks(), editorObject) {
    controlManager.setListener(&audioPart);
    if (makeEditor != nullptr) {
        vst2::EditorBase* editor = makeEditor(*this);
        if (editor == nullptr) {
            editorCreationFailed = true;
            return;
        }
        setEditor(editor);
        editorObject = dynamic_cast<IObelvEdit*>(editor);
    }

    autoloadUnderProcessLock(*this, soundMapPart.getPathSettings());

    // The id ranges of the sound map, also the host-parameter test of beginEdit and endEdit.
    for (const ParameterRange& range : kParameterRanges) soundMapPart.addParameterRange(range);

    programsPart.resetToDefaults();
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

    audioPart.init();
    programsPart.start();

    // Last: nothing that construction sends to the engine reaches the NKS host.
    audioPart.synthEngine().setNotifier(&hostPart.nks());
    // The host is asked to read what the start-up preset set.
    programsPart.hostNotices().open();
}

void Obelv::hostCallEnded() { programsPart.hostNotices().hostCallEnded(); }

Obelv::~Obelv() {
    // First: another instance's change of the library notifies its listeners on that instance's
    // thread, and the parts go below.
    leavePresetTree();
    // A requested program load runs on the message thread and tells the editor when it is done:
    // the loads stop, then the parts forget the editor, and only then does it go.
    programsPart.stop(audioPart.parameterDispatcher().tuningChanged());
    editorObject = nullptr;
    setEditor(nullptr);  // closes an open editor first
    audioPart.shutdown();
}

// ---- Audio ----

// The audio callbacks hold the engine token while they ask the host for the time and report what
// MIDI moved: the host knows it is inside its own callback (platform/LockOrder.h).
void Obelv::processReplacing(float**, float** outputs, std::int32_t frames) {
    const AudioCallbackScope audioCallback;
    audioPart.render(outputs, frames, false);
}

void Obelv::process(float**, float** outputs, std::int32_t frames) {
    const AudioCallbackScope audioCallback;
    audioPart.render(outputs, frames, true);
}

std::int32_t Obelv::processEvents(vst2::VstEvents* events) {
    const AudioCallbackScope audioCallback;
    return audioPart.processEvents(events);
}

void Obelv::noteOnOff(int key, int velocity, int channel) { audioPart.noteOnOff(key, velocity, channel); }

void Obelv::setSampleRate(float rate) { audioPart.setSampleRate(rate); }

void Obelv::resume() {
    audioPart.resume(getBlockSize());
    wantEvents(1);
}

void Obelv::suspend() { audioPart.suspend(); }

// ---- Parameters ----

void Obelv::setParameter(std::int32_t id, float value) { audioPart.setParameter(id, value); }

void Obelv::setParameterFromHost(std::int32_t id, float value) { audioPart.setParameterFromHost(id, value); }

void Obelv::setParameterAutomated(std::int32_t id, float value) {
    setParameter(id, value);
    if (isHostParameter(id)) programsPart.hostNotices().reportAutomation(id, value);
}

float Obelv::getParameter(std::int32_t id) { return audioPart.getParameter(id); }

void Obelv::getParameterName(std::int32_t id, char* text, std::size_t size) { writeShortName(id, text, size); }

void Obelv::getParameterLabel(std::int32_t, char* text, std::size_t size) { vst2::copyText(text, size, " "); }

const char* Obelv::getParameterDisplayName(std::int32_t id) { return audioPart.getParameterDisplayName(id); }

const char* Obelv::getParameterText(std::int32_t id) { return audioPart.getParameterText(id); }

bool Obelv::beginEdit(std::int32_t id) {
    if (!soundMapPart.isLiveMorphParameter(id)) return true;
    return EffectBase::beginEdit(id);
}

bool Obelv::endEdit(std::int32_t id) {
    if (!soundMapPart.isLiveMorphParameter(id)) return true;
    return EffectBase::endEdit(id);
}

bool Obelv::sizeWindow(std::int32_t width, std::int32_t height) { return EffectBase::sizeWindow(width, height); }

bool Obelv::getHostVendorString(char* text, std::size_t size) { return EffectBase::getHostVendorString(text, size); }

bool Obelv::getHostProductString(char* text, std::size_t size) { return EffectBase::getHostProductString(text, size); }

void Obelv::selectLearnParameter(std::int32_t id) { controlManager.binding().selectParameter(id); }

bool Obelv::isParameterAssignable(std::int32_t id) { return obel::isParameterAssignable(id); }

// ---- Programs and chunk ----

void Obelv::setProgram(std::int32_t program) { programsPart.setProgram(program); }

void Obelv::setProgramName(const char* name) { programsPart.setProgramName(name); }

void Obelv::getProgramName(char* name, std::size_t size) { programsPart.getProgramName(name, size); }

bool Obelv::getProgramNameIndexed(std::int32_t, std::int32_t index, char* name, std::size_t size) {
    return programsPart.getProgramNameIndexed(index, name, size);
}

bool Obelv::copyProgram(std::int32_t destination) { return programsPart.copyProgram(destination); }

std::int32_t Obelv::getChunk(void** data, bool) { return programsPart.getChunk(data); }

std::int32_t Obelv::setChunk(void* data, std::int32_t byteSize, bool) { return programsPart.setChunk(data, byteSize); }

void Obelv::selectProgram(int bank, int subBank, int preset) { programsPart.selectProgram(bank, subBank, preset); }

void Obelv::selectPreset(int preset) { programsPart.selectPresetIndex(preset); }

void Obelv::selectSubBank(int subBank) { programsPart.selectSubBank(subBank); }

int Obelv::saveProgram() { return programsPart.saveProgram(SaveTarget::Current); }

// ---- Identity ----

bool Obelv::getOutputProperties(std::int32_t index, vst2::VstPinProperties* properties) {
    return hostPart.getOutputProperties(index, properties);
}

bool Obelv::getEffectName(char* name, std::size_t size) { return hostPart.getEffectName(name, size); }

bool Obelv::getVendorString(char* text, std::size_t size) { return hostPart.getVendorString(text, size); }

bool Obelv::getProductString(char* text, std::size_t size) { return hostPart.getProductString(text, size); }

std::intptr_t Obelv::canDo(const char* text) { return hostPart.canDo(text); }

std::intptr_t Obelv::vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    return hostPart.vendorSpecific(index, value, ptr, opt, programsPart.currentRecord());
}

// No MIDI program names: hosts take -1 as "none" (the base's 0 would name one).
std::int32_t Obelv::getMidiProgramName(std::int32_t, void*) { return -1; }

}  // namespace obel
