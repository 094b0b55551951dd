// VST2 adapter: loading, start and quit, identity, parameters, transport, MIDI, audio and state.
#include "aaxshim/src/vst2/CFakeHostVST2.h"

#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/CLog.h"
#include "aaxshim/src/PathFunctions.h"
#include "platform/aax/AAX_ViewContainer.h"
#include "platform/vst2/VstText.h"

#include <cstdio>
#include <cstring>

using namespace obel::vst2;

namespace {

constexpr const char* kBundle = "bundle";
constexpr const char* kFakeHost = "fakehost";
constexpr const char* kProcess = "process";
constexpr const char* kMidi = "midi";
constexpr const char* kGui = "gui";
// Given to the plug-in as both the vendor name and the product name of the host.
constexpr const char* kHostName = "Corvane AAX Wrapper";
// Size of the areas the plug-in writes names and its vendor into; the last byte is forced to NUL
// afterwards, since a plug-in may fill all of it without a terminator.
constexpr size_t kTextBuffer = 256;

// Bytes a MIDI message with this status byte occupies; 0 for system exclusive, which does not fit
// a packet.
uint32_t MessageLength(unsigned char status) {
    // A byte below 0x80 is a data byte, not a status, so the message is dropped.
    if (status < 0x80) return 0;
    // Channel messages 0x80 to 0xBF and pitch bend 0xE0 to 0xEF take three bytes, so 0x90 gives 3.
    // Program change and channel pressure, 0xC0 to 0xDF, take two.
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
    if (status < 0xE0) return 2;
    // System messages: 0xF1 and 0xF3 take two bytes, 0xF2 takes three, and the remaining common
    // and real-time ones take one.
    switch (status) {
        case 0xF1:
        case 0xF3: return 2;
        case 0xF2: return 3;
        case 0xF0:
        case 0xF7: return 0;
        default: return 1;
    }
}

}  // namespace

// Checks run in this order and only the first missing piece is reported; an empty result means the
// effect may be used.
std::string EffectDefect(const AEffect& effect) {
    if (effect.magic != kEffectMagic) return "its effect does not carry the VST magic 'VstP'";
    if (effect.dispatcher == nullptr) return "its effect has no dispatcher";
    if (effect.processReplacing == nullptr) return "its effect has no processReplacing function";
    if (effect.getParameter == nullptr || effect.setParameter == nullptr)
        return "its effect has no parameter functions";
    return {};
}

std::string VendorVersionText(int32_t version) {
    const uint32_t value = static_cast<uint32_t>(version);
    if (value == 0) return "";
    int shift = 24;
    while (shift > 0 && ((value >> shift) & 0xFF) == 0) shift -= 8;
    std::string text = "V";
    for (; shift >= 0; shift -= 8) {
        text += std::to_string((value >> shift) & 0xFF);
        if (shift > 0) text += ".";
    }
    return text;
}

// effect is set only after every check passes, so a non-null effect has always passed
// EffectDefect. Otherwise refusal holds the reason and the methods that test effect do nothing.
CFakeHostVST2::CFakeHostVST2(AAXShim_Parameters* owner, const std::string& path) : IFakeHost(owner) {
    LogInfo(kBundle, "HOST> Load library...");
    const PluginEntryProc entry = LoadPlugin(path);
    if (entry == nullptr) {
        LogError(kBundle, "VST Plugin main entry not found (", path, ")");
        // Only an empty refusal is filled here, so a reason LoadPlugin took from the loader is
        // kept.
        if (refusal.empty()) refusal = "exports none of VSTPluginMain, main and main_macho";
        return;
    }
    LogDebug(kBundle, "HOST> Create effect in progress...");
    // user is not set until Start, so callbacks the plug-in makes while it is being created get
    // only the answers staticHostCallback gives without an instance.
    AEffect* created = entry(&CFakeHostVST2::staticHostCallback);
    if (created == nullptr) {
        LogError(kBundle, "Failed to create effect instance (", path, ")");
        refusal = "its entry point returned no effect";
        return;
    }
    // Nothing of an effect that fails this is called, not even its close: its functions may be
    // anything.
    refusal = EffectDefect(*created);
    if (!refusal.empty()) {
        LogError(kBundle, "Unusable effect (", path, "): ", refusal);
        return;
    }
    effect = created;
    LogNotice(kBundle, "Audio Effect ok");
}

