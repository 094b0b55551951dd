// The adapter for a hosted VST3 module: loads the bundle's library, picks its audio class, and
// forwards parameters, processing, state and the editor to it through the host context.
#pragma once

#include "aaxshim/src/IFakeHost.h"
#include "aaxshim/src/vst2/CDynamicLibrary.h"
#include "aaxshim/src/vst3/CHandleMidi.h"
#include "aaxshim/src/vst3/CVST3Loader.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"

#include <atomic>
#include <memory>
#include <string>

class AAX_IViewContainer;

namespace Corvane::Vst3 {

// The frame the hosted editor view asks for a new size; it passes the request to the AAX view
// container. Reference counted: the adapter holds one reference while the editor is open.
class CPlugFrame : public Steinberg::IPlugFrame {
public:
    explicit CPlugFrame(AAX_IViewContainer* container) : container(container) {}
    virtual ~CPlugFrame() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;
    tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

private:
    std::atomic<uint32> references{1};
    AAX_IViewContainer* const container;
};

// The library inside a bundle N.vst3: N.vst3/Contents/x86_64-linux/N.so. Any other path is taken
// as the library itself.
std::string BundleLibraryPath(const std::string& path);

}  // namespace Corvane::Vst3

class CFakeHostVST3 : public IFakeHost, public Corvane::Vst3::CHandleMidi {
public:
    // Loads the module at path (a bundle or its library) and chooses its class. Main thread.
    CFakeHostVST3(AAXShim_Parameters* owner, const std::string& path);
    ~CFakeHostVST3() override;

    void Start() override;
    void SetupProcessing() override;
    void Quit() override;
    std::string GetVendor() override;
    std::string GetVersion() override;
    int32_t GetUniqueID() override { return 0; }
    int32_t GetParameterCount() override;
    // The value is the controller's current value, so that an AAX change is compared with what
    // the plug-in holds (a change back to the default still reaches it).
    bool GetParameterInfo(int32_t index, std::string& name, float& value) override;
    void Process(AAXShim_AlgorithmContext* context) override;
    void AddInputChangeForProcessing(int32_t index, double value) override;
    void SetControllerParameter(int32_t index, double value) override;
    void CloseEditor() override;
    void CreateGUI(AAX_IViewContainer* container) override;
    void GetViewSize(float& width, float& height) override;
    // The AAX GUI timer drives the shim's main-thread timers (the host context's among them).
    int32_t TimerWakeup() override;
    void GetState(int32_t& size, char* data) override;
    void SetState(int32_t size, const char* data) override;

    // For tests and the GUI bridge.
    Corvane::Vst3::CVST3Loader* HostContext() const { return mVst3Loader; }
    const Steinberg::PClassInfo& ClassInfo() const { return classInfo; }
    const Steinberg::PClassInfo2& ClassInfo2() const { return classInfo2; }

protected:
    Corvane::Vst3::CVST3Loader* MidiHostContext() override { return mVst3Loader; }

private:
    void ReleaseEditorFrame();

    std::unique_ptr<CDynamicLibrary> library;
    bool moduleEntered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    Corvane::Vst3::CVST3Loader* mVst3Loader = nullptr;
    Steinberg::PClassInfo classInfo;
    Steinberg::PClassInfo2 classInfo2;
    Corvane::Vst3::CPlugFrame* plugFrame = nullptr;
    Steinberg::IPlugView* mView = nullptr;
    bool viewAttached = false;
};
