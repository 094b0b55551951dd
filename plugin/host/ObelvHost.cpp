// An instance's answers to its host: identity, capabilities, vendor-specific calls, host
// identification and the test interface.
#include "plugin/host/ObelvHost.h"

#include "platform/vst2/EditorBase.h"
#include "platform/vst2/VstText.h"
#include "soundmap/ISoundMapSupport.h"
#include "parameters/ParameterNames.h"
#include "parameters/ParameterTexts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace obel {

namespace {

constexpr std::int32_t kWheelCall = vst2::fourCharId("stCA");
constexpr std::intptr_t kWheelValue = vst2::fourCharId("Whee");
constexpr std::int32_t kExtensionCall = vst2::fourCharId("CorX");
constexpr std::intptr_t kCockosViewAsConfig = 0xBEEF0000;

// Sub-codes of the 'CorX' extension besides the test calls.
enum ExtensionSubCode : int {
    kRecognition = -1,
    kVersionQuery = 0,
    kDisplayName = 25,
};
constexpr std::intptr_t kExtensionVersion = 12;
constexpr int kNoSubCode = INT32_MIN;  // a float argument no int can hold: no sub-code matches

constexpr std::size_t kHostTextSize = 128;

constexpr char kVendorName[] = "Corvane";
constexpr char kStereoPinLabel[] = "Obel-V2";
constexpr char kMasterPinLabel[] = "ObelV Master";
constexpr int kFirstVoiceOutput = 2;  // ten-output build: outputs 2-9 are voices 1-8

struct CanDoAnswer {
    const char* text;
    std::intptr_t answer;
};
constexpr CanDoAnswer kCanDoAnswers[] = {
    {"receiveVstEvents", vst2::can_do::Yes},
    {"receiveVstMidiEvent", vst2::can_do::Yes},
    {"midiProgramNames", vst2::can_do::Yes},
    {"hasCockosViewAsConfig", kCockosViewAsConfig},
};

int subCodeOf(float opt) {
    if (!std::isfinite(opt) || std::fabs(opt) >= 2147483648.0f) return kNoSubCode;
    return static_cast<int>(opt);  // truncation toward zero
}

// On a 64-bit build the pointer-sized value can exceed 32 bits; such values are refused rather
// than wrapped into an unrelated id.
ParameterId idFromValue(std::intptr_t value) {
    if (value > INT32_MAX || value < INT32_MIN) return -1;  // addresses nothing: an empty name
    return static_cast<ParameterId>(value);
}

}  // namespace

ObelvHost::ObelvHost(vst2::EffectBase& effect, vst2::HostCallback host, const PluginVariant& variant,
                     ISoundMapSupport& soundMap)
    : effect(effect), variant(variant), soundMap(soundMap), nksNotifier(effect, host) {}

bool ObelvHost::getOutputProperties(std::int32_t index, vst2::VstPinProperties* properties) {
    // Valid pins are 0 to outputCount - 1; the caller's properties are left untouched for any
    // other index. In the ten-output build, index 2 gets the label "OB V1" and index 9 gets "OB
    // V8". Voice pins are flagged active only, not stereo.
    if (index < 0 || index >= variant.outputCount) return false;
    if (!variant.voiceOutputs) {
        vst2::copyText(properties->label, kStereoPinLabel);
        properties->flags = vst2::pin_flags::IsActive | vst2::pin_flags::IsStereo;
    } else if (index < kFirstVoiceOutput) {
        vst2::copyText(properties->label, kMasterPinLabel);
        properties->flags = vst2::pin_flags::IsActive | vst2::pin_flags::IsStereo;
    } else {
        std::snprintf(properties->label, sizeof properties->label, "OB V%1d", index - 1);
        properties->flags = vst2::pin_flags::IsActive;
    }
    return true;
}

bool ObelvHost::getEffectName(char* name, std::size_t size) {
    vst2::copyText(name, size, variant.productName);
    return true;
}

bool ObelvHost::getVendorString(char* text, std::size_t size) {
    vst2::copyText(text, size, kVendorName);
    return true;
}

bool ObelvHost::getProductString(char* text, std::size_t size) {
    vst2::copyText(text, size, variant.productName);
    return true;
}

