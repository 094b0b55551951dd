// Base of a VST 2.4 plug-in object: owns the effect record, turns opcodes into named operations.
#pragma once

#include "platform/vst2/VstAbi.h"

#include <cstddef>
#include <atomic>
#include <cstdint>

namespace obel::vst2 {

// Every call the plug-in makes to its host goes through here. The lock order's rule on host calls is
// checked first (platform/RankedMutex.h): a host may call the plug-in straight back, on this thread.
intptr_t callHostChecked(HostCallback host, AEffect* effect, HostOpcode opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f);

class EditorBase;

// A plug-in derives from EffectBase and overrides the operations it answers; the defaults are what
// a host expects of a plug-in that does not. The dispatcher, not the plug-in, sees raw opcodes: it
// checks pointers, parameter and program indexes (against numParams and numPrograms) and text
// sizes before an operation runs. Texts written by the plug-in go through a buffer of the size the
// host convention allows (text_size), passed as the size argument; copyText fills it safely.
//
// Threads: "UI thread" is the host's main/editor thread, "audio thread" its processing thread.
// "never blocks" means no locks, no allocation, no file or host-UI work.
class EffectBase {
public:
    // host may be null: the object then makes no host calls and keeps its default properties.
    EffectBase(HostCallback host, int32_t programCount, int32_t parameterCount);
    virtual ~EffectBase();  // deletes the editor

    EffectBase(const EffectBase&) = delete;
    EffectBase& operator=(const EffectBase&) = delete;

    // The record handed to the host; its object field points back to this object.
    AEffect* getAeffect() { return &effect; }
    HostCallback getHostCallback() const { return host; }
    EditorBase* getEditor() const { return editor; }
    float getSampleRate() const { return sampleRate; }
    int32_t getBlockSize() const { return blockSize; }
    int32_t getNumPrograms() const { return effect.numPrograms; }
    int32_t getNumParams() const { return effect.numParams; }

    // ---- Properties, set by the plug-in's constructor (UI thread) ----
    void setNumInputs(int32_t count) { effect.numInputs = count; }
    void setNumOutputs(int32_t count) { effect.numOutputs = count; }
    void setUniqueID(int32_t id) { effect.uniqueID = id; }
    void setInitialDelay(int32_t frames) { effect.initialDelay = frames; }
    void canProcessReplacing(bool state = true) { setFlag(effect_flags::CanReplacing, state); }
    void canDoubleReplacing(bool state = true) { setFlag(effect_flags::CanDoubleReplacing, state); }
    void programsAreChunks(bool state = true) { setFlag(effect_flags::ProgramChunks, state); }
    void isSynth(bool state = true) { setFlag(effect_flags::IsSynth, state); }
    void hasVu(bool state = true) { setFlag(effect_flags::HasVu, state); }
    void hasClip(bool state = true) { setFlag(effect_flags::HasClip, state); }
    void noTail(bool state = true) { setFlag(effect_flags::NoSoundInStop, state); }
    // Takes ownership; replaces (and deletes) a previous editor. Null removes the editor.
    void setEditor(EditorBase* newEditor);

    // True while the calling thread is inside one of the host's dispatcher calls to this object (its
    // own thread, the call not yet returned). Any thread, never blocks.
    bool isInsideHostCall() const;

    // ---- Lifetime (UI thread, may block) ----
    virtual void open() {}
    // Called just before the host's close deletes the object.
    virtual void close() {}

