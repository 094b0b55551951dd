// Our declarations of the VST 2.4 binary interface: records, function types, opcodes and flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace obel::vst2 {

struct AEffect;

// Host → plug-in and plug-in → host calls share one signature.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = HostCallback;
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
using PluginEntryProc = AEffect* (*)(HostCallback host);

// Four-character ids read as big-endian text: fourCharId("OBV2") has 'O' in the most significant byte.
constexpr int32_t fourCharId(const char (&text)[5]) {
    // Each character is widened through unsigned char first, so a byte above 127 is not
    // sign-extended into the higher bytes before the shift. The OR is done in uint32_t and only
    // then cast back. Example: fourCharId("ABCD") gives 0x41424344.
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(text[3])));
}

// Stored in AEffect::magic. The assert below pins the value fourCharId must yield, so a change to
// its byte order stops the build.
constexpr int32_t kEffectMagic = fourCharId("VstP");
static_assert(kEffectMagic == 0x56737450);

// Version a 2.4 plug-in and a 2.4 host report.
constexpr int32_t kVstVersion = 2400;

// The effect record a plug-in hands to its host; the plug-in owns it until effClose.
struct AEffect {
    int32_t magic;
    // Every EffectOpcode reaches the plug-in through this one pointer. It has the same signature
    // as the host callback the plug-in calls back through.
    DispatcherProc dispatcher;
    ProcessProc process;  // accumulating, deprecated
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    // The dispatcher checks program indexes against this count and parameter indexes against
    // numParams. An index i is accepted only when 0 <= i < count, so with a count of 0 every index
    // is refused.
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    // Holds the bits of effect_flags; EffectBase's setters such as isSynth or noTail each set or
    // clear one bit here.
    int32_t flags;
    // The 4 bytes after flags (56 + 4 = 60) are padding, since intptr_t aligns to 8, which puts
    // resvd1 at 64.
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;  // frames
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // EffectBase's trampolines are static and receive only the record, so this field is what leads
    // a host call back to the object; user belongs to the host.
    void* object;  // the plug-in's own object
    void* user;    // the host's pointer
    int32_t uniqueID;
    int32_t version;
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    // Pads the record to its full size: 136 + 56 = 192 bytes.
    char future[56];
};

// These asserts fix the layout for a target with 8-byte pointers and intptr_t; on a target with
// 4-byte pointers the offsets differ and the build stops here.
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, process) == 16);
static_assert(offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, getParameter) == 32);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, numParams) == 44);
static_assert(offsetof(AEffect, numInputs) == 48);
static_assert(offsetof(AEffect, numOutputs) == 52);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, resvd2) == 72);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, realQualities) == 84);
static_assert(offsetof(AEffect, offQualities) == 88);
// ioRatio ends at 96, already a multiple of the pointer alignment, so object follows with no
// padding.
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, user) == 104);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, processDoubleReplacing) == 128);
static_assert(offsetof(AEffect, future) == 136);

// Bits of AEffect::flags.
namespace effect_flags {
// Single bits, so they combine with | and are tested with &; for example IsSynth | CanReplacing is
// 256 + 16 = 0x110.
constexpr int32_t HasEditor = 1 << 0;
constexpr int32_t HasClip = 1 << 1;
constexpr int32_t HasVu = 1 << 2;
constexpr int32_t CanMono = 1 << 3;
constexpr int32_t CanReplacing = 1 << 4;
constexpr int32_t ProgramChunks = 1 << 5;
constexpr int32_t IsSynth = 1 << 8;
constexpr int32_t NoSoundInStop = 1 << 9;
constexpr int32_t CanDoubleReplacing = 1 << 12;
}  // namespace effect_flags

