// The VST 2.4 instrument object: translates the host's calls to the parts of an instance.
#pragma once

#include "platform/vst2/EffectBase.h"
#include "plugin/PluginVariant.h"
#include "plugin/VstInstInterface.h"
#include "plugin/audio/ObelvAudio.h"
#include "plugin/host/ObelvHost.h"
#include "plugin/programs/ObelvPrograms.h"
#include "plugin/soundmap/ObelvSoundMap.h"

#include <cstddef>
#include <cstdint>

namespace obel {

class IObelvEdit;
class Obelv;

// Makes the editor for a plug-in object under construction (the entry files give it; the plug-in
// knows its editor only as the host's editor and as IObelvEdit). Null when it cannot be made.
using EditorFactory = vst2::EditorBase* (*)(Obelv& plugin);

// One instance of the instrument. The host reaches it through the effect record of its base; the
// editor reaches it through the instrument base and its parts. It owns the parts by value:
// - ObelvAudio: engine, MIDI input, audio callbacks, the parameter entry and the dispatcher's host;
// - ObelvPrograms: the program record, selection, loading, saving and the order of the locks
//   (see ObelvPrograms.h for the record's rules);
// - ObelvSoundMap: what the Sound MAP window reaches, and the process lock;
// - ObelvHost: identity, capabilities, vendor calls, NKS and the test interface.
//
// Threads: "UI" is the host's main/editor thread, "audio" its processing thread. The audio thread
// never blocks in this object: no locks, no allocation, no file or host-UI work.
class Obelv : public vst2::EffectBase, public VstInstInterface, public InstrumentEntry {
public:
    static constexpr std::int32_t kProgramCount = ObelvPrograms::kProgramCount;

    // UI thread, may block. Without a host callback the VST properties keep the base's defaults;
    // without an editor factory the instance has no editor.
    Obelv(vst2::HostCallback host, const PluginVariant& variant, EditorFactory makeEditor = nullptr);
    ~Obelv() override;

    // True once construction stopped because the editor object could not be made; process-wide and
    // never cleared: no instance is handed to a host after that.
    static bool editorCreationHasFailed();

    ObelvAudio& audio() { return audioPart; }
    ObelvPrograms& programs() { return programsPart; }
    ObelvSoundMap& soundMap() { return soundMapPart; }
    ObelvHost& host() { return hostPart; }
    IObelvEdit* getObelvEditor() const { return editorObject; }

    // ---- Audio (audio thread, never blocks) ----
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) override;
    void process(float** inputs, float** outputs, std::int32_t frames) override;
    std::int32_t processEvents(vst2::VstEvents* events) override;
    // Sends one note (velocity 0 = note off; key -1 = all notes off) to the engine and lights the
    // editor's key.
    void noteOnOff(int key, int velocity, int channel) override;

    // ---- Set-up (UI thread while audio is stopped, may block) ----
    void setSampleRate(float rate) override;
    void resume() override;
    void suspend() override;

    // ---- Parameters (any thread) ----
    // The one entry of every parameter change inside the plug-in (see ObelvAudio::setParameter).
    void setParameter(std::int32_t id, float value) override;
    // The host's set through the effect record: a value the host's six-decimal text cannot tell from
    // the held one, on the same step, is no change (see ObelvAudio::setParameterFromHost).
    void setParameterFromHost(std::int32_t id, float value) override;
    // Host parameters (ids 0-548) are also reported to the host as automation; other ids are only set.
    void setParameterAutomated(std::int32_t id, float value) override;
    float getParameter(std::int32_t id) override;
    // UI thread. The instrument shows its value texts in its own editor; hosts get none (the base's
    // getParameterDisplay).
    void getParameterName(std::int32_t id, char* text, std::size_t size) override;
    void getParameterLabel(std::int32_t id, char* text, std::size_t size) override;
    const char* getParameterDisplayName(std::int32_t id) override;
    const char* getParameterText(std::int32_t id) override;
    // Host gesture brackets: reach the host only for host parameters (ids 0-548); other ids answer
    // true without a host call. UI thread.
    bool beginEdit(std::int32_t id) override;
    bool endEdit(std::int32_t id) override;
    bool sizeWindow(std::int32_t width, std::int32_t height) override;
    bool getHostVendorString(char* text, std::size_t size) override;
    bool getHostProductString(char* text, std::size_t size) override;
    // MIDI learn: the parameter the editor selected, and whether learning may target an id.
    void selectLearnParameter(std::int32_t id) override;
    bool isParameterAssignable(std::int32_t id) override;

    // ---- Programs and chunk (UI thread, may block; see ObelvPrograms) ----
    void setProgram(std::int32_t program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name, std::size_t size) override;
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* name, std::size_t size) override;
    bool copyProgram(std::int32_t destination) override;
    std::int32_t getChunk(void** data, bool isPreset) override;
    std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset) override;
    // The preset interface's selection and save (see ObelvPrograms).
    void selectProgram(int bank, int subBank, int preset) override;
    void selectPreset(int preset) override;
    void selectSubBank(int subBank) override;
    int saveProgram() override;

    // ---- Identity and host extensions (UI thread unless noted; see ObelvHost) ----
    bool getOutputProperties(std::int32_t index, vst2::VstPinProperties* properties) override;
    bool getEffectName(char* name, std::size_t size) override;
    bool getVendorString(char* text, std::size_t size) override;
    bool getProductString(char* text, std::size_t size) override;
    std::int32_t getVendorVersion() override { return ObelvHost::kVendorVersion; }
    float getVu() override { return 0.5f; }
    std::intptr_t canDo(const char* text) override;
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt) override;
    std::int32_t getMidiProgramName(std::int32_t channel, void* midiProgramName) override;

protected:
    void hostCallEnded() override;

private:
    const PluginVariant variant;
    // The host's editor, owned by the base; deleted first in the destructor, so that an editor
    // still open closes while the instance and the message thread are whole.
    IObelvEdit* editorObject = nullptr;
    // In the order they are made; each keeps references to the others and uses none before the
    // constructor's body.
    ObelvSoundMap soundMapPart;
    ObelvPrograms programsPart;
    ObelvHost hostPart;
    ObelvAudio audioPart;
};

}  // namespace obel