CFakeHostVST2::~CFakeHostVST2() {
    LogInfo(kBundle, "HOST> Unload library...");
    // An effect that was never quit (a rejected plug-in) still lives and may run threads of its
    // own: close it before its code goes away.
    if (effect != nullptr && !closed) Dispatch(EffectOpcode::Close);
    effect = nullptr;
    delete midiEvent;
    midiEvent = nullptr;
    // The library is released last, after the effect's close and the MIDI event.
    library.reset();
}

PluginEntryProc CFakeHostVST2::LoadPlugin(const std::string& path) {
    // An effect of the library about to go is closed first; its code must not outlive the library.
    if (effect != nullptr && !closed) Dispatch(EffectOpcode::Close);
    effect = nullptr;
    // The old library is released before a new holder is made, so at most one plug-in library is
    // held at a time.
    library.reset();
    library = std::make_unique<CDynamicLibrary>();
    refusal.clear();
    if (!library->Load(path)) {
        LogNotice(kProcess, "Library not found - Path = ", path);
        refusal = library->Error();
        return nullptr;
    }
    LogNotice(kProcess, "Loaded.");
    // Entry names are tried in this order and the first export found is used.
    for (const char* name : {"VSTPluginMain", "main", "main_macho"})
        if (void* function = library->GetFunction(name)) return reinterpret_cast<PluginEntryProc>(function);
    return nullptr;
}

intptr_t CFakeHostVST2::Dispatch(EffectOpcode opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    // Requires a non-null effect; each caller here tests it first.
    return effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
}

void CFakeHostVST2::Start() {
    if (effect == nullptr) return;
    LogDebug(kBundle, "HOST> Create effect done");
    // Set before Open, so callbacks made during Open already reach HostCallback.
    effect->user = this;
    Dispatch(EffectOpcode::Open);
    // The resume (MainsChanged with 1) follows Open; Quit pairs it with a suspend before Close.
    Dispatch(EffectOpcode::MainsChanged, 0, 1);
    if (LogIsEnabled(kBundle, LOG_DEBUG)) {
        if (!LogPlatformSizes())
            LogError(kFakeHost, "Platform verification failed! Please check your Compiler Settings!");
        RunInitCheckSequence(effect);
    }
    Dispatch(EffectOpcode::SetProgram, 0, 0);
    // Input MIDI is pushed only from here on, because PushInputMidiEvents returns while midiEvent
    // is null.
    midiEvent = new VstMidiEvent{};
    started = true;
}

void CFakeHostVST2::Quit() {
    if (effect == nullptr) return;
    // With midiEvent gone, PushInputMidiEvents does nothing before the plug-in is suspended and
    // closed.
    delete midiEvent;
    midiEvent = nullptr;
    LogInfo(kFakeHost, SHIM_TRACE("CFakeHostVST2::Quit"));
    Dispatch(EffectOpcode::MainsChanged, 0, 0);
    Dispatch(EffectOpcode::Close);
    // closed keeps the destructor and LoadPlugin from closing this effect a second time.
    closed = true;
    started = false;
    effect = nullptr;  // the plug-in deleted its record with the close
}

std::string CFakeHostVST2::GetVendor() {
    char buffer[kTextBuffer] = {};
    if (effect != nullptr) Dispatch(EffectOpcode::GetVendorString, 0, 0, buffer);
    buffer[kTextBuffer - 1] = '\0';
    return buffer;
}

std::string CFakeHostVST2::GetVersion() {
    if (effect == nullptr) return "";
    // The dispatcher's intptr_t result is narrowed to 32 bits before it is turned into text.
    const int32_t version = static_cast<int32_t>(Dispatch(EffectOpcode::GetVendorVersion));
    LogDebug(kFakeHost, "Vendor version = _", version, "_");
    return VendorVersionText(version);
}

int32_t CFakeHostVST2::GetUniqueID() { return effect != nullptr ? effect->uniqueID : -1; }

// Returns -1 when nothing is hosted. GetParameterInfo relies on this, because a count of -1 makes
// its range check fail for any index.
int32_t CFakeHostVST2::GetParameterCount() { return effect != nullptr ? effect->numParams : -1; }

bool CFakeHostVST2::GetParameterInfo(int32_t inID, std::string& name, float& value) {
    // The condition's text is logged as written here: the formatter must leave it alone.
    // clang-format off
    if (!SHIM_ASSERT(0<=inID && inID<GetParameterCount(), kFakeHost, "Bad access to parameters info", "inID", inID,
                     "GetParameterCount()", GetParameterCount()))
        return false;
    // clang-format on
    char buffer[kTextBuffer] = {};
    Dispatch(EffectOpcode::GetParamName, inID, 0, buffer);
    buffer[kTextBuffer - 1] = '\0';
    name = buffer;
    // The value is read through getParameter, which EffectDefect requires, not through the
    // dispatcher.
    value = effect->getParameter(effect, inID);
    return true;
}

