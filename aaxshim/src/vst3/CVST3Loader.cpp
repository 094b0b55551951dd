// Host context of a hosted VST3 plug-in: start sequence, buses, processing, handler and timer.
#include "aaxshim/src/vst3/CVST3Loader.h"

#include "aaxshim/src/CLog.h"
#include "platform/aax/AAX_EffectParameters.h"

#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace Corvane::Vst3 {

namespace {
// Name reported to the plug-in through getName.
constexpr const char* kHostName = "Corvane AAX Wrapper";
// Used only when the owner reports no positive sample rate.
constexpr double kFallbackSampleRate = 44100.0;

// Decimal text of the id, which is the parameter identifier the owner's touch, set and release
// calls take. Sixteen bytes hold any int.
std::string IdText(ParamID id) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(id));
    return text;
}

// Returns the interface with the reference the query added, or null when the object is null or
// lacks it. Callers drop it with ReleaseAndClear.
template <typename Interface>
Interface* QueryOrNull(FUnknown* object) {
    if (object == nullptr) return nullptr;
    void* result = nullptr;
    if (object->queryInterface(Interface::iid, &result) != kResultOk) return nullptr;
    return static_cast<Interface*>(result);
}

template <typename Interface>
void ReleaseAndClear(Interface*& object) {
    // Drops one reference and nulls the pointer, so a second call does nothing.
    if (object != nullptr) object->release();
    object = nullptr;
}
}  // namespace

CVST3Loader::CVST3Loader(IPluginFactory* factory, const PClassInfo& classInfo, AAX_CEffectParameters* owner)
    : owner(owner) {
    std::fill(std::begin(programChangeParameters), std::end(programChangeParameters), kNoParamId);
    // Change containers start sized for no parameters; BuildProgramChangeTable sizes them from the
    // controller's parameter count.
    inputChanges.SetMaxParameters(0);
    outputChanges.SetMaxParameters(0);
    pieceChanges.SetMaxParameters(0);
    toProcessor.SetMaxParameters(0);
    toController.SetMaxParameters(0);

    if (factory != nullptr) {
        void* created = nullptr;
        // On failure every plug-in pointer stays null, and Init returns before any set-up.
        if (factory->createInstance(classInfo.cid, IAudioProcessor::iid, &created) == kResultOk)
            processor = static_cast<IAudioProcessor*>(created);
    }
    if (processor != nullptr) {
        // A single-component plug-in answers the controller query on the processor itself;
        // otherwise the controller is created from the class id the component names.
        editController = QueryOrNull<IEditController>(processor);
        if (editController == nullptr) {
            if (IComponent* temporary = QueryOrNull<IComponent>(processor)) {
                TUID controllerClass;
                if (temporary->getControllerClassId(controllerClass) == kResultOk) {
                    void* controller = nullptr;
                    if (factory->createInstance(controllerClass, IEditController::iid, &controller) == kResultOk)
                        editController = static_cast<IEditController*>(controller);
                }
                // The temporary component only served to read the controller class; Init queries
                // its own reference.
                temporary->release();
            }
        }
    }
    processContext = ProcessContext{};
    Init();
    if (factory != nullptr) factory->release();
}