    // ---- Audio (audio thread, never blocks) ----
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) = 0;
    // Accumulating form of older hosts: adds into outputs.
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t sampleFrames);
    // Events for the next processReplacing; answer 1 when taken.
    virtual int32_t processEvents(VstEvents* events);

    // ---- Parameters (any thread, including audio; never blocks) ----
    virtual void setParameter(int32_t index, float value);
    // The host's own set, through the effect record (its automation, or the values of its session
    // set again after a restore); the plug-in's own changes call setParameter. By default the same.
    virtual void setParameterFromHost(int32_t index, float value) { setParameter(index, value); }
    virtual float getParameter(int32_t index);
    // UI thread, may block briefly.
    virtual bool canParameterBeAutomated(int32_t index);
    virtual bool string2parameter(int32_t index, const char* text);
    virtual void getParameterName(int32_t index, char* text, std::size_t size);
    virtual void getParameterLabel(int32_t index, char* text, std::size_t size);
    virtual void getParameterDisplay(int32_t index, char* text, std::size_t size);
    // The layout of the properties record is opaque here; answer false to leave it alone.
    virtual bool getParameterProperties(int32_t index, void* properties);

    // ---- Programs (UI thread, may block) ----
    virtual void setProgram(int32_t program);
    virtual int32_t getProgram();
    virtual void setProgramName(const char* name);
    virtual void getProgramName(char* name, std::size_t size);
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* name, std::size_t size);
    virtual bool copyProgram(int32_t destination);
    virtual int32_t getNumCategories();
    virtual bool beginSetProgram();
    virtual bool endSetProgram();
    // Sets *data to the plug-in's state (owned by the plug-in) and answers its size in bytes.
    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);
    // Records of a bank or program file about to be loaded; opaque here, answer 0 (don't know).
    virtual int32_t beginLoadBank(void* patchChunkInfo);
    virtual int32_t beginLoadProgram(void* patchChunkInfo);

    // ---- Set-up (UI thread while audio is stopped, may block) ----
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(int32_t frames);
    virtual void setBlockSizeAndSampleRate(int32_t frames, float rate);
    virtual void suspend() {}
    virtual void resume() {}
    virtual int32_t startProcess();
    virtual int32_t stopProcess();
    virtual bool setBypass(bool bypass);
    virtual bool setProcessPrecision(int32_t precision);
    virtual int32_t setTotalSampleToProcess(int32_t frames);
    virtual bool setPanLaw(int32_t type, float gain);
    virtual void inputConnected(int32_t index, bool connected);
    virtual void outputConnected(int32_t index, bool connected);
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);
    // Speaker arrangement records are opaque here.
    virtual bool setSpeakerArrangement(void* input, void* output);
    virtual bool getSpeakerArrangement(void** input, void** output);
    virtual int32_t getNumMidiInputChannels();
    virtual int32_t getNumMidiOutputChannels();

    // ---- Identity (any thread, never blocks) ----
    virtual int32_t getPlugCategory();  // Synth when IsSynth is set, else Unknown
    virtual bool getEffectName(char* name, std::size_t size);
    virtual bool getVendorString(char* text, std::size_t size);
    virtual bool getProductString(char* text, std::size_t size);
    virtual int32_t getVendorVersion();
    virtual int32_t getVstVersion();  // 2400
    virtual int32_t getTailSize();
    // Answers can_do::Yes, No or DontKnow.
    virtual intptr_t canDo(const char* text);
    virtual intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
    virtual int32_t getNextShellPlugin(char* name, std::size_t size);

    // ---- MIDI program names (UI thread); records opaque here ----
    virtual int32_t getMidiProgramName(int32_t channel, void* midiProgramName);
    virtual int32_t getCurrentMidiProgram(int32_t channel, void* currentProgram);
    virtual int32_t getMidiProgramCategory(int32_t channel, void* category);
    virtual bool hasMidiProgramsChanged(int32_t channel);
    virtual bool getMidiKeyName(int32_t channel, void* keyName);

    // ---- Editor support (UI thread) ----
    virtual bool keysRequired();
    virtual bool setViewPosition(int32_t x, int32_t y);
    virtual void* getIcon();

    // ---- Operations of older hosts (UI thread); nothing to do ----
    virtual float getVu();  // 0..1, read back by the host as 0..32767
    virtual int32_t identify();
    virtual bool getErrorText(char* text, std::size_t size);
    virtual int32_t fxIdle();
    virtual int32_t reportCurrentPosition();
    virtual float* reportDestinationBuffer();
    virtual int32_t offlineNotify(void* audioFiles, int32_t count, bool start);
    virtual bool offlinePrepare(void* offlineTasks, int32_t count);
    virtual bool offlineRun(void* offlineTasks, int32_t count);
    virtual bool processVariableIo(void* variableIo);

    // ---- Host calls; each answers 0/false/null without a host callback ----
    // VST version of the host, 0 when there is no host. Any thread.
    int32_t getMasterVersion();
    // Asks the host to send MIDI events. UI thread (resume).
    void wantEvents(int32_t filter = 1);
    // Transport and tempo for the coming block; flags name the fields wanted. Audio thread.
    VstTimeInfo* getTimeInfo(int32_t flags);
    // Bracket a user gesture on a parameter. UI thread.
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);
    // Sets the parameter, then tells the host to record it. Any thread.
    virtual void setParameterAutomated(int32_t index, float value);
    // Tells the host that the parameter now holds `value` (Automate), without setting it. Any thread.
    void reportAutomation(int32_t index, float value);
    // Asks the host to resize the editor window (pixels). UI thread.
    virtual bool sizeWindow(int32_t width, int32_t height);
    // Asks the host to read names and values again. UI thread.
    bool updateDisplay();
    // True when the host answers anything but 0 (the host says -1 for no, 1 for yes). Any thread.
    bool canHostDo(const char* text);
    intptr_t hostVendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
    // Host names into text (at most size bytes, always terminated; empty when unanswered). UI thread.
    bool getHostVendorString(char* text, std::size_t size);
    bool getHostProductString(char* text, std::size_t size);
    int32_t getHostVendorVersion();

protected:
    // The host's thread, at the end of each of its dispatcher calls to this object but the audio
    // thread's (ProcessEvents) and Close, once the call holds nothing of the plug-in's: what the call
    // held back for the host may go to it now. Not when the call came from inside another call of
    // the host to this object (that one's end follows). Does nothing by default.
    virtual void hostCallEnded() {}

    intptr_t callHost(HostOpcode opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);

    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    std::atomic<int32_t> currentProgram{0};  // read by every thread that reaches the current program

private:
    void setFlag(int32_t flag, bool state);
    intptr_t dispatch(EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t dispatchEditor(EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt);
    bool isParameterIndex(int32_t index) const { return index >= 0 && index < effect.numParams; }
    bool isProgramIndex(int32_t index) const { return index >= 0 && index < effect.numPrograms; }
    bool hostString(HostOpcode opcode, char* text, std::size_t size);

    static intptr_t dispatcherTrampoline(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                         float opt);
    static void processTrampoline(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames);
    static void processReplacingTrampoline(AEffect* e, float** inputs, float** outputs, int32_t sampleFrames);
    static void processDoubleTrampoline(AEffect* e, double** inputs, double** outputs, int32_t sampleFrames);
    static void setParameterTrampoline(AEffect* e, int32_t index, float value);
    static float getParameterTrampoline(AEffect* e, int32_t index);

    AEffect effect{};
    HostCallback host;
    EditorBase* editor = nullptr;
};

}  // namespace obel::vst2