// Dispatcher opcodes, host → plug-in.
enum class EffectOpcode : int32_t {
    // The values are the numbers the host passes as the dispatcher's int32 opcode, 0 to 79 with no
    // gaps. The raw int32 is turned into this enum before dispatch, so no value may be renumbered.
    Open = 0,
    Close = 1,
    SetProgram = 2,
    GetProgram = 3,
    SetProgramName = 4,
    GetProgramName = 5,
    GetParamLabel = 6,
    GetParamDisplay = 7,
    GetParamName = 8,
    GetVu = 9,
    SetSampleRate = 10,
    SetBlockSize = 11,
    MainsChanged = 12,
    EditGetRect = 13,
    EditOpen = 14,
    EditClose = 15,
    EditDraw = 16,
    EditMouse = 17,
    EditKey = 18,
    EditIdle = 19,
    EditTop = 20,
    EditSleep = 21,
    Identify = 22,
    GetChunk = 23,
    SetChunk = 24,
    ProcessEvents = 25,
    CanBeAutomated = 26,
    String2Parameter = 27,
    GetNumProgramCategories = 28,
    GetProgramNameIndexed = 29,
    CopyProgram = 30,
    ConnectInput = 31,
    ConnectOutput = 32,
    GetInputProperties = 33,
    GetOutputProperties = 34,
    GetPlugCategory = 35,
    GetCurrentPosition = 36,
    GetDestinationBuffer = 37,
    OfflineNotify = 38,
    OfflinePrepare = 39,
    OfflineRun = 40,
    ProcessVarIo = 41,
    SetSpeakerArrangement = 42,
    SetBlockSizeAndSampleRate = 43,
    SetBypass = 44,
    GetEffectName = 45,
    GetErrorText = 46,
    GetVendorString = 47,
    GetProductString = 48,
    GetVendorVersion = 49,
    VendorSpecific = 50,
    CanDo = 51,
    GetTailSize = 52,
    Idle = 53,
    GetIcon = 54,
    SetViewPosition = 55,
    GetParameterProperties = 56,
    KeysRequired = 57,
    GetVstVersion = 58,
    EditKeyDown = 59,
    EditKeyUp = 60,
    SetEditKnobMode = 61,
    GetMidiProgramName = 62,
    GetCurrentMidiProgram = 63,
    GetMidiProgramCategory = 64,
    HasMidiProgramsChanged = 65,
    GetMidiKeyName = 66,
    BeginSetProgram = 67,
    EndSetProgram = 68,
    GetSpeakerArrangement = 69,
    ShellGetNextPlugin = 70,
    StartProcess = 71,
    StopProcess = 72,
    SetTotalSampleToProcess = 73,
    SetPanLaw = 74,
    BeginLoadBank = 75,
    BeginLoadProgram = 76,
    SetProcessPrecision = 77,
    GetNumMidiInputChannels = 78,
    GetNumMidiOutputChannels = 79,
};

// Host callback opcodes, plug-in → host.
enum class HostOpcode : int32_t {
    // Passed as the int32 opcode of the host callback. The numbering has gaps (5, 9, 12 and
    // others) that this header does not name, so entries are matched by value, not by position.
    Automate = 0,
    Version = 1,
    CurrentId = 2,
    Idle = 3,
    PinConnected = 4,
    WantMidi = 6,
    GetTime = 7,
    ProcessEvents = 8,
    TempoAt = 10,
    GetNumAutomatableParameters = 11,
    IOChanged = 13,
    NeedIdle = 14,
    SizeWindow = 15,
    GetSampleRate = 16,
    GetBlockSize = 17,
    GetInputLatency = 18,
    GetOutputLatency = 19,
    GetCurrentProcessLevel = 23,
    GetAutomationState = 24,
    GetVendorString = 32,
    GetProductString = 33,
    GetVendorVersion = 34,
    VendorSpecific = 35,
    CanDo = 37,
    GetLanguage = 38,
    GetDirectory = 41,
    UpdateDisplay = 42,
    BeginEdit = 43,
    EndEdit = 44,
    OpenFileSelector = 45,
    CloseFileSelector = 46,
};

// Answers of the CanDo opcodes in both directions.
namespace can_do {
constexpr intptr_t Yes = 1;
constexpr intptr_t No = -1;
constexpr intptr_t DontKnow = 0;
}  // namespace can_do

// Answers of GetPlugCategory.
enum class PlugCategory : int32_t {
    Unknown = 0,
    Effect = 1,
    Synth = 2,
    Analysis = 3,
    Mastering = 4,
    Spacializer = 5,
    RoomFx = 6,
    SurroundFx = 7,
    Restoration = 8,
    OfflineProcess = 9,
    Shell = 10,
    Generator = 11,
};

// Event type codes of VstEvent::type.
namespace event_type {
// Only these two event types have records here; an event with any other type has no layout in this
// header.
constexpr int32_t Midi = 1;
constexpr int32_t Sysex = 6;
}  // namespace event_type

// Generic event; the type says which record it really is.
struct VstEvent {
    int32_t type;
    // For a VstMidiEvent this is 24: its 32 bytes less the 8 taken by type and byteSize.
    int32_t byteSize;     // size after the first two fields
    int32_t deltaFrames;  // frames from the start of the coming audio block
    int32_t flags;
    // Room for the type-specific fields; VstEvent and VstMidiEvent are both 32 bytes, so a MIDI
    // event overlays this record exactly.
    char data[16];
};

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstEvent, type) == 0);
static_assert(offsetof(VstEvent, byteSize) == 4);
static_assert(offsetof(VstEvent, deltaFrames) == 8);
static_assert(offsetof(VstEvent, flags) == 12);
static_assert(offsetof(VstEvent, data) == 16);

// Variable-length list: hosts allocate room for numEvents pointers after the header.
struct VstEvents {
    // Followed by 4 bytes of padding, which put reserved at 8 and the pointer array at 16.
    int32_t numEvents;
    intptr_t reserved;
    // Only two slots are declared. Reading events[i] for i up to numEvents - 1 relies on the
    // larger block the host allocated, which vstEventsSize gives the size of.
    VstEvent* events[2];
};