bool CVST3Loader::Init() {
    std::cout << "Init" << std::endl;
    component = QueryOrNull<IComponent>(processor);
    unitInfo = QueryOrNull<IUnitInfo>(editController);
    midiMapping = QueryOrNull<IMidiMapping>(editController);
    // Without a component there is no plug-in to drive: every operation stays a no-op.
    if (component == nullptr) return false;

    // Set before the call, so the destructor terminates the component even when initialize failed.
    componentInitialized = true;
    if (component->initialize(static_cast<IHostApplication*>(this)) != kResultOk) return false;

    if (editController != nullptr) {
        IEditController* componentsOwn = QueryOrNull<IEditController>(component);
        // A plug-in whose component is also its controller gets one initialize and one terminate,
        // not two.
        const bool separate = componentsOwn != editController;
        ReleaseAndClear(componentsOwn);
        if (separate) {
            controllerInitialized = true;
            if (editController->initialize(static_cast<IHostApplication*>(this)) != kResultOk) return false;
        }
        // From here the controller's edits arrive in beginEdit, performEdit and endEdit on this
        // object.
        editController->setComponentHandler(this);
        processorConnection = QueryOrNull<IConnectionPoint>(processor);
        controllerConnection = QueryOrNull<IConnectionPoint>(editController);
        // Both directions are connected only when both sides offer a connection point, and
        // connected records that the destructor owes a disconnect.
        if (processorConnection != nullptr && controllerConnection != nullptr) {
            processorConnection->connect(controllerConnection);
            controllerConnection->connect(processorConnection);
            connected = true;
        }
        MemoryStream stream;
        // The controller starts from the component's current state. The stream is rewound because
        // getState leaves its position at the end of what it wrote.
        if (component->getState(&stream) == kResultOk) {
            stream.seek(0, IBStream::kIBSeekSet, nullptr);
            editController->setComponentState(&stream);
        }
    }
    // The parameter count read here sizes the change queues before buses and processing exist.
    BuildProgramChangeTable();
    SetupBuses();
    // Created once; a timer that already exists is kept.
    if (!timer) timer = std::make_unique<CMainThreadTimer>(this, kTimerPeriodMilliseconds);
    BuildMidiControllerTables();
    return true;
}

CVST3Loader::~CVST3Loader() {
    // Taken first and never given back, so no block runs during teardown.
    LockOutRender();
    // Processing is stopped and the component deactivated before anything they use is freed.
    if (processor != nullptr && processingStarted) processor->setProcessing(false);
    if (component != nullptr && active) component->setActive(false);
    std::cout << "Delete" << std::endl;
    // The timer goes before the controller, so onTimer cannot reach a released controller.
    timer.reset();
    processData.Unprepare();
    // Disconnected before terminate, in both directions as they were connected.
    if (connected) {
        processorConnection->disconnect(controllerConnection);
        controllerConnection->disconnect(processorConnection);
    }
    ReleaseAndClear(processorConnection);
    ReleaseAndClear(controllerConnection);
    if (editController != nullptr) {
        editController->setComponentHandler(nullptr);
        // Terminated only when this object initialised it separately; a single-component plug-in
        // is terminated through its component below.
        if (controllerInitialized) editController->terminate();
    }
    if (component != nullptr && componentInitialized) component->terminate();
    ReleaseAndClear(unitInfo);
    ReleaseAndClear(midiMapping);
    midiTables.reset();
    // References are released after terminate, with the processor, which both queries started
    // from, going last.
    ReleaseAndClear(editController);
    ReleaseAndClear(component);
    ReleaseAndClear(processor);
    inputEvents.reset();
    outputEvents.reset();
    pieceEvents.reset();
}

// ---- tables and buses (main thread)

void CVST3Loader::BuildProgramChangeTable() {
    // A negative count from the controller is taken as zero.
    const int32 count = editController != nullptr ? std::max(editController->getParameterCount(), 0) : 0;
    toProcessor.SetMaxParameters(count);
    toController.SetMaxParameters(count);
    inputChanges.SetMaxParameters(count);
    outputChanges.SetMaxParameters(count);
    pieceChanges.SetMaxParameters(count);

    // Only parameters flagged as program change are collected, in index order.
    std::vector<ParameterInfo> programChanges;
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (editController->getParameterInfo(index, info) == kResultOk &&
            (info.flags & ParameterInfo::kIsProgramChange))
            programChanges.push_back(info);
    }
    for (int32 channel = 0; channel < kMidiChannels; ++channel) {
        programChangeParameters[channel] = kNoParamId;
        UnitID unit = -1;
        ProgramListID list = -1;
        // A channel whose event-bus unit has no program list keeps kNoParamId.
        if (!FindProgramListForChannel(channel, unit, list)) continue;
        // The first program-change parameter in that unit wins; a second one in the same unit is
        // never mapped.
        for (const ParameterInfo& info : programChanges)
            if (info.unitId == unit) {
                programChangeParameters[channel] = info.id;
                break;
            }
    }
}