void CFakeHostVST2::AddInputChangeForProcessing(int32_t index, double value) {
    LogDebug(kProcess, "VST2> AddInputChangeForProcessing... ", index, " ", value);
    // index is the hosted plug-in's parameter index, and the value is narrowed to float.
    if (effect != nullptr) effect->setParameter(effect, index, static_cast<float>(value));
}

void CFakeHostVST2::Process(AAXShim_AlgorithmContext* context) {
    if (effect == nullptr) return;
    // Stored so that PostOutputEvents, reached through the host callback while processReplacing
    // runs, can find this block's MIDI output.
    renderContext.store(context);
    LogDebug(kProcess, "VST2> Process Replacing...");
    // Time and input MIDI go to the plug-in before it renders, so both apply to this block.
    UpdateTimeInfo(context);
    PushInputMidiEvents(context->mMIDIInput);
    effect->processReplacing(effect, context->mInputs, context->mOutputs, *context->mBufferLength);
}

void CFakeHostVST2::UpdateTimeInfo(AAXShim_AlgorithmContext* context) {
    AAX_ITransport* transport = context->mTransportNode != nullptr ? context->mTransportNode->GetTransport() : nullptr;
    // The flags are reset each block, which clears TransportPlaying once playback has stopped.
    timeInfo.flags = time_flags::PpqPosValid | time_flags::TempoValid | time_flags::TimeSigValid;
    const double rate = static_cast<double>(*context->mSampleRate);
    // A changed rate is applied with the plug-in suspended: suspend, set the rate, then resume.
    if (rate != timeInfo.sampleRate) {
        timeInfo.sampleRate = rate;
        Dispatch(EffectOpcode::MainsChanged, 0, 0);
        Dispatch(EffectOpcode::SetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        Dispatch(EffectOpcode::MainsChanged, 0, 1);
    }
    // Without a transport only the flags and the rate are refreshed; positions, tempo and meter
    // keep their last values.
    if (transport == nullptr) return;
    int64_t sample = 0;
    transport->GetCurrentNativeSampleLocation(&sample);
    timeInfo.samplePos = static_cast<double>(sample);
    transport->GetCurrentTempo(&timeInfo.tempo);
    transport->GetCurrentMeter(&timeInfo.timeSigNumerator, &timeInfo.timeSigDenominator);
    int64_t ticks = 0;
    transport->GetCurrentTickPosition(&ticks);
    // Ticks are divided by 960000 to give quarter notes, so 1920000 ticks become a ppqPos of 2.0.
    timeInfo.ppqPos = static_cast<double>(ticks) * (1.0 / 960000.0);
    bool playing = false;
    transport->IsTransportPlaying(&playing);
    if (playing) timeInfo.flags |= time_flags::TransportPlaying;
}

void CFakeHostVST2::PushInputMidiEvents(AAX_IMIDINode* node) {
    if (node == nullptr || midiEvent == nullptr) return;
    AAX_CMidiStream* stream = node->GetNodeBuffer();
    if (stream == nullptr || stream->mBufferSize == 0 || stream->mBuffer == nullptr) return;
    // Each packet is dispatched on its own as a one-event list, reusing the same midiEvent and
    // eventList.
    for (uint32_t i = 0; i < stream->mBufferSize; ++i) {
        const AAX_CMidiPacket& packet = stream->mBuffer[i];
        LogDebug(kMidi, "VST2 > Push Input Event... NdNode = ", stream->mBufferSize);
        eventList.numEvents = 1;
        eventList.events[0] = reinterpret_cast<VstEvent*>(midiEvent);
        *midiEvent = VstMidiEvent{};
        midiEvent->type = event_type::Midi;
        midiEvent->byteSize = sizeof(VstMidiEvent) - 2 * sizeof(int32_t);
        midiEvent->deltaFrames = static_cast<int32_t>(packet.mTimestamp);
        // All of midiData is filled from the packet, whatever the message's length.
        std::memcpy(midiEvent->midiData, packet.mData, sizeof midiEvent->midiData);
        midiEvent->flags = packet.mIsImmediate ? midi_event_flags::Realtime : 0;
        Dispatch(EffectOpcode::ProcessEvents, 0, 0, &eventList);
    }
}

void CFakeHostVST2::PostOutputEvents(const VstEvents* events) {
    AAXShim_AlgorithmContext* context = renderContext.load();
    // The output node is taken from the context that the latest Process stored.
    if (context == nullptr || events == nullptr || events->numEvents <= 0 || context->mMIDIOutput == nullptr) return;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != event_type::Midi) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        AAX_CMidiPacket packet;
        packet.mTimestamp = static_cast<uint32_t>(midi->deltaFrames);
        // The bytes taken from the event are byteSize clamped to 0..4: 24 gives 4, 2 gives 2 and a
        // negative size gives 0.
        const uint32_t available =
            midi->byteSize < 4 ? static_cast<uint32_t>(midi->byteSize > 0 ? midi->byteSize : 0) : 4;
        std::memcpy(packet.mData, midi->midiData, available);
        // The length follows from the status byte, not from the event's size, so 0x90 gives 3 even
        // when four bytes were copied.
        packet.mLength = MessageLength(packet.mData[0]);
        if (packet.mLength == 0) continue;
        // It is never more than was copied, so 0x90 with only two bytes available gives 2.
        if (packet.mLength > available) packet.mLength = available;
        packet.mIsImmediate = false;
        context->mMIDIOutput->PostMIDIPacket(&packet);
    }
}

