// Diagnostic check sequence run on a freshly opened VST2 effect: sizes of this build, the effect's
// properties, programs, parameters and abilities, and a short processing test.
#include "aaxshim/src/CLog.h"
#include "aaxshim/src/vst2/CFakeHostVST2.h"

#include <vector>

using namespace obel::vst2;

namespace {

// Log category every line of this check sequence is written under.
constexpr const char* kInit = "init";
// With 5 blocks of 512 frames the processing test passes 2560 frames of silence through the effect
// in all.
constexpr int32_t kTestBlockSize = 512;
constexpr int kTestBlockCount = 5;
// Size of every text buffer handed to the plug-in; after each call its last byte is set to zero,
// so at most 255 characters are kept even when the plug-in writes no terminator.
constexpr size_t kNameBuffer = 256;

// Calls the effect's own dispatcher with opt fixed at 0.0, the only form this sequence needs.
intptr_t Dispatch(AEffect* effect, EffectOpcode opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, 0.0f);
}

// The buffer starts zeroed so a plug-in that writes nothing yields an empty string, and the final
// byte is cleared so the string always ends inside the buffer.
std::string AskText(AEffect* effect, EffectOpcode opcode, int32_t index = 0) {
    char buffer[kNameBuffer] = {};
    Dispatch(effect, opcode, index, 0, buffer);
    buffer[kNameBuffer - 1] = '\0';
    return buffer;
}

// Order of the log: names and counts, every program's name, every parameter's name, display, label
// and normalized value, then three can-do answers.
void LogEffectProperties(AEffect* effect) {
    LogDebug(kInit, "HOST> Gathering properties...");
    LogDebug(kInit, "Name = ", AskText(effect, EffectOpcode::GetEffectName));
    LogDebug(kInit, "Vendor = ", AskText(effect, EffectOpcode::GetVendorString));
    LogDebug(kInit, "Product = ", AskText(effect, EffectOpcode::GetProductString));
    LogDebug(kInit, "numPrograms = ", effect->numPrograms);
    LogDebug(kInit, "numParams = ", effect->numParams);
    LogDebug(kInit, "numInputs = ", effect->numInputs);
    LogDebug(kInit, "numOutputs = ", effect->numOutputs);
    for (int32_t program = 0; program < effect->numPrograms; ++program) {
        char name[kNameBuffer] = {};
        // When the indexed query answers 0, the program is selected and its name read as the
        // current program instead; the effect is then left on the last program selected this way.
        if (Dispatch(effect, EffectOpcode::GetProgramNameIndexed, program, 0, name) == 0) {
            Dispatch(effect, EffectOpcode::SetProgram, 0, program);
            Dispatch(effect, EffectOpcode::GetProgramName, 0, 0, name);
        }
        name[kNameBuffer - 1] = '\0';
        LogDebug(kInit, "Program ", program, ": ", name);
    }
    LogDebug(kInit, "Iterate Program OK");
    for (int32_t parameter = 0; parameter < effect->numParams; ++parameter) {
        const std::string name = AskText(effect, EffectOpcode::GetParamName, parameter);
        const std::string label = AskText(effect, EffectOpcode::GetParamLabel, parameter);
        const std::string display = AskText(effect, EffectOpcode::GetParamDisplay, parameter);
        // The value comes straight from the effect's getParameter function, not through the
        // dispatcher.
        const float value = effect->getParameter(effect, parameter);
        LogDebug(kInit, "Param ", parameter, ": ", name, "[", display, ",", label, "] normalized = ", value);
    }
    LogDebug(kInit, "Iterate parameters OK");
    for (const char* text : {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames"}) {
        LogDebug(kInit, "Can do ", text);
        const intptr_t answer = Dispatch(effect, EffectOpcode::CanDo, 0, 0, const_cast<char*>(text));
        // Answer 1 logs "yes", 0 "don't know", -1 "definitely not!", and any other value question
        // marks.
        LogDebug(kInit, answer == 1 ? "yes" : answer == 0 ? "don't know" : answer == -1 ? "definitely not!" : "?????");
        LogDebug(kInit, "");
    }
    LogDebug(kInit, "Can-Do OK");
}

// Runs kTestBlockCount blocks of silence through processReplacing between a resume (MainsChanged
// 1) and a suspend (MainsChanged 0); the outputs are not examined, so the test only shows that
// processing returns.
void RunProcessingTest(AEffect* effect) {
    const auto channels = [](int32_t count) {
        // A negative channel count gives no channels rather than being cast to a huge size_t.
        return std::vector<std::vector<float>>(count > 0 ? static_cast<size_t>(count) : 0,
                                               std::vector<float>(kTestBlockSize, 0.0f));
    };
    std::vector<std::vector<float>> inputs = channels(effect->numInputs), outputs = channels(effect->numOutputs);
    std::vector<float*> inputPointers, outputPointers;
    // The pointers are taken once every vector is built and none is resized later, so they stay
    // valid for all blocks.
    for (auto& channel : inputs) inputPointers.push_back(channel.data());
    for (auto& channel : outputs) outputPointers.push_back(channel.data());
    LogDebug(kInit, "HOST> Resume effect...");
    Dispatch(effect, EffectOpcode::MainsChanged, 0, 1);
    for (int block = 0; block < kTestBlockCount; ++block) {
        LogDebug(kInit, "HOST> Process Replacing...");
        // An effect with no inputs or no outputs gets a null array instead of the data() of an
        // empty vector.
        effect->processReplacing(effect, inputPointers.empty() ? nullptr : inputPointers.data(),
                                 outputPointers.empty() ? nullptr : outputPointers.data(), kTestBlockSize);
    }
    LogDebug(kInit, "HOST> Suspend effect...");
    Dispatch(effect, EffectOpcode::MainsChanged, 0, 0);
}

}  // namespace

// True only for the layout 8, 4, 8 and a 192-byte AEffect; the sizes are logged either way.
bool LogPlatformSizes() {
    const size_t intPtr = sizeof(intptr_t), int32 = sizeof(int32_t), pointer = sizeof(void*), record = sizeof(AEffect);
    // 8 bits per byte times the pointer size, e.g. 8 * 8 = 64.
    LogDebug(kInit, "*** This is a ", 8 * pointer, " Bit Build! ***");
    LogDebug(kInit, "VstIntPtr = ", intPtr, " Bytes, VstInt32 = ", int32, " Bytes, Pointer = ", pointer,
             " Bytes, AEffect = ", record, " Bytes");
    // The binary interface of a 64-bit VST 2.4 host.
    return intPtr == 8 && int32 == 4 && pointer == 8 && record == 192;
}

// Properties are gathered before processing, and the processing test ends with the effect
// suspended.
void RunInitCheckSequence(AEffect* effect) {
    LogDebug(kInit, "HOST> Init check sequence...");
    LogEffectProperties(effect);
    RunProcessingTest(effect);
    LogDebug(kInit, "HOST> Done...");
}