// The table is checked first by exact, case-sensitive match. The Cockos entry answers its own
// constant, not Yes. A text the table does not hold counts as supported only when the notifier
// answers exactly 1.
std::intptr_t ObelvHost::canDo(const char* text) {
    for (const CanDoAnswer& entry : kCanDoAnswers)
        if (std::strcmp(text, entry.text) == 0) return entry.answer;
    if (nksNotifier.canDo(text) == 1) return vst2::can_do::Yes;
    return vst2::can_do::No;
}

std::intptr_t ObelvHost::vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt,
                                        const ProgramRecord& current) {
    // The wheel call needs the index, the value and an editor to match. With no editor the call is
    // neither the extension nor the wheel, so it falls through to the NKS notifier below.
    if (index == kWheelCall && effect.getEditor() != nullptr && value == kWheelValue)
        return effect.getEditor()->onWheel(opt) ? 1 : 0;
    if (index == kExtensionCall) return handleExtensionCall(value, ptr, opt, current);
    // Every other call belongs to the NKS notifier, which answers 0 for what it does not know.
    return nksNotifier.handleVendorSpecific(index, value, ptr);
}

std::intptr_t ObelvHost::handleExtensionCall(std::intptr_t value, void* ptr, float opt, const ProgramRecord& current) {
    const int subCode = subCodeOf(opt);
    // Recognition and version answer fixed constants. The display-name call writes the name of the
    // parameter whose id is `value`, taken from `current`, into the host's buffer at `ptr`. It
    // answers 0 when there is no buffer and 1 otherwise. Every other sub-code, kNoSubCode
    // included, goes to the test interface.
    switch (subCode) {
        case kRecognition: return kExtensionRecognition;
        case kVersionQuery: return kExtensionVersion;
        case kDisplayName: {
            if (ptr == nullptr) return 0;
            char name[kNameTextBufferSize];
            writeDisplayName(current, idFromValue(value), name, sizeof name);
            writeFixedName32(ptr, name);
            return 1;
        }
        default: return dispatchTestCall(subCode, value, ptr);
    }
}

bool ObelvHost::hostVendorIs(const char* vendor) {
    // Zero-filled so that a host that writes nothing leaves an empty, terminated string. The
    // comparison is exact and case-sensitive.
    char text[kHostTextSize] = {};
    effect.getHostVendorString(text, sizeof text);
    return std::strcmp(text, vendor) == 0;
}

bool ObelvHost::isHostFXpansion() { return hostVendorIs("FXpansion Audio"); }

bool ObelvHost::isHostProTools() { return hostVendorIs("ProTools"); }

bool ObelvHost::isHostDigitalPerformer() { return hostVendorIs("DigitalPerformer"); }

bool ObelvHost::isHostCorvaneAudioUnit() { return hostVendorIs("CorvaneAudioUnit"); }

bool ObelvHost::isHostLogic() {
    char text[kHostTextSize] = {};
    effect.getHostProductString(text, sizeof text);
    // A host that reports no product string is treated as Logic. Any product string starting with
    // "Logic", such as "Logic Pro", also matches.
    return text[0] == '\0' || std::strncmp(text, "Logic", 5) == 0;
}

// ---- Editor support ----

bool ObelvHost::setEditorOrigin(int x, int y) {
    // Stored as given, without range checks, and read back by getEditorOrigin.
    editorOriginX = x;
    editorOriginY = y;
    return true;
}

void ObelvHost::getEditorOrigin(int& x, int& y) const {
    x = editorOriginX;
    y = editorOriginY;
}

// ---- Test interface ----

std::int32_t ObelvHost::nextPreset(std::int32_t packedPresetId) { return soundMap.nextPreset(packedPresetId); }

void ObelvHost::loadPreset(std::int32_t packedPresetId) { soundMap.selectPreset(packedPresetId); }

const char* ObelvHost::presetName(std::int32_t packedPresetId) {
    // The text is kept in the member so the returned pointer outlives this call. The next call
    // overwrites the member, so each answer is valid only until then.
    testPresetName = soundMap.getPresetName(packedPresetId);
    return testPresetName.c_str();
}

}  // namespace obel