// Maps the channel of event input bus 0 to its unit, then looks the unit up by id to read its
// program list. Returns false without unit info, without a unit, or for a unit without a list.
bool CVST3Loader::FindProgramListForChannel(int32 channel, UnitID& unitId, ProgramListID& programListId) {
    unitId = -1;
    programListId = -1;
    if (unitInfo == nullptr) return false;
    if (unitInfo->getUnitByBus(kEvent, kInput, 0, channel, unitId) != kResultOk) return false;
    const int32 units = unitInfo->getUnitCount();
    for (int32 i = 0; i < units; ++i) {
        UnitInfo info{};
        if (unitInfo->getUnitInfo(i, info) == kResultOk && info.id == unitId) {
            programListId = info.programListId;
            break;
        }
    }
    // A found unit whose programListId is -1 also counts as having no list.
    return programListId != -1;
}

void CVST3Loader::SetupBuses() {
    if (component == nullptr) return;
    processData.Prepare(*component, kSample32);
    processData.processContext = &processContext;
    inputMainBuses = ActivateAudioBuses(kInput);
    outputMainBuses = ActivateAudioBuses(kOutput);
    // Event lists exist only while the plug-in has an event input bus. The piece list is kept
    // together with the input list, because SplitIntoPiece copies from one into the other.
    if (component->getBusCount(kEvent, kInput) > 0) {
        if (!inputEvents) {
            // Allocated here on the main thread and reused across later rebuilds.
            inputEvents = std::make_unique<CEventList>(kEventListCapacity);
            pieceEvents = std::make_unique<CEventList>(kEventListCapacity);
        }
    } else {
        inputEvents.reset();
        pieceEvents.reset();
    }
    if (component->getBusCount(kEvent, kOutput) > 0) {
        if (!outputEvents) outputEvents = std::make_unique<CEventList>(kEventListCapacity);
    } else
        outputEvents.reset();
}

// Main buses are activated and marked in the mask, while auxiliary buses that are active by
// default are switched off. Buses main, aux, main give mask 0b101.
uint64_t CVST3Loader::ActivateAudioBuses(BusDirection direction) {
    uint64_t mask = 0;
    const int32 count = component->getBusCount(kAudio, direction);
    for (int32 bus = 0; bus < count; ++bus) {
        BusInfo info{};
        if (component->getBusInfo(kAudio, direction, bus, info) != kResultOk) continue;
        if (info.busType == kMain) {
            // A main bus at index 64 or above is activated but cannot be marked, so
            // ApplyAudioBuffers then treats it as auxiliary.
            if (bus < 64) mask |= uint64_t{1} << bus;
            component->activateBus(kAudio, direction, bus, true);
        } else if (info.flags & BusInfo::kDefaultActive)
            component->activateBus(kAudio, direction, bus, false);
    }
    return mask;
}

void CVST3Loader::BuildMidiControllerTables() {
    if (midiMapping == nullptr) return;
    // Allocated once as 16 tables of 130 ids and refilled in place on each rebuild.
    if (!midiTables) midiTables = std::make_unique<std::array<ParamID, kMidiTableSize>[]>(kMidiChannels);
    for (int32 channel = 0; channel < kMidiChannels; ++channel)
        for (int32 number = 0; number < kMidiTableSize; ++number) {
            ParamID id = kNoParamId;
            // Numbers 128 and 129 ask for the aftertouch and pitch-bend assignments the MIDI
            // conversion reads; a failed query leaves kNoParamId.
            const bool assigned = midiMapping->getMidiControllerAssignment(
                                      0, static_cast<int16>(channel), static_cast<CtrlNumber>(number), id) == kResultOk;
            midiTables[channel][number] = assigned ? id : kNoParamId;
        }
}

