// Host extensions of the plug-in object: capabilities, vendor-specific calls, host identification.
#include "plugin/Obelv.h"

#include "platform/vst2/EditorBase.h"
#include "platform/vst2/IObelvEdit.h"

#include <cmath>
#include <cstring>

namespace obel {

namespace {

constexpr std::int32_t kWheelCall = vst2::fourCharId("stCA");
constexpr std::intptr_t kWheelValue = vst2::fourCharId("Whee");
constexpr std::int32_t kExtensionCall = vst2::fourCharId("CorX");
// The answer canDo gives for its own query; it is returned as it stands, not as one of the can_do
// constants.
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

// One row of the table that canDo searches first: the query text must match in full and with the
// same case, and the row's answer is then returned.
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

// Extension sub-codes travel in the float argument: 25.7f truncates to 25 (the display name) and
// -1.5f to -1 (recognition). Non-finite values, and magnitudes of 2^31 or more, give kNoSubCode,
// which matches no case and so falls to the test calls.
int subCodeOf(float opt) {
    if (!std::isfinite(opt) || std::fabs(opt) >= 2147483648.0f) return kNoSubCode;
    return static_cast<int>(opt);  // truncation toward zero
}

ParameterId idFromValue(std::intptr_t value) {
    if (value > INT32_MAX || value < INT32_MIN) return -1;  // addresses nothing: an empty name
    return static_cast<ParameterId>(value);
}

}  // namespace

// A query missing from the table goes to the NKS notifier; only its answer 1 becomes Yes, and any
// other answer becomes No.
std::intptr_t Obelv::canDo(const char* text) {
    for (const CanDoAnswer& entry : kCanDoAnswers)
        if (std::strcmp(text, entry.text) == 0) return entry.answer;
    if (nksNotifier.canDo(text) == 1) return vst2::can_do::Yes;
    return vst2::can_do::No;
}

// A wheel call made with no editor, or with another value, is not taken here and so reaches the
// NKS notifier.
std::intptr_t Obelv::vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt) {
    if (index == kWheelCall && getEditor() != nullptr && value == kWheelValue)
        return getEditor()->onWheel(opt) ? 1 : 0;
    if (index == kExtensionCall) return handleExtensionCall(value, ptr, opt);
    // Every other call belongs to the NKS notifier, which answers 0 for what it does not know.
    return nksNotifier.handleVendorSpecific(index, value, ptr);
}

std::intptr_t Obelv::handleExtensionCall(std::intptr_t value, void* ptr, float opt) {
    const int subCode = subCodeOf(opt);
    switch (subCode) {
        case kRecognition:
            return kExtensionRecognition;
        case kVersionQuery:
            return kExtensionVersion;
        case kDisplayName: {
            if (ptr == nullptr) return 0;
            char name[kNameTextBufferSize];
            // The value argument carries the parameter id, and an id beyond 32 bits gives an empty
            // name. The name is built in the local buffer and then written into the host's buffer.
            writeDisplayName(currentRecord(), idFromValue(value), name, sizeof name);
            writeFixedName32(ptr, name);
            return 1;
        }
        default:
            return dispatchTestCall(subCode, value, ptr);
    }
}

// The buffer starts zeroed, so a host that writes no vendor text compares as an empty string; the
// match is exact and case-sensitive.
bool Obelv::hostVendorIs(const char* vendor) {
    char text[kHostTextSize] = {};
    getHostVendorString(text, sizeof text);
    return std::strcmp(text, vendor) == 0;
}

bool Obelv::isHostFXpansion() {
    return hostVendorIs("FXpansion Audio");
}

bool Obelv::isHostProTools() {
    return hostVendorIs("ProTools");
}

bool Obelv::isHostDigitalPerformer() {
    return hostVendorIs("DigitalPerformer");
}

bool Obelv::isHostCorvaneAudioUnit() {
    return hostVendorIs("CorvaneAudioUnit");
}

// This test reads the product text, not the vendor text: any product that begins with those five
// characters matches, and so does an empty product text.
bool Obelv::isHostLogic() {
    char text[kHostTextSize] = {};
    getHostProductString(text, sizeof text);
    return text[0] == '\0' || std::strncmp(text, "Logic", 5) == 0;
}

}  // namespace obel
