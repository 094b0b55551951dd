// Effect record set-up, opcode dispatch with its checks, default operations and host calls.
#include "platform/vst2/EffectBase.h"

#include "platform/RankedMutex.h"
#include "platform/vst2/EditorBase.h"
#include "platform/vst2/VstText.h"

#include <climits>

namespace obel::vst2 {

namespace {

// Reads back the instance that the constructor stored in the record's object field; a null record
// gives null, and every trampoline then returns without doing anything (0 where it must answer).
EffectBase* effectOf(AEffect* e) { return e != nullptr ? static_cast<EffectBase*>(e->object) : nullptr; }

// The host's buffer is at most `size` bytes; whatever the operation wrote, it ends terminated.
void terminate(char* text, std::size_t size) { text[size - 1] = '\0'; }

// Gives the ranked-lock check a readable name for the host call being made; opcodes not listed
// here, such as Version or GetTime's neighbours, share the generic name.
const char* hostCallName(HostOpcode opcode) {
    switch (opcode) {
        case HostOpcode::Automate: return "the host call Automate";
        case HostOpcode::UpdateDisplay: return "the host call UpdateDisplay";
        case HostOpcode::BeginEdit: return "the host call BeginEdit";
        case HostOpcode::EndEdit: return "the host call EndEdit";
        case HostOpcode::SizeWindow: return "the host call SizeWindow";
        case HostOpcode::IOChanged: return "the host call IOChanged";
        case HostOpcode::GetTime: return "the host call GetTime";
        case HostOpcode::WantMidi: return "the host call WantMidi";
        case HostOpcode::CanDo: return "the host call CanDo";
        case HostOpcode::VendorSpecific: return "the host's vendor-specific call";
        default: return "a call to the host";
    }
}

// The host's dispatcher calls the calling thread is inside, innermost first: a chain of frames on
// that thread's stack (a host may call the plug-in back from inside one of the plug-in's calls).
struct HostCallFrame {
    // The effect whose dispatcher this frame stands for; it is only compared by address, never
    // dereferenced.
    const EffectBase* effect;
    // The next enclosing dispatcher call on the same thread, or null at the outermost one.
    const HostCallFrame* outer;
};
// Head of this thread's chain; each thread has its own, so frames pushed on one thread are never
// seen by another.
[[gnu::tls_model("initial-exec")]] thread_local const HostCallFrame* innermostHostCall = nullptr;

// Walks from the innermost frame outward. Example: the host calls A's dispatcher, A calls the
// host, and the host calls A's dispatcher again; when the inner call has popped its frame, the
// outer frame for A is still found, so this answers true.
bool isInsideHostCallTo(const EffectBase* effect) {
    for (const HostCallFrame* frame = innermostHostCall; frame != nullptr; frame = frame->outer)
        if (frame->effect == effect) return true;
    return false;
}

// Pushes a frame for the lifetime of one dispatch and pops it on scope exit, so the chain always
// mirrors the nesting of dispatcher calls on the stack. Copying is disabled because the chain
// holds the frame's address.
class HostCallScope {
public:
    // The frame remembers the previous head before becoming the head itself.
    explicit HostCallScope(const EffectBase* effect) : frame{effect, innermostHostCall} { innermostHostCall = &frame; }
    // Restoring outer rather than clearing relies on scopes ending in reverse order of creation,
    // which block-scoped objects guarantee.
    ~HostCallScope() { innermostHostCall = frame.outer; }
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    HostCallFrame frame;
};

// Saturates rather than truncating, e.g. 5000000000 becomes 2147483647 instead of wrapping; where
// intptr_t is 32 bits neither branch can be taken.
int32_t clampToInt32(intptr_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

// Fills the record that the host sees; its address is inside this object, so it is valid exactly
// as long as the object lives.
EffectBase::EffectBase(HostCallback host, int32_t programCount, int32_t parameterCount) : host(host) {
    effect.magic = kEffectMagic;
    effect.dispatcher = &EffectBase::dispatcherTrampoline;
    effect.process = &EffectBase::processTrampoline;
    effect.setParameter = &EffectBase::setParameterTrampoline;
    effect.getParameter = &EffectBase::getParameterTrampoline;
    // Negative counts become 0, so numPrograms and numParams are never negative.
    effect.numPrograms = programCount > 0 ? programCount : 0;
    effect.numParams = parameterCount > 0 ? parameterCount : 0;
    effect.numInputs = 1;
    effect.numOutputs = 2;
    effect.flags = 0;
    effect.ioRatio = 1.0f;
    // The back pointer that effectOf uses to reach this instance from the host's record.
    effect.object = this;
    effect.uniqueID = fourCharId("NoId");
    effect.version = 1;
    effect.processReplacing = &EffectBase::processReplacingTrampoline;
    effect.processDoubleReplacing = &EffectBase::processDoubleTrampoline;
}

// The effect owns its editor and deletes it with itself.
EffectBase::~EffectBase() { delete editor; }

// flag may hold several bits; all of them are set or cleared together.
void EffectBase::setFlag(int32_t flag, bool state) {
    if (state)
        effect.flags |= flag;
    else
        effect.flags &= ~flag;
}

// Setting the editor already held does not delete it; passing null deletes the old one and clears
// HasEditor, so the host stops asking for an editor.
void EffectBase::setEditor(EditorBase* newEditor) {
    if (newEditor != editor) delete editor;
    editor = newEditor;
    setFlag(effect_flags::HasEditor, editor != nullptr);
}

// ---- Trampolines: the record's function pointers ----

// Host threads as the opcode says (see the operations); blocks only where the operation may.
intptr_t EffectBase::dispatcherTrampoline(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                          float opt) {
    // A null record or a record without an instance answers 0 to every opcode.
    EffectBase* self = effectOf(e);
    if (self == nullptr) return 0;
    // Close is handled before any scope is opened: after delete nothing may touch self, so neither
    // a frame nor hostCallEnded may follow, and e itself points into freed memory once this
    // returns 1.
    if (opcode == static_cast<int32_t>(EffectOpcode::Close)) {
        self->close();
        delete self;
        return 1;
    }
    intptr_t result = 0;
    {
        // While dispatch runs, isInsideHostCall on this thread answers true for this effect,
        // including inside nested host calls back into the plug-in.
        const HostCallScope call(self);
        result = self->dispatch(static_cast<EffectOpcode>(opcode), index, value, ptr, opt);
    }
    // Runs only after the frame is popped and only when no outer dispatcher call for the same
    // effect remains on this thread, so nested calls end with a single hostCallEnded;
    // ProcessEvents never triggers it.
    if (opcode != static_cast<int32_t>(EffectOpcode::ProcessEvents) && !isInsideHostCallTo(self)) self->hostCallEnded();
    return result;
}

// Audio thread, never blocks.
void EffectBase::processTrampoline(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) {
    // A zero or negative frame count skips processing, so the processing methods only ever see
    // positive counts.
    if (EffectBase* self = effectOf(e); self != nullptr && sampleFrames > 0)
        self->process(inputs, outputs, sampleFrames);
}

// Audio thread, never blocks.
void EffectBase::processReplacingTrampoline(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames) {
    if (EffectBase* self = effectOf(e); self != nullptr && sampleFrames > 0)
        self->processReplacing(inputs, outputs, sampleFrames);
}

// Audio thread, never blocks.
void EffectBase::processDoubleTrampoline(AEffect* e, double** inputs, double** outputs, int32_t sampleFrames) {
    if (EffectBase* self = effectOf(e); self != nullptr && sampleFrames > 0)
        self->processDoubleReplacing(inputs, outputs, sampleFrames);
}

// Any thread, never blocks; indexes outside 0..numParams-1 are ignored.
void EffectBase::setParameterTrampoline(AEffect* e, int32_t index, float value) {
    if (EffectBase* self = effectOf(e); self != nullptr && self->isParameterIndex(index))
        self->setParameterFromHost(index, value);
}

// Any thread, never blocks; indexes outside 0..numParams-1 read as 0.
float EffectBase::getParameterTrampoline(AEffect* e, int32_t index) {
    if (EffectBase* self = effectOf(e); self != nullptr && self->isParameterIndex(index))
        return self->getParameter(index);
    return 0.0f;
}

// ---- Dispatch ----

intptr_t EffectBase::dispatch(EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Only the string opcodes read ptr through this view; the others cast ptr as they need.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
        case EffectOpcode::Open: open(); return 0;
        case EffectOpcode::Close:  // handled by the trampoline, which owns the deletion
            return 0;
        case EffectOpcode::SetProgram:
            // Clamping before the range check keeps a large value such as 4294967297 from wrapping
            // to 1; it becomes INT32_MAX and fails the program-index check.
            if (isProgramIndex(clampToInt32(value))) setProgram(clampToInt32(value));
            return 0;
        case EffectOpcode::GetProgram: return getProgram();
        case EffectOpcode::SetProgramName:
            if (text != nullptr) setProgramName(text);
            return 0;
        case EffectOpcode::GetProgramName:
            if (text == nullptr) return 0;
            // The text is emptied first, so an override that writes nothing still leaves an empty
            // string in the host's buffer.
            text[0] = '\0';
            getProgramName(text, text_size::ProgramName);
            // Forces a terminator at the buffer's last byte whatever the override wrote.
            terminate(text, text_size::ProgramName);
            return 0;
        case EffectOpcode::GetParamLabel:
        case EffectOpcode::GetParamDisplay:
        case EffectOpcode::GetParamName:
            if (text == nullptr) return 0;
            text[0] = '\0';
            // An out-of-range parameter index leaves the empty string and answers 0 without
            // calling any override.
            if (!isParameterIndex(index)) return 0;
            if (opcode == EffectOpcode::GetParamLabel)
                getParameterLabel(index, text, text_size::ParamString);
            else if (opcode == EffectOpcode::GetParamDisplay)
                getParameterDisplay(index, text, text_size::ParamString);
            else
                getParameterName(index, text, text_size::ParamString);
            terminate(text, text_size::ParamString);
            return 0;
        // The level is scaled to 0..32767 with truncation, e.g. 0.5 gives 16383.
        case EffectOpcode::GetVu: return static_cast<intptr_t>(getVu() * 32767.0f);
        case EffectOpcode::SetSampleRate: setSampleRate(opt); return 0;
        case EffectOpcode::SetBlockSize: setBlockSize(clampToInt32(value)); return 0;
        case EffectOpcode::MainsChanged:
            // Any nonzero value means resume; only 0 suspends.
            if (value != 0)
                resume();
            else
                suspend();
            return 0;
        case EffectOpcode::EditGetRect:
        case EffectOpcode::EditOpen:
        case EffectOpcode::EditClose:
        case EffectOpcode::EditDraw:
        case EffectOpcode::EditMouse:
        case EffectOpcode::EditKey:
        case EffectOpcode::EditIdle:
        case EffectOpcode::EditTop:
        case EffectOpcode::EditSleep:
        case EffectOpcode::EditKeyDown:
        case EffectOpcode::EditKeyUp:
        case EffectOpcode::SetEditKnobMode: return dispatchEditor(opcode, index, value, ptr, opt);
        case EffectOpcode::Identify: return identify();
        case EffectOpcode::GetChunk:
            if (ptr == nullptr) return 0;
            *static_cast<void**>(ptr) = nullptr;
            return getChunk(static_cast<void**>(ptr), index != 0);
        case EffectOpcode::SetChunk:
            // Null data with a positive size is refused; null with a size of 0 or less still
            // reaches setChunk.
            if (ptr == nullptr && value > 0) return 0;
            return setChunk(ptr, clampToInt32(value), index != 0);
        case EffectOpcode::ProcessEvents: {
            auto* events = static_cast<VstEvents*>(ptr);
            // A negative event count is refused; zero events still reach processEvents.
            if (events == nullptr || events->numEvents < 0) return 0;
            return processEvents(events);
        }
        // The && short-circuits, so overrides never see an index outside the parameter range.
        case EffectOpcode::CanBeAutomated: return isParameterIndex(index) && canParameterBeAutomated(index) ? 1 : 0;
        case EffectOpcode::String2Parameter:
            return isParameterIndex(index) && text != nullptr && string2parameter(index, text) ? 1 : 0;
        case EffectOpcode::GetNumProgramCategories: return getNumCategories();
        case EffectOpcode::GetProgramNameIndexed: {
            if (text == nullptr) return 0;
            text[0] = '\0';
            if (!isProgramIndex(index)) return 0;
            // The program index is checked, while value is clamped and passed as the first
            // argument.
            const bool answered = getProgramNameIndexed(clampToInt32(value), index, text, text_size::ProgramName);
            terminate(text, text_size::ProgramName);
            return answered ? 1 : 0;
        }
        case EffectOpcode::CopyProgram: return isProgramIndex(index) && copyProgram(index) ? 1 : 0;
        // Answers 1 whatever the index, after telling the override of the connection.
        case EffectOpcode::ConnectInput: inputConnected(index, value != 0); return 1;
        case EffectOpcode::ConnectOutput: outputConnected(index, value != 0); return 1;
        case EffectOpcode::GetInputProperties:
            // Pin indexes are checked against the record's current counts (1 input, 2 outputs as
            // the constructor sets them).
            if (ptr == nullptr || index < 0 || index >= effect.numInputs) return 0;
            return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case EffectOpcode::GetOutputProperties:
            if (ptr == nullptr || index < 0 || index >= effect.numOutputs) return 0;
            return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
        case EffectOpcode::GetPlugCategory: return getPlugCategory();
        case EffectOpcode::GetCurrentPosition: return reportCurrentPosition();
        case EffectOpcode::GetDestinationBuffer: return reinterpret_cast<intptr_t>(reportDestinationBuffer());
        case EffectOpcode::OfflineNotify: return offlineNotify(ptr, clampToInt32(value), index != 0);
        case EffectOpcode::OfflinePrepare: return offlinePrepare(ptr, clampToInt32(value)) ? 1 : 0;
        case EffectOpcode::OfflineRun: return offlineRun(ptr, clampToInt32(value)) ? 1 : 0;
        case EffectOpcode::ProcessVarIo: return ptr != nullptr && processVariableIo(ptr) ? 1 : 0;
        case EffectOpcode::SetSpeakerArrangement:
            // value carries a pointer here, reinterpreted without any check.
            return setSpeakerArrangement(reinterpret_cast<void*>(value), ptr) ? 1 : 0;
        case EffectOpcode::SetBlockSizeAndSampleRate: setBlockSizeAndSampleRate(clampToInt32(value), opt); return 0;
        case EffectOpcode::SetBypass: return setBypass(value != 0) ? 1 : 0;
        case EffectOpcode::GetEffectName:
        case EffectOpcode::GetVendorString:
        case EffectOpcode::GetProductString:
        case EffectOpcode::GetErrorText: {
            if (text == nullptr) return 0;
            text[0] = '\0';
            // Vendor and product strings share the VendorString size; the effect name and error
            // text switch to their own sizes before the call, so terminate uses the matching size.
            std::size_t size = text_size::VendorString;
            bool answered = false;
            if (opcode == EffectOpcode::GetEffectName) {
                size = text_size::EffectName;
                answered = getEffectName(text, size);
            } else if (opcode == EffectOpcode::GetVendorString) {
                answered = getVendorString(text, size);
            } else if (opcode == EffectOpcode::GetProductString) {
                answered = getProductString(text, size);
            } else {
                size = text_size::ErrorText;
                answered = getErrorText(text, size);
            }
            terminate(text, size);
            return answered ? 1 : 0;
        }
        case EffectOpcode::GetVendorVersion: return getVendorVersion();
        case EffectOpcode::VendorSpecific: return vendorSpecific(index, value, ptr, opt);
        // Null text answers DontKnow without calling canDo.
        case EffectOpcode::CanDo: return text != nullptr ? canDo(text) : can_do::DontKnow;
        case EffectOpcode::GetTailSize: return getTailSize();
        case EffectOpcode::Idle: return fxIdle();
        case EffectOpcode::GetIcon: return reinterpret_cast<intptr_t>(getIcon());
        case EffectOpcode::SetViewPosition: return setViewPosition(index, clampToInt32(value)) ? 1 : 0;
        case EffectOpcode::GetParameterProperties:
            return isParameterIndex(index) && ptr != nullptr && getParameterProperties(index, ptr) ? 1 : 0;
        case EffectOpcode::KeysRequired: return keysRequired() ? 1 : 0;
        case EffectOpcode::GetVstVersion: return getVstVersion();
        case EffectOpcode::GetMidiProgramName: return ptr != nullptr ? getMidiProgramName(index, ptr) : 0;
        case EffectOpcode::GetCurrentMidiProgram: return getCurrentMidiProgram(index, ptr);
        case EffectOpcode::GetMidiProgramCategory: return ptr != nullptr ? getMidiProgramCategory(index, ptr) : 0;
        case EffectOpcode::HasMidiProgramsChanged: return hasMidiProgramsChanged(index) ? 1 : 0;
        case EffectOpcode::GetMidiKeyName: return ptr != nullptr && getMidiKeyName(index, ptr) ? 1 : 0;
        case EffectOpcode::BeginSetProgram: return beginSetProgram() ? 1 : 0;
        case EffectOpcode::EndSetProgram: return endSetProgram() ? 1 : 0;
        case EffectOpcode::GetSpeakerArrangement:
            // value carries a pointer to the input arrangement; 0 is refused like a null ptr.
            if (ptr == nullptr || value == 0) return 0;
            return getSpeakerArrangement(reinterpret_cast<void**>(value), static_cast<void**>(ptr)) ? 1 : 0;
        case EffectOpcode::ShellGetNextPlugin: {
            if (text == nullptr) return 0;
            text[0] = '\0';
            // The returned id is passed on unchanged; the default answers 0 with an empty name.
            const int32_t id = getNextShellPlugin(text, text_size::ShellPluginName);
            terminate(text, text_size::ShellPluginName);
            return id;
        }
        case EffectOpcode::StartProcess: return startProcess();
        case EffectOpcode::StopProcess: return stopProcess();
        case EffectOpcode::SetTotalSampleToProcess: return setTotalSampleToProcess(clampToInt32(value));
        case EffectOpcode::SetPanLaw: return setPanLaw(clampToInt32(value), opt) ? 1 : 0;
        case EffectOpcode::BeginLoadBank: return ptr != nullptr ? beginLoadBank(ptr) : 0;
        case EffectOpcode::BeginLoadProgram: return ptr != nullptr ? beginLoadProgram(ptr) : 0;
        case EffectOpcode::SetProcessPrecision: return setProcessPrecision(clampToInt32(value)) ? 1 : 0;
        case EffectOpcode::GetNumMidiInputChannels: return getNumMidiInputChannels();
        case EffectOpcode::GetNumMidiOutputChannels: return getNumMidiOutputChannels();
    }
    // Opcode values that match no enumerator fall out of the switch and answer 0.
    return 0;  // opcodes this interface does not know
}

// Editor opcodes; without an editor every one answers 0.
intptr_t EffectBase::dispatchEditor(EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Without an editor no editor method is called, whatever the opcode.
    if (editor == nullptr) return 0;
    switch (opcode) {
        case EffectOpcode::EditGetRect: {
            if (ptr == nullptr) return 0;
            auto** rect = static_cast<ERect**>(ptr);
            *rect = nullptr;
            return editor->getRect(rect) && *rect != nullptr ? 1 : 0;
        }
        case EffectOpcode::EditOpen: return editor->open(ptr) ? 1 : 0;
        case EffectOpcode::EditClose: editor->close(); return 0;
        case EffectOpcode::EditDraw: editor->draw(static_cast<ERect*>(ptr)); return 0;
        // index is passed as x and the clamped value as y.
        case EffectOpcode::EditMouse: return editor->mouse(index, clampToInt32(value));
        case EffectOpcode::EditKey: return editor->key(clampToInt32(value));
        case EffectOpcode::EditIdle: editor->idle(); return 0;
        case EffectOpcode::EditTop: editor->top(); return 0;
        case EffectOpcode::EditSleep: editor->sleep(); return 0;
        case EffectOpcode::EditKeyDown:
            // index is the character, value the virtual key, and the float opt is truncated to the
            // modifier bits.
            return editor->onKeyDown(index, clampToInt32(value), static_cast<int32_t>(opt)) ? 1 : 0;
        case EffectOpcode::EditKeyUp:
            return editor->onKeyUp(index, clampToInt32(value), static_cast<int32_t>(opt)) ? 1 : 0;
        case EffectOpcode::SetEditKnobMode: return editor->setKnobMode(clampToInt32(value)) ? 1 : 0;
        default: return 0;
    }
}

// ---- Default operations ----

void EffectBase::process(float**, float**, int32_t) {}
void EffectBase::processDoubleReplacing(double**, double**, int32_t) {}
int32_t EffectBase::processEvents(VstEvents*) { return 0; }

void EffectBase::setParameter(int32_t, float) {}
float EffectBase::getParameter(int32_t) { return 0.0f; }
// By default every parameter in range can be automated.
bool EffectBase::canParameterBeAutomated(int32_t) { return true; }
bool EffectBase::string2parameter(int32_t, const char*) { return false; }
void EffectBase::getParameterName(int32_t, char* text, std::size_t size) { copyText(text, size, ""); }
void EffectBase::getParameterLabel(int32_t, char* text, std::size_t size) { copyText(text, size, ""); }
void EffectBase::getParameterDisplay(int32_t, char* text, std::size_t size) { copyText(text, size, ""); }
bool EffectBase::getParameterProperties(int32_t, void*) { return false; }

// The base keeps only the current program number, which getProgram reads back.
void EffectBase::setProgram(int32_t program) { currentProgram = program; }
int32_t EffectBase::getProgram() { return currentProgram; }
void EffectBase::setProgramName(const char*) {}
void EffectBase::getProgramName(char* name, std::size_t size) { copyText(name, size, ""); }
bool EffectBase::getProgramNameIndexed(int32_t, int32_t, char*, std::size_t) { return false; }
bool EffectBase::copyProgram(int32_t) { return false; }
// One category by default.
int32_t EffectBase::getNumCategories() { return 1; }
bool EffectBase::beginSetProgram() { return false; }
bool EffectBase::endSetProgram() { return false; }
int32_t EffectBase::getChunk(void**, bool) { return 0; }
int32_t EffectBase::setChunk(void*, int32_t, bool) { return 0; }
int32_t EffectBase::beginLoadBank(void*) { return 0; }
int32_t EffectBase::beginLoadProgram(void*) { return 0; }

void EffectBase::setSampleRate(float rate) { sampleRate = rate; }
void EffectBase::setBlockSize(int32_t frames) { blockSize = frames; }
void EffectBase::setBlockSizeAndSampleRate(int32_t frames, float rate) {
    setBlockSize(frames);
    setSampleRate(rate);
}
int32_t EffectBase::startProcess() { return 0; }
int32_t EffectBase::stopProcess() { return 0; }
bool EffectBase::setBypass(bool) { return false; }
bool EffectBase::setProcessPrecision(int32_t) { return false; }
// The default echoes the requested count back to the host.
int32_t EffectBase::setTotalSampleToProcess(int32_t frames) { return frames; }
bool EffectBase::setPanLaw(int32_t, float) { return false; }
void EffectBase::inputConnected(int32_t, bool) {}
void EffectBase::outputConnected(int32_t, bool) {}
bool EffectBase::getInputProperties(int32_t, VstPinProperties*) { return false; }
bool EffectBase::getOutputProperties(int32_t, VstPinProperties*) { return false; }
bool EffectBase::setSpeakerArrangement(void*, void*) { return false; }
bool EffectBase::getSpeakerArrangement(void**, void**) { return false; }
int32_t EffectBase::getNumMidiInputChannels() { return 0; }
int32_t EffectBase::getNumMidiOutputChannels() { return 0; }

// The category follows the IsSynth flag, so a derived effect setting that flag reports Synth
// without overriding this.
int32_t EffectBase::getPlugCategory() {
    return static_cast<int32_t>((effect.flags & effect_flags::IsSynth) != 0 ? PlugCategory::Synth
                                                                            : PlugCategory::Unknown);
}
bool EffectBase::getEffectName(char*, std::size_t) { return false; }
bool EffectBase::getVendorString(char*, std::size_t) { return false; }
bool EffectBase::getProductString(char*, std::size_t) { return false; }
int32_t EffectBase::getVendorVersion() { return 0; }
int32_t EffectBase::getVstVersion() { return kVstVersion; }
int32_t EffectBase::getTailSize() { return 0; }
intptr_t EffectBase::canDo(const char*) { return can_do::DontKnow; }
intptr_t EffectBase::vendorSpecific(int32_t, intptr_t, void*, float) { return 0; }
int32_t EffectBase::getNextShellPlugin(char* name, std::size_t size) {
    copyText(name, size, "");
    return 0;
}

int32_t EffectBase::getMidiProgramName(int32_t, void*) { return 0; }
// Unlike the other MIDI program defaults, which answer 0, this answers -1.
int32_t EffectBase::getCurrentMidiProgram(int32_t, void*) { return -1; }
int32_t EffectBase::getMidiProgramCategory(int32_t, void*) { return 0; }
bool EffectBase::hasMidiProgramsChanged(int32_t) { return false; }
bool EffectBase::getMidiKeyName(int32_t, void*) { return false; }

bool EffectBase::keysRequired() { return false; }
bool EffectBase::setViewPosition(int32_t, int32_t) { return false; }
void* EffectBase::getIcon() { return nullptr; }

float EffectBase::getVu() { return 0.0f; }
// The dispatcher passes this id straight back for Identify.
int32_t EffectBase::identify() { return fourCharId("NvEf"); }
bool EffectBase::getErrorText(char*, std::size_t) { return false; }
int32_t EffectBase::fxIdle() { return 0; }
int32_t EffectBase::reportCurrentPosition() { return 0; }
float* EffectBase::reportDestinationBuffer() { return nullptr; }
int32_t EffectBase::offlineNotify(void*, int32_t, bool) { return 0; }
bool EffectBase::offlinePrepare(void*, int32_t) { return false; }
bool EffectBase::offlineRun(void*, int32_t) { return false; }
bool EffectBase::processVariableIo(void*) { return false; }

// True on the calling thread while any dispatcher call for this effect is in progress there,
// however deeply nested.
bool EffectBase::isInsideHostCall() const { return isInsideHostCallTo(this); }

// ---- Host calls ----

intptr_t callHostChecked(HostCallback host, AEffect* effect, HostOpcode opcode, int32_t index, intptr_t value,
                         void* ptr, float opt) {
    // Without a host callback every call answers 0, and the lock check is skipped.
    if (host == nullptr) return 0;
    // The ranked-lock check runs before the host is entered, with the opcode's name for its
    // message.
    HeldRankedLocks::checkNoneHeldBeforeCallingHost(hostCallName(opcode));
    return host(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
}

intptr_t EffectBase::callHost(HostOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Passes the record embedded in this object, the same address the host was given.
    return callHostChecked(host, &effect, opcode, index, value, ptr, opt);
}

// The host's answer is saturated to 32 bits rather than truncated.
int32_t EffectBase::getMasterVersion() { return clampToInt32(callHost(HostOpcode::Version)); }

void EffectBase::wantEvents(int32_t filter) { callHost(HostOpcode::WantMidi, 0, filter); }

VstTimeInfo* EffectBase::getTimeInfo(int32_t flags) {
    // The host's answer is taken as a pointer; an answer of 0 gives null.
    return reinterpret_cast<VstTimeInfo*>(callHost(HostOpcode::GetTime, 0, flags));
}

bool EffectBase::beginEdit(int32_t index) { return callHost(HostOpcode::BeginEdit, index) != 0; }

bool EffectBase::endEdit(int32_t index) { return callHost(HostOpcode::EndEdit, index) != 0; }

void EffectBase::setParameterAutomated(int32_t index, float value) {
    // The effect takes the value first, then the host is told, so the host sees the parameter
    // already changed.
    setParameter(index, value);
    reportAutomation(index, value);
}

void EffectBase::reportAutomation(int32_t index, float value) {
    callHost(HostOpcode::Automate, index, 0, nullptr, value);
}

bool EffectBase::sizeWindow(int32_t width, int32_t height) {
    return callHost(HostOpcode::SizeWindow, width, height) != 0;
}

bool EffectBase::updateDisplay() { return callHost(HostOpcode::UpdateDisplay) != 0; }

bool EffectBase::canHostDo(const char* text) {
    // Null text never reaches the host and answers false.
    return text != nullptr && callHost(HostOpcode::CanDo, 0, 0, const_cast<char*>(text)) != 0;
}

intptr_t EffectBase::hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) {
    return callHost(HostOpcode::VendorSpecific, index, value, ptr, opt);
}

// The host writes into a scratch buffer well beyond its 64-byte convention, then the answer is
// copied into the caller's buffer with the caller's size (a host that fills the text but answers 0
// still has its text kept).
bool EffectBase::hostString(HostOpcode opcode, char* text, std::size_t size) {
    // Zero-filled so that a host writing nothing leaves an empty string.
    char answer[256] = {};
    const bool answered = callHost(opcode, 0, 0, answer) != 0;
    // Forces a terminator at byte 255 even if the host filled the whole scratch buffer, so
    // copyText never reads past it.
    answer[sizeof(answer) - 1] = '\0';
    // The text is copied whether or not the host answered nonzero.
    copyText(text, size, answer);
    return answered;
}

bool EffectBase::getHostVendorString(char* text, std::size_t size) {
    return hostString(HostOpcode::GetVendorString, text, size);
}

bool EffectBase::getHostProductString(char* text, std::size_t size) {
    return hostString(HostOpcode::GetProductString, text, size);
}

// Saturated to 32 bits like the other host version queries.
int32_t EffectBase::getHostVendorVersion() { return clampToInt32(callHost(HostOpcode::GetVendorVersion)); }

}  // namespace obel::vst2