const ParamID* CVST3Loader::MidiControllerTable(int32 channel) const {
    // Null before a MIDI mapping exists, or for a channel outside 0-15.
    if (!midiTables || channel < 0 || channel >= kMidiChannels) return nullptr;
    return midiTables[channel].data();
}

ParamID CVST3Loader::ProgramChangeParameter(int32 channel) const {
    return channel >= 0 && channel < kMidiChannels ? programChangeParameters[channel] : kNoParamId;
}

uint64_t CVST3Loader::MainBusMask(BusDirection direction) const {
    return direction == kInput ? inputMainBuses : outputMainBuses;
}

// ---- set-up (main thread)

bool CVST3Loader::setupProcessing() {
    if (processor == nullptr) return false;
    double rate = owner != nullptr ? static_cast<double>(owner->GetSampleRate()) : 0.0;
    // A missing owner, or a rate of zero or below, falls back to 44100 with a notice.
    if (rate <= 0.0) {
        rate = kFallbackSampleRate;
        LogNotice("warning", SHIM_TRACE("CVST3Loader::setupProcessing"), " Setup hard-coded to 44100");
    }
    // The maximum block size announced here is also the piece length Process splits longer blocks
    // into.
    ProcessSetup setup{kRealtime, kSample32, CHostProcessData::kMaxSamplesPerBlock, rate};
    // The render guard keeps blocks out while the plug-in is deactivated and set up.
    LockOutRender();
    // A plug-in is set up while inactive, and prepares its processing when activated.
    if (component != nullptr && active) {
        component->setActive(false);
        active = false;
    }
    const bool accepted = processor->setupProcessing(setup) == kResultOk;
    // The component is activated again whether or not the processor accepted the set-up; the
    // result is only reported.
    if (component != nullptr) {
        component->setActive(true);
        active = true;
    }
    AllowRender();
    return accepted;
}

// ---- handler (main thread)

tresult PLUGIN_API CVST3Loader::getName(String128 name) {
    // Copies at most 127 characters, leaving room for the terminator in the 128-unit buffer.
    UString(name, 128).assign(UString128(kHostName), 127);
    return kResultOk;
}

