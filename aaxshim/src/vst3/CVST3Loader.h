// The host side a hosted VST3 plug-in sees: creates, initialises and connects its processor and
// controller, owns the processing data, runs the processor per AAX block, turns the controller's
// edits into AAX touch/set/release calls, and carries parameter values between processor and
// controller. One per started VST3 adapter.
#pragma once

#include "aaxshim/src/vst3/MainThreadTimer.h"
#include "aaxshim/src/vst3/Vst3HostData.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <array>
#include <atomic>
#include <memory>

class AAX_CEffectParameters;

namespace Corvane::Vst3 {

using Steinberg::FIDString;
using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::TUID;
using Steinberg::uint32;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

constexpr int32 kMidiChannels = 16;
// Controller numbers 0-127, then channel aftertouch (128) and pitch bend (129).
constexpr int32 kMidiTableSize = 130;
constexpr int32 kEventListCapacity = 2048;
constexpr uint32_t kTimerPeriodMilliseconds = 50;

// Threads: construction, destruction, setupProcessing, the handler calls and the timer on the AAX
// main thread; Process, AssignAudioBuffers and the MIDI conversion on the render thread. The main
// thread's bus rebuilds (restartComponent) and set-ups wait for a running block to end; the render
// thread never waits: a block that meets a rebuild is skipped and its outputs cleared.
class CVST3Loader : public Steinberg::Vst::IHostApplication,
                    public Steinberg::Vst::IComponentHandler,
                    public Steinberg::Vst::IUnitHandler,
                    public ITimerCallback {
public:
    // Runs the whole start sequence; releases one reference of the factory. owner may be null.
    CVST3Loader(Steinberg::IPluginFactory* factory, const Steinberg::PClassInfo& classInfo,
                AAX_CEffectParameters* owner);
    virtual ~CVST3Loader();
    CVST3Loader(const CVST3Loader&) = delete;
    CVST3Loader& operator=(const CVST3Loader&) = delete;

    // Realtime, 32-bit, at most kMaxSamplesPerBlock; the owner's sample rate (44100 and a warning
    // without one). Activates the component afterwards. True when the processor accepted it.
    bool setupProcessing();
    // Any thread; the render thread never waits. False when the queue was full.
    bool AddInputChange(ParamID id, ParamValue value, int32 sampleOffset);
    // Render thread: the AAX channels of the next Process. Main buses take consecutive pointers;
    // auxiliary buses and channels past the counts get scratch buffers.
    void AssignAudioBuffers(float** inputs, int32 inputCount, float** outputs, int32 outputCount);
    // Render thread. A block longer than the announced maximum runs in pieces of at most that many
    // frames, each event and point in the piece at its offset within the piece.
    void Process(int32 numSamples);

    // Render thread: holds off the main thread's rebuilds for one block's MIDI conversion,
    // buffer assignment and Process. Never waits: when a rebuild is running, Entered() is false
    // and the block is to be skipped.
    class RenderScope {
    public:
        explicit RenderScope(CVST3Loader& loader) : loader(loader), entered(loader.TryEnterRender()) {
            loader.scopeHeld = entered;
        }
        ~RenderScope() {
            if (entered) {
                loader.scopeHeld = false;
                loader.LeaveRender();
            }
        }
        RenderScope(const RenderScope&) = delete;
        RenderScope& operator=(const RenderScope&) = delete;
        bool Entered() const { return entered; }

    private:
        CVST3Loader& loader;
        const bool entered;
    };

    // A processor with its IComponent was created.
    bool HasPlugin() const { return processor != nullptr && component != nullptr; }
    Steinberg::Vst::IEditController* GetEditController() const { return editController; }
    Steinberg::Vst::IComponent* GetComponent() const { return component; }
    Steinberg::Vst::IAudioProcessor* GetProcessor() const { return processor; }
    Steinberg::Vst::ProcessContext* GetProcessContext() { return &processContext; }
    CEventList* GetInputEventList() const { return inputEvents.get(); }
    CParameterChanges* GetInputParameterChanges() { return &inputChanges; }
    // The channel's controller table (kMidiTableSize ids, kNoParamId where none), null when absent.
    const ParamID* MidiControllerTable(int32 channel) const;
    // The channel's program-change parameter, kNoParamId where none.
    ParamID ProgramChangeParameter(int32 channel) const;
    uint64_t MainBusMask(Steinberg::Vst::BusDirection direction) const;

    // IHostApplication
    tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** object) override;
    // IComponentHandler
    tresult PLUGIN_API beginEdit(ParamID id) override;
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override;
    tresult PLUGIN_API endEdit(ParamID id) override;
    tresult PLUGIN_API restartComponent(int32 flags) override;
    // IUnitHandler
    tresult PLUGIN_API notifyUnitSelection(Steinberg::Vst::UnitID) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID, int32) override {
        return Steinberg::kResultOk;
    }
    // ITimerCallback: the processor's output changes reach the controller.
    void onTimer(CMainThreadTimer* timer) override;

    // FUnknown: the adapter owns this object; counting does nothing.
    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    bool Init();
    void BuildProgramChangeTable();
    bool FindProgramListForChannel(int32 channel, Steinberg::Vst::UnitID& unitId,
                                   Steinberg::Vst::ProgramListID& programListId);
    void SetupBuses();
    uint64_t ActivateAudioBuses(Steinberg::Vst::BusDirection direction);
    void BuildMidiControllerTables();
    void RunPiece(int32 start, int32 length, CParameterChanges& changes, CEventList* events);
    void SplitIntoPiece(int32 start, int32 length, int32 blockLength);
    void ApplyAudioBuffers();
    void ClearAssignedOutputs(int32 numSamples);

    // Main-thread guard against a running block; the render side only tries.
    void LockOutRender();
    void AllowRender();
    bool TryEnterRender();
    void LeaveRender();

    AAX_CEffectParameters* const owner;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* editController = nullptr;
    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    Steinberg::Vst::IMidiMapping* midiMapping = nullptr;
    Steinberg::Vst::IConnectionPoint* processorConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;

    bool componentInitialized = false;
    bool controllerInitialized = false;
    bool connected = false;
    bool processingStarted = false;
    bool active = false;

    CHostProcessData processData;
    Steinberg::Vst::ProcessContext processContext{};
    CParameterChanges inputChanges, outputChanges, pieceChanges;
    std::unique_ptr<CEventList> inputEvents, outputEvents, pieceEvents;
    CParameterChangeTransfer toProcessor, toController;
    uint64_t inputMainBuses = 0, outputMainBuses = 0;
    std::unique_ptr<std::array<ParamID, kMidiTableSize>[]> midiTables;
    ParamID programChangeParameters[kMidiChannels];
    std::unique_ptr<CMainThreadTimer> timer;

    // Channels handed to the last AssignAudioBuffers; outputs are cleared when a block is skipped.
    float** assignedInputs = nullptr;
    int32 assignedInputCount = 0;
    float** assignedOutputs = nullptr;
    int32 assignedOutputCount = 0;
    std::atomic<int> renderState{0};  // 0 idle, 1 rendering, 2 locked out by the main thread
    bool scopeHeld = false;           // render thread only: a RenderScope holds the guard
};

}  // namespace Corvane::Vst3