void CFakeHostVST2::SizeView(float width, float height) {
    AAX_Point size;
    size.horz = width;
    size.vert = height;
    // Requires viewContainer; each caller checks it first.
    viewContainer->SetViewSize(size);
}

void CFakeHostVST2::CreateGUI(AAX_IViewContainer* container) {
    // Set even without an effect, so the first TimerWakeup after an editor opens resizes the
    // container to the editor's rectangle.
    resizePending = true;
    viewContainer = container;
    if (effect == nullptr || container == nullptr) return;
    ERect* rectangle = nullptr;
    Dispatch(EffectOpcode::EditGetRect, 0, 0, &rectangle);
    Dispatch(EffectOpcode::CanDo, 0, 0, const_cast<char*>("hasCockosViewAsConfig"));
    // On Linux the container's pointer carries the X11 window id of the parent.
    Dispatch(EffectOpcode::EditOpen, 0, 0, container->GetPtr());
}

void CFakeHostVST2::CloseEditor() {
    if (effect != nullptr) {
        LogInfo(kGui, Corvane::FileNameOf(__FILE__), ":", __LINE__, " ", "HOST> Close editor...");
        Dispatch(EffectOpcode::EditClose);
    }
    // Cleared even when nothing is hosted, so later SizeWindow requests and TimerWakeup leave the
    // old container alone.
    resizePending = false;
    viewContainer = nullptr;
}

void CFakeHostVST2::GetViewSize(float& width, float& height) {
    // width and height keep their old values when nothing is hosted or the plug-in gives no
    // rectangle.
    if (effect == nullptr) return;
    LogInfo(kGui, Corvane::FileNameOf(__FILE__), ":", __LINE__, " ", "Ask Get View Size...");
    ERect* eRect = nullptr;
    Dispatch(EffectOpcode::EditGetRect, 0, 0, &eRect);
    if (!SHIM_ASSERT(eRect != 0, kGui, "")) return;
    // A rectangle with left 0, right 800, top 0 and bottom 600 gives 800 by 600.
    width = static_cast<float>(eRect->right - eRect->left);
    height = static_cast<float>(eRect->bottom - eRect->top);
    LogInfo(kGui, Corvane::FileNameOf(__FILE__), ":", __LINE__, " ", "VST2 Get View Size Width = ", width,
            " - Height = ", height);
    LogDebug(kGui, "", NamedValue("eRect->bottom", eRect->bottom), NamedValue("eRect->top", eRect->top),
             NamedValue("eRect->right", eRect->right), NamedValue("eRect->left", eRect->left));
}

int32_t CFakeHostVST2::TimerWakeup() {
    if (effect == nullptr) return 0;
    // The editor gets an idle call on every timer tick; the container is resized at most once per
    // CreateGUI.
    Dispatch(EffectOpcode::EditIdle);
    if (!resizePending || viewContainer == nullptr) return 0;
    ERect* eRect = nullptr;
    Dispatch(EffectOpcode::EditGetRect, 0, 0, &eRect);
    if (!SHIM_ASSERT(eRect != 0, kGui, "")) return 0;
    const float width = static_cast<float>(eRect->right - eRect->left);
    const float height = static_cast<float>(eRect->bottom - eRect->top);
    LogInfo(kGui, "VST2 - TimerWakeup set view size to ", width, "x", height);
    SizeView(width, height);
    resizePending = false;
    return 0;
}