tresult PLUGIN_API CVST3Loader::createInstance(TUID cid, TUID iid, void** object) {
    // Only messages and attribute lists are created, and only when class id and interface id both
    // name the same one; anything else gets null and kResultFalse.
    if (FUnknownPrivate::iidEqual(cid, IMessage::iid) && FUnknownPrivate::iidEqual(iid, IMessage::iid)) {
        *object = static_cast<IMessage*>(new HostMessage());
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(cid, IAttributeList::iid) && FUnknownPrivate::iidEqual(iid, IAttributeList::iid)) {
        *object = static_cast<IAttributeList*>(new HostAttributeList());
        return kResultOk;
    }
    *object = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API CVST3Loader::beginEdit(ParamID id) {
    // The owner addresses parameters by the id's decimal text, so id 12 touches parameter "12".
    if (owner != nullptr) owner->TouchParameter(IdText(id).c_str());
    return kResultOk;
}

tresult PLUGIN_API CVST3Loader::performEdit(ParamID id, ParamValue value) {
    if (owner != nullptr) owner->SetParameterNormalizedValue(IdText(id).c_str(), value);
    // The edit is also queued for the processor at offset 0, so it reaches the processor at the
    // start of the next block.
    toProcessor.AddChange(id, value, 0);
    return kResultOk;
}

tresult PLUGIN_API CVST3Loader::endEdit(ParamID id) {
    if (owner != nullptr) owner->ReleaseParameter(IdText(id).c_str());
    return kResultOk;
}

tresult PLUGIN_API CVST3Loader::restartComponent(int32 flags) {
    tresult result = kResultFalse;
    // A bus change rebuilds buses and event lists while no block runs.
    if (flags & kIoChanged) {
        LockOutRender();
        SetupBuses();
        AllowRender();
        result = kResultOk;
    }
    // Value and title changes need no work here but are acknowledged; a latency change is
    // acknowledged only when a processor exists.
    if (flags & (kParamValuesChanged | kParamTitlesChanged)) result = kResultOk;
    if ((flags & kLatencyChanged) && processor != nullptr) result = kResultOk;
    // A new controller assignment refills the MIDI tables outside a running block, since the MIDI
    // conversion reads them on the render thread.
    if (flags & kMidiCCAssignmentChanged) {
        LockOutRender();
        BuildMidiControllerTables();
        AllowRender();
        result = kResultOk;
    }
    // Returns kResultFalse when none of the handled flags is set.
    return result;
}

// Main thread, on each timer tick: drains every value the processor reported since the last tick
// into the controller in queue order, so a later value of an id overrides an earlier one.
void CVST3Loader::onTimer(CMainThreadTimer*) {
    if (editController == nullptr) return;
    ParamID id;
    ParamValue value;
    int32 offset;
    while (toController.GetNextChange(id, value, offset)) editController->setParamNormalized(id, value);
}

tresult PLUGIN_API CVST3Loader::queryInterface(const TUID iid, void** object) {
    // FUnknown resolves to the IHostApplication base, and the addRef below counts nothing.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IHostApplication::iid))
        *object = static_cast<IHostApplication*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid))
        *object = static_cast<IComponentHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IUnitHandler::iid))
        *object = static_cast<IUnitHandler*>(this);
    else {
        *object = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

// ---- processing (render thread)

bool CVST3Loader::AddInputChange(ParamID id, ParamValue value, int32 sampleOffset) {
    // Values wait in the transfer queue until the next Process moves them into the processor's
    // input changes.
    return toProcessor.AddChange(id, value, sampleOffset);
}

void CVST3Loader::AssignAudioBuffers(float** inputs, int32 inputCount, float** outputs, int32 outputCount) {
    assignedInputs = inputs;
    // A null array makes its count zero, so ApplyAudioBuffers never reads from it.
    assignedInputCount = inputs != nullptr ? inputCount : 0;
    assignedOutputs = outputs;
    assignedOutputCount = outputs != nullptr ? outputCount : 0;
}

// Inside the render guard: the bus records are the main thread's between blocks.
void CVST3Loader::ApplyAudioBuffers() {
    // next runs across all main buses, so two stereo main inputs take assignedInputs[0]-[1] and
    // then [2]-[3].
    int32 next = 0;
    for (int32 bus = 0; bus < processData.numInputs; ++bus) {
        AudioBusBuffers& record = processData.inputs[bus];
        float** channels = processData.BaseChannels(kInput, bus);
        // Auxiliary inputs keep their own channels and are flagged silent.
        const bool main = bus < 64 && (inputMainBuses >> bus & 1);
        if (!main) {
            // Shifting a 64-bit one by 64 is undefined, so 64 or more channels take all ones; 2
            // channels give 0b11.
            record.silenceFlags = record.numChannels >= 64 ? ~uint64_t{0} : (uint64_t{1} << record.numChannels) - 1;
            continue;
        }
        // Channels past the assigned count, or null ones, fall back to the shared input scratch,
        // so the plug-in never reads through a null channel.
        for (int32 c = 0; c < record.numChannels; ++c, ++next)
            channels[c] = next < assignedInputCount && assignedInputs[next] != nullptr ? assignedInputs[next]
                                                                                       : processData.InputScratch();
    }
    next = 0;
    for (int32 bus = 0; bus < processData.numOutputs; ++bus) {
        AudioBusBuffers& record = processData.outputs[bus];
        float** channels = processData.BaseChannels(kOutput, bus);
        // Cleared every block, so silence flags from the previous block do not carry over.
        record.silenceFlags = 0;
        const bool main = bus < 64 && (outputMainBuses >> bus & 1);
        if (!main) continue;
        // Output channels beyond the assigned ones write into scratch, and that audio is
        // discarded.
        for (int32 c = 0; c < record.numChannels; ++c, ++next)
            channels[c] = next < assignedOutputCount && assignedOutputs[next] != nullptr ? assignedOutputs[next]
                                                                                         : processData.OutputScratch();
    }
}

void CVST3Loader::Process(int32 numSamples) {
    if (processor == nullptr || numSamples <= 0) return;
    // When a RenderScope already holds the guard, Process must not try it again: the state is 1,
    // so TryEnterRender would fail.
    const bool ownGuard = !scopeHeld;
    // A block that meets a main-thread rebuild is skipped, and the AAX outputs are zeroed so no
    // stale audio plays.
    if (ownGuard && !TryEnterRender()) {
        ClearAssignedOutputs(numSamples);
        return;
    }
    ApplyAudioBuffers();
    // setProcessing(true) is sent only before the first processed block; the destructor sends
    // false.
    if (!processingStarted) {
        processor->setProcessing(true);
        processingStarted = true;
    }
    ParamID id;
    ParamValue value;
    int32 offset;
    // Edits and program changes queued since the last block become points of the input changes and
    // keep their offsets.
    while (toProcessor.GetNextChange(id, value, offset)) {
        int32 queueIndex = -1, pointIndex = -1;
        if (IParamValueQueue* queue = inputChanges.addParameterData(id, queueIndex))
            queue->addPoint(offset, value, pointIndex);
    }
    processData.ClearInputScratch();
    constexpr int32 kPiece = CHostProcessData::kMaxSamplesPerBlock;
    // Blocks up to the announced maximum run whole, with the full lists.
    if (numSamples <= kPiece)
        RunPiece(0, numSamples, inputChanges, inputEvents.get());
    else {
        const ProcessContext blockContext = processContext;
        // With a maximum of 1024, a 2500-frame block runs as pieces of 1024, 1024 and 452 frames.
        for (int32 start = 0; start < numSamples; start += kPiece) {
            const int32 length = std::min(kPiece, numSamples - start);
            SplitIntoPiece(start, length, numSamples);
            // Each piece's context starts at its own frame. At 120 bpm and 48000 Hz, the piece
            // starting at 1024 lies 1024 × 120 / 2880000 ≈ 0.0427 quarter notes later.
            processContext.projectTimeSamples = blockContext.projectTimeSamples + start;
            if (blockContext.tempo > 0 && blockContext.sampleRate > 0)
                processContext.projectTimeMusic =
                    blockContext.projectTimeMusic + start * blockContext.tempo / (60.0 * blockContext.sampleRate);
            RunPiece(start, length, pieceChanges, pieceEvents.get());
        }
        // The block's context is restored, so a caller reading it after Process sees the start of
        // the block.
        processContext = blockContext;
    }
    // Points and events are consumed by one block, so MIDI pushed for the next block starts from
    // empty lists.
    inputChanges.Clear();
    if (inputEvents) inputEvents->Clear();
    if (ownGuard) LeaveRender();
}

void CVST3Loader::SplitIntoPiece(int32 start, int32 length, int32 blockLength) {
    // Offsets outside the block belong to its first or last frame.
    auto inPiece = [&](int32 offset, int32& local) {
        // A point at offset 3000 in a 2500-frame block clamps to 2499 and lands in the last piece;
        // a negative offset lands in the first.
        const int32 clamped = std::clamp(offset, 0, blockLength - 1);
        local = clamped - start;
        return local >= 0 && local < length;
    };
    pieceChanges.Clear();
    for (int32 q = 0; q < inputChanges.getParameterCount(); ++q) {
        IParamValueQueue* queue = inputChanges.getParameterData(q);
        IParamValueQueue* pieceQueue = nullptr;
        for (int32 p = 0; p < queue->getPointCount(); ++p) {
            int32 offset = 0, local = 0, index = 0;
            ParamValue value = 0;
            if (queue->getPoint(p, offset, value) != kResultOk || !inPiece(offset, local)) continue;
            // A queue is added only when the parameter has a point in this piece, so untouched
            // parameters are absent from the piece's changes.
            if (pieceQueue == nullptr) pieceQueue = pieceChanges.addParameterData(queue->getParameterId(), index);
            if (pieceQueue != nullptr) pieceQueue->addPoint(local, value, index);
        }
    }
    if (inputEvents && pieceEvents) {
        pieceEvents->Clear();
        for (int32 i = 0; i < inputEvents->getEventCount(); ++i) {
            Event event{};
            int32 local = 0;
            // Events keep their order and get offsets relative to the piece.
            if (inputEvents->getEvent(i, event) == kResultOk && inPiece(event.sampleOffset, local)) {
                event.sampleOffset = local;
                pieceEvents->addEvent(event);
            }
        }
    }
}

// Runs one process call over length frames from start. The output lists are cleared first, so each
// piece's outputs are read fresh.
void CVST3Loader::RunPiece(int32 start, int32 length, CParameterChanges& changes, CEventList* events) {
    processData.numSamples = length;
    processData.PointAt(start);
    processData.inputEvents = events;
    processData.outputEvents = outputEvents.get();
    if (outputEvents) outputEvents->Clear();
    processData.inputParameterChanges = &changes;
    processData.outputParameterChanges = &outputChanges;
    processData.processContext = &processContext;
    outputChanges.Clear();
    processor->process(processData);
    // Every point the processor reported is forwarded to toController, with offsets relative to
    // the piece, and onTimer drains them on the main thread.
    for (int32 q = 0; q < outputChanges.getParameterCount(); ++q) {
        IParamValueQueue* queue = outputChanges.getParameterData(q);
        for (int32 p = 0; p < queue->getPointCount(); ++p) {
            int32 offset = 0;
            ParamValue value = 0;
            if (queue->getPoint(p, offset, value) == kResultOk)
                toController.AddChange(queue->getParameterId(), value, offset);
        }
    }
}

void CVST3Loader::ClearAssignedOutputs(int32 numSamples) {
    // Writes zeros to numSamples frames of each non-null assigned output.
    for (int32 c = 0; c < assignedOutputCount; ++c)
        if (assignedOutputs[c] != nullptr) std::fill(assignedOutputs[c], assignedOutputs[c] + numSamples, 0.0f);
}

// ---- render guard

void CVST3Loader::LockOutRender() {
    // Spins until the state moves from idle to locked out. A running block (1) is waited out with
    // yield, and a spurious compare failure just retries.
    int expected = 0;
    while (!renderState.compare_exchange_weak(expected, 2, std::memory_order_acquire)) {
        if (expected == 2) return;  // already locked out by this (the only) main thread
        // A failed compare_exchange wrote the current state into expected, so it is reset before
        // trying again.
        expected = 0;
        std::this_thread::yield();
    }
}

// Releases the lockout with release order, so the next block sees the main thread's rebuilds.
void CVST3Loader::AllowRender() { renderState.store(0, std::memory_order_release); }

bool CVST3Loader::TryEnterRender() {
    int expected = 0;
    // Fails at once when the main thread holds the lockout (2) or a block is already inside (1).
    return renderState.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

// Stores idle with release order, so the next lockout sees the block's writes.
void CVST3Loader::LeaveRender() { renderState.store(0, std::memory_order_release); }

}  // namespace Corvane::Vst3