static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == 8);
static_assert(offsetof(VstEvents, events) == 16);

// Bytes a VstEvents list with the given number of event pointers occupies.
constexpr std::size_t vstEventsSize(std::size_t eventCount) {
    // Never less than the two declared slots, so the result is at least sizeof(VstEvents). With
    // 8-byte pointers, 5 events give 16 + 5 * 8 = 56 bytes; 0 or 1 event give 16 + 2 * 8 = 32.
    return offsetof(VstEvents, events) + (eventCount < 2 ? 2 : eventCount) * sizeof(VstEvent*);
}

namespace midi_event_flags {
constexpr int32_t Realtime = 1;
}  // namespace midi_event_flags

struct VstMidiEvent {
    int32_t type;      // event_type::Midi
    int32_t byteSize;  // 24
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;  // frames, 0 when unknown
    int32_t noteOffset;  // frames into the note
    char midiData[4];    // status, data1, data2, 0
    char detune;         // cents, -64..63
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, type) == 0);
static_assert(offsetof(VstMidiEvent, byteSize) == 4);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, flags) == 12);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(VstMidiEvent, reserved1) == 30);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);

struct VstMidiSysexEvent {
    int32_t type;  // event_type::Sysex
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    // Length of the block at sysexDump. The dump lives outside the record, so the record stays 48
    // bytes whatever the dump's length. Four bytes of padding follow, placing resvd1 at 24.
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

static_assert(sizeof(VstMidiSysexEvent) == 48);
static_assert(offsetof(VstMidiSysexEvent, type) == 0);
static_assert(offsetof(VstMidiSysexEvent, byteSize) == 4);
static_assert(offsetof(VstMidiSysexEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiSysexEvent, flags) == 12);
static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
static_assert(offsetof(VstMidiSysexEvent, resvd1) == 24);
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32);
static_assert(offsetof(VstMidiSysexEvent, resvd2) == 40);

// Transport and tempo as the host reports them; positions in samples and quarter notes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;  // beats per minute
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// Eight doubles (64 bytes) then six int32 fields (24 bytes) make 88, with no padding between them.
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, samplePos) == 0);
static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);

// Bits of VstTimeInfo::flags; the *Valid bits are also the request mask of HostOpcode::GetTime.
namespace time_flags {
constexpr int32_t TransportChanged = 1;
constexpr int32_t TransportPlaying = 2;
constexpr int32_t TransportCycleActive = 4;
constexpr int32_t TransportRecording = 8;
constexpr int32_t AutomationWriting = 64;
constexpr int32_t AutomationReading = 128;
// From here on the bits name fields. A request for position and tempo, passed as getTimeInfo's
// flags, is PpqPosValid | TempoValid = 512 + 1024 = 1536.
constexpr int32_t NanosValid = 256;
constexpr int32_t PpqPosValid = 512;
constexpr int32_t TempoValid = 1024;
constexpr int32_t BarsValid = 2048;
constexpr int32_t CyclePosValid = 4096;
constexpr int32_t TimeSigValid = 8192;
constexpr int32_t SmpteValid = 16384;
constexpr int32_t ClockValid = 32768;
}  // namespace time_flags

// 64 + 4 + 4 + 8 + 48 = 128 bytes; future fills the record out to that size.
struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, label) == 0);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(offsetof(VstPinProperties, future) == 80);

namespace pin_flags {
constexpr int32_t IsActive = 1;
constexpr int32_t IsStereo = 2;
constexpr int32_t UseSpeaker = 4;
}  // namespace pin_flags

// Editor rectangle in pixels.
struct ERect {
    // The order is top, left, bottom, right, not position and size. Width is right - left and
    // height is bottom - top, and each edge fits in int16_t, so at most 32767 pixels.
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

static_assert(sizeof(ERect) == 8);
static_assert(offsetof(ERect, top) == 0);
static_assert(offsetof(ERect, left) == 2);
static_assert(offsetof(ERect, bottom) == 4);
static_assert(offsetof(ERect, right) == 6);

// Buffer sizes (terminator included) hosts allocate for the texts a plug-in writes.
namespace text_size {
// Sizes include the terminator, so ParamString leaves room for 7 visible characters and
// ProgramName for 23.
constexpr std::size_t ProgramName = 24;
constexpr std::size_t ParamString = 8;  // parameter name, label and display
constexpr std::size_t EffectName = 32;
constexpr std::size_t VendorString = 64;  // vendor and product
constexpr std::size_t ErrorText = 64;
constexpr std::size_t ShellPluginName = 64;
// Taken from the record itself, so the pin label sizes (64 and 8 bytes) stay in step with
// VstPinProperties.
constexpr std::size_t PinLabel = sizeof(VstPinProperties::label);
constexpr std::size_t PinShortLabel = sizeof(VstPinProperties::shortLabel);
}  // namespace text_size

}  // namespace obel::vst2