void CFakeHostVST2::GetState(int32_t& size, char* data) {
    if (effect == nullptr) return;
    // size is both input and output: it is the caller's capacity on entry and the bytes the state
    // needs on return.
    const int32_t capacity = size;
    void* chunk = nullptr;
    intptr_t count = Dispatch(EffectOpcode::GetChunk, 0, 0, &chunk);
    // A negative count or a null chunk counts as empty, so size becomes kStateChunkExtraBytes
    // alone and nothing is copied.
    if (count < 0 || chunk == nullptr) count = 0;
    // Only count bytes are copied; the kStateChunkExtraBytes included in size are not written
    // here. With null data the call only reports the size.
    size = static_cast<int32_t>(count) + kStateChunkExtraBytes;
    // Each call asks the plug-in afresh; a state that grew since the caller sized its area is not
    // copied (the caller sees the larger size).
    if (data != nullptr && size <= capacity && count > 0) std::memcpy(data, chunk, static_cast<size_t>(count));
}

void CFakeHostVST2::SetState(int32_t size, const char* data) {
    // size includes kStateChunkExtraBytes, so the plug-in is given size minus that amount; a size
    // equal to it passes an empty chunk.
    if (effect == nullptr || size < kStateChunkExtraBytes || data == nullptr) return;
    Dispatch(EffectOpcode::SetChunk, 0, size - kStateChunkExtraBytes, const_cast<char*>(data));
}

intptr_t CFakeHostVST2::staticHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                           float opt) {
    // These opcodes are answered without an instance, since a plug-in may ask for them from its
    // entry point before Start sets user.
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::Version: return kVstVersion;
        case HostOpcode::GetVendorString:
        case HostOpcode::GetProductString:
            // The text is bounded by the vendor-string size, written into the area the plug-in
            // supplied.
            copyText(static_cast<char*>(ptr), text_size::VendorString, kHostName);
            return 1;
        case HostOpcode::Idle: return 1;
        default: break;
    }
    // All other opcodes reach the instance only once Start has set user; before that they return
    // 0.
    if (effect != nullptr && effect->user != nullptr)
        return static_cast<CFakeHostVST2*>(effect->user)->HostCallback(opcode, index, value, ptr, opt);
    return 0;
}

intptr_t CFakeHostVST2::HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::Automate: {
            char identifier[32];
            // The parameter index becomes its decimal text as the owner's identifier, so index 7
            // gives "7".
            std::snprintf(identifier, sizeof identifier, "%d", index);
            LogDebug(kFakeHost, "Plugin asked us to automate parameter ", index, " ", opt);
            if (owner != nullptr) owner->SetParameterNormalizedValue(identifier, static_cast<double>(opt));
            return 0;
        }
        case HostOpcode::UpdateDisplay:
            // The plug-in changed its values itself (a restored chunk, a program): the AAX parameters
            // read them all again. Not a request to the host: a restore is the host's own doing, and
            // a player's program load has already reported each change through audioMasterAutomate.
            if (owner != nullptr && effect != nullptr)
                for (int32_t n = 0; n < effect->numParams; ++n)
                    owner->StoreHostedValue(n, static_cast<double>(effect->getParameter(effect, n)));
            return 1;
        // The plug-in gets a pointer to this adapter's own timeInfo, which each Process refreshes.
        case HostOpcode::GetTime: return reinterpret_cast<intptr_t>(&timeInfo);
        case HostOpcode::ProcessEvents: PostOutputEvents(static_cast<const VstEvents*>(ptr)); return 0;
        case HostOpcode::SizeWindow:
            LogInfo(kFakeHost, "VST2 - staticHostCallback - audioMasterSizeWindow ", NamedValue("index", index),
                    NamedValue("value", value));
            // index carries the width and value carries the height. A non-positive size or a
            // missing container is ignored, though 1 is still returned.
            if (viewContainer != nullptr && index > 0 && value > 0)
                SizeView(static_cast<float>(index), static_cast<float>(value));
            return 1;
        case HostOpcode::GetSampleRate:
            LogWarning(kFakeHost, "VST2 - audioMasterGetSampleRate ");
            // The rate goes back as an integer, so 44100.0 gives 44100 and 88200.5 gives 88200.
            return static_cast<intptr_t>(timeInfo.sampleRate);
        // Unhandled opcodes answer 0.
        default: LogDebug(kFakeHost, "VST2 - staticHostCallback - .. opcode = ", opcode); return 0;
    }
}
