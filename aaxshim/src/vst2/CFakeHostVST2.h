// The adapter that hosts a VST 2.4 plug-in for one AAX instance: loads it, plays its host, relays
// transport, MIDI, audio, parameters, state and the editor.
#pragma once

#include "aaxshim/src/IFakeHost.h"
#include "aaxshim/src/vst2/CDynamicLibrary.h"
#include "platform/vst2/VstAbi.h"

#include <atomic>
#include <memory>
#include <string>

class CFakeHostVST2 : public IFakeHost {
public:
    CFakeHostVST2(AAXShim_Parameters* owner, const std::string& path);
    ~CFakeHostVST2() override;

    void Start() override;
    void SetupProcessing() override {}
    void Quit() override;
    std::string GetVendor() override;
    std::string GetVersion() override;
    int32_t GetUniqueID() override;
    int32_t GetParameterCount() override;
    bool GetParameterInfo(int32_t index, std::string& name, float& value) override;
    void Process(AAXShim_AlgorithmContext* context) override;
    void AddInputChangeForProcessing(int32_t index, double value) override;
    void SetControllerParameter(int32_t, double) override {}
    void CloseEditor() override;
    void CreateGUI(AAX_IViewContainer* container) override;
    void GetViewSize(float& width, float& height) override;
    int32_t TimerWakeup() override;
    void GetState(int32_t& size, char* data) override;
    void SetState(int32_t size, const char* data) override;

    // The plug-in's entry point from the library at path (VSTPluginMain, else main, else
    // main_macho); null when the library or all three are missing. Replaces (unloads) the library
    // loaded before.
    obel::vst2::PluginEntryProc LoadPlugin(const std::string& path);

    // Host callback given to the plug-in: static answers, else the adapter in the effect's user field.
    static intptr_t staticHostCallback(obel::vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                       void* ptr, float opt);
    intptr_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

    obel::vst2::AEffect* GetEffect() const { return effect; }
    const obel::vst2::VstTimeInfo& GetTimeInfo() const { return timeInfo; }

private:
    intptr_t Dispatch(obel::vst2::EffectOpcode opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void UpdateTimeInfo(AAXShim_AlgorithmContext* context);
    void PushInputMidiEvents(AAX_IMIDINode* node);
    void PostOutputEvents(const obel::vst2::VstEvents* events);
    void SizeView(float width, float height);

    std::unique_ptr<CDynamicLibrary> library;
    obel::vst2::AEffect* effect = nullptr;
    bool started = false;  // Start ran and Quit did not
    bool closed = false;   // effClose was sent
    obel::vst2::VstTimeInfo timeInfo{};
    obel::vst2::VstEvents eventList{};
    obel::vst2::VstMidiEvent* midiEvent = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
    bool resizePending = true;
    std::atomic<AAXShim_AlgorithmContext*> renderContext{nullptr};
};

// What makes an effect record unusable to the adapter (a wrong magic, a missing function it
// calls); empty for a usable one.
std::string EffectDefect(const obel::vst2::AEffect& effect);

// "V" and the bytes of the vendor version from the most significant non-zero one, "." between
// them ("V9.96" for 2400); empty for 0.
std::string VendorVersionText(int32_t version);

// Check sequence run at Start when "bundle" is enabled at debug.
bool LogPlatformSizes();
void RunInitCheckSequence(obel::vst2::AEffect* effect);
