// The effect base seen from a host: opcodes reach the right operations, with checked indexes and texts.
#include "platform/vst2/EditorBase.h"
#include "platform/vst2/EffectBase.h"
#include "platform/vst2/VstText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace obel::vst2 {
namespace {

// Counts handed to EffectBase. The refusal test uses kParams and kPrograms themselves as the first
// invalid indexes.
constexpr int32_t kPrograms = 3;
constexpr int32_t kParams = 5;

// Host side: every call the effect makes, and a vendor text longer than any host should write.
struct HostLog {
    // One host call as received. Opcode, index, value and opt are kept; the pointer argument is
    // not.
    struct Call {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        float opt;
    };
    std::vector<Call> calls;
    // Handed out by address for GetTime, so getTimeInfo can be compared with &hostLog.timeInfo.
    VstTimeInfo timeInfo{};
};
// Global because the host callback is a plain function with no context to reach a test object;
// SetUp resets it before every test.
HostLog hostLog;

// Logs the call, then answers: kVstVersion for Version, the address of timeInfo for GetTime, 1 for
// CanDo "sendVstEvents" and −1 for any other text. Every other opcode gets 1, which is why
// beginEdit, endEdit and sizeWindow report success.
intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    hostLog.calls.push_back({opcode, index, value, opt});
    switch (static_cast<HostOpcode>(opcode)) {
        case HostOpcode::Version: return kVstVersion;
        case HostOpcode::GetTime: return reinterpret_cast<intptr_t>(&hostLog.timeInfo);
        case HostOpcode::GetVendorString:
            // The host writes 200 bytes with no terminator. HostCallsCarryTheirArguments still
            // expects the caller to get a terminated text within its 100-byte size.
            std::memset(ptr, 'V', 200);  // a careless host: 200 bytes, no terminator
            return 1;
        case HostOpcode::CanDo: return std::strcmp(static_cast<const char*>(ptr), "sendVstEvents") == 0 ? 1 : -1;
        default: return 1;
    }
}

// Logs each call and flags its own destruction, so tests can see the dispatcher reach it and the
// effect delete it on Close.
struct ProbeEditor : EditorBase {
    ProbeEditor(EffectBase* effect, std::vector<std::string>& log, bool& destroyed)
        : EditorBase(effect), log(log), destroyed(destroyed) {}
    ~ProbeEditor() override { destroyed = true; }
    bool getRect(ERect** r) override {
        log.push_back("getRect");
        *r = &rect;
        return true;
    }
    bool open(void* window) override {
        log.push_back("open");
        // The base open still runs so the window pointer is stored for getSystemWindow; "|| true"
        // reports success whatever the base returns.
        return EditorBase::open(window) || true;
    }
    void close() override {
        log.push_back("close");
        EditorBase::close();
    }
    void idle() override { log.push_back("idle"); }
    // The editor test reads back right = 1008 through EditGetRect.
    ERect rect{0, 0, 608, 1008};
    std::vector<std::string>& log;
    bool& destroyed;
};

// A tiny plug-in: writes texts longer than the host allows and logs each operation it reaches.
class ProbeEffect : public EffectBase {
public:
    // Counts live probes. TearDown expects zero, which proves Close deletes the object.
    static int liveCount;

    // Declares no inputs, two outputs, the id 'Tst1' and three flags; the record test checks
    // exactly these values on the AEffect.
    explicit ProbeEffect(HostCallback host) : EffectBase(host, kPrograms, kParams) {
        ++liveCount;
        setNumInputs(0);
        setNumOutputs(2);
        setUniqueID(fourCharId("Tst1"));
        canProcessReplacing();
        programsAreChunks();
        isSynth();
    }
    ~ProbeEffect() override { --liveCount; }

    void processReplacing(float**, float** outputs, int32_t frames) override {
        log.push_back("processReplacing");
        // Inputs are never read, so the test can pass them as null; both outputs are filled with
        // 0.25.
        for (int32_t i = 0; i < frames; ++i) outputs[0][i] = outputs[1][i] = 0.25f;
    }
    int32_t processEvents(VstEvents* events) override {
        log.push_back("processEvents");
        // events is dereferenced, so a null ProcessEvents pointer has to be refused before
        // reaching here.
        eventCount = events->numEvents;
        return 1;
    }
    void setParameter(int32_t index, float value) override {
        log.push_back("setParameter");
        // values.at throws on a bad index, so the refusal test relies on the base checking
        // parameter indexes before calling this.
        values.at(static_cast<std::size_t>(index)) = value;
    }
    float getParameter(int32_t index) override { return values.at(static_cast<std::size_t>(index)); }
    void getParameterName(int32_t, char* text, std::size_t size) override {
        log.push_back("getParameterName");
        // The name is 22 characters; the text test expects it cut to "AVeryLo" within the host's 8
        // bytes.
        copyText(text, size, "AVeryLongParameterName");
    }
    void getParameterLabel(int32_t, char* text, std::size_t size) override {
        log.push_back("getParameterLabel");
        copyText(text, size, "Hz");
    }
    // A careless writer: fills the whole buffer it was given and leaves no terminator.
    void getParameterDisplay(int32_t, char* text, std::size_t size) override {
        log.push_back("getParameterDisplay");
        // The text test still expects a terminated result shorter than the host's 8 bytes, so the
        // base has to bound and terminate whatever this writes.
        std::memset(text, 'D', size);
    }
    void setProgram(int32_t program) override {
        log.push_back("setProgram");
        // Delegates to the base so a later GetProgram reports the program set here.
        EffectBase::setProgram(program);
    }
    void getProgramName(char* name, std::size_t size) override {
        log.push_back("getProgramName");
        // At 44 characters this overflows the 24-byte size the text test gives program names.
        copyText(name, size, "A program name longer than twenty-four bytes");
    }
    bool getProgramNameIndexed(int32_t, int32_t, char* name, std::size_t size) override {
        log.push_back("getProgramNameIndexed");
        copyText(name, size, "Indexed");
        return true;
    }
    bool copyProgram(int32_t) override {
        log.push_back("copyProgram");
        return true;
    }
    int32_t getChunk(void** data, bool isPreset) override {
        // GetChunk with index 0 arrives as isPreset false and index 1 as true, which the opcode
        // cases check by the logged name.
        log.push_back(isPreset ? "getChunk(preset)" : "getChunk(bank)");
        *data = chunk;
        // Returns 12: the 11 characters of "chunk-bytes" plus its terminator, the answer the
        // GetChunk cases expect.
        return sizeof(chunk);
    }
    int32_t setChunk(void*, int32_t size, bool) override {
        log.push_back("setChunk");
        // The size arrives in the dispatcher's value argument; the SetChunk case passes 40.
        lastChunkSize = size;
        return 0;
    }
    void setSampleRate(float rate) override {
        log.push_back("setSampleRate");
        EffectBase::setSampleRate(rate);
    }
    void setBlockSize(int32_t frames) override {
        log.push_back("setBlockSize");
        EffectBase::setBlockSize(frames);
    }
    void suspend() override { log.push_back("suspend"); }
    void resume() override { log.push_back("resume"); }
    bool canParameterBeAutomated(int32_t) override {
        log.push_back("canParameterBeAutomated");
        return true;
    }
    bool getOutputProperties(int32_t, VstPinProperties* properties) override {
        log.push_back("getOutputProperties");
        copyText(properties->label, "Probe");
        properties->flags = pin_flags::IsActive | pin_flags::IsStereo;
        return true;
    }
    bool getEffectName(char* name, std::size_t size) override {
        // Returns whether anything was copied. The text test expects 31 'E's to fit in the host's
        // 32 bytes.
        return copyText(name, size, std::string(100, 'E').c_str()) > 0;
    }
    bool getVendorString(char* text, std::size_t size) override {
        return copyText(text, size, std::string(100, 'V').c_str()) > 0;
    }
    bool getProductString(char* text, std::size_t size) override {
        return copyText(text, size, std::string(100, 'P').c_str()) > 0;
    }
    int32_t getVendorVersion() override { return 2700; }
    intptr_t canDo(const char* text) override {
        log.push_back("canDo");
        // Only "receiveVstEvents" is answered Yes; the opcode cases expect 1 and −1, so the
        // dispatcher passes these answers through.
        return std::strcmp(text, "receiveVstEvents") == 0 ? can_do::Yes : can_do::No;
    }
    intptr_t vendorSpecific(int32_t index, intptr_t value, void*, float opt) override {
        log.push_back("vendorSpecific");
        // Sums the arguments so one answer shows all three arrived: 100 + 20 + 3 (3.7 truncated) =
        // 123.
        return index + value + static_cast<intptr_t>(opt);
    }

    std::vector<std::string> log;
    std::vector<float> values = std::vector<float>(kParams, 0.0f);
    // Twelve bytes hold "chunk-bytes" and its terminator exactly.
    char chunk[12] = "chunk-bytes";
    // −1 until setChunk runs, so a call that never arrives is visible.
    int32_t lastChunkSize = -1;
    // −1 until processEvents runs.
    int32_t eventCount = -1;
};
int ProbeEffect::liveCount = 0;

class EffectBaseTest : public ::testing::Test {
protected:
    // Resets the host log and builds a fresh probe. Tests then talk to it only through its
    // AEffect, as a host would.
    void SetUp() override {
        hostLog = {};
        probe = new ProbeEffect(&recordingHost);
        effect = probe->getAeffect();
    }
    void TearDown() override {
        // Tests that already closed the effect set probe to null, so it is not closed twice.
        if (probe != nullptr) dispatch(EffectOpcode::Close);
        EXPECT_EQ(ProbeEffect::liveCount, 0);
    }
    intptr_t dispatch(EffectOpcode opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        // Goes through the AEffect's dispatcher function pointer, the same entry a host calls,
        // rather than the C++ methods.
        return effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
    }
    // Name of the last operation the probe logged, or empty if it logged none.
    std::string lastCall() const { return probe->log.empty() ? "" : probe->log.back(); }

    ProbeEffect* probe = nullptr;
    AEffect* effect = nullptr;
};

TEST_F(EffectBaseTest, RecordDescribesThePlugInAndPointsBackToIt) {
    // The magic equals fourCharId("VstP"), which the FourCharId test ties to kEffectMagic.
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->object, probe);
    EXPECT_EQ(effect->numPrograms, kPrograms);
    EXPECT_EQ(effect->numParams, kParams);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->uniqueID, 0x54737431);  // 'Tst1'
    // Exactly the three flags the constructor set; HasEditor stays clear until an editor is
    // attached.
    EXPECT_EQ(effect->flags, effect_flags::CanReplacing | effect_flags::ProgramChunks | effect_flags::IsSynth);
    EXPECT_EQ(dispatch(EffectOpcode::GetPlugCategory), 2);
    EXPECT_EQ(dispatch(EffectOpcode::GetVstVersion), 2400);
    EXPECT_EQ(dispatch(EffectOpcode::GetVendorVersion), 2700);
}

TEST(FourCharId, FirstCharacterIsMostSignificant) {
    // 'O' (0x4F) lands in the top byte and '2' (0x32) in the bottom one.
    EXPECT_EQ(fourCharId("OBV2"), 0x4F425632);
    EXPECT_EQ(fourCharId("VstP"), kEffectMagic);
    // The embedded zero bytes must not stop the read, and 0xFF must not sign-extend into the other
    // bytes.
    EXPECT_EQ(fourCharId("\xff\x00\x00\x01"), static_cast<int32_t>(0xFF000001u));
}

TEST_F(EffectBaseTest, OpcodesReachTheirOperations) {
    char text[128] = {};
    VstPinProperties pin{};
    void* chunkData = nullptr;
    char chunkIn[40] = {};
    struct Case {
        EffectOpcode opcode;
        int32_t index;
        intptr_t value;
        void* ptr;
        float opt;
        const char* operation;
        intptr_t answer;
    };
    // SetProgram carries the program in value, not index. MainsChanged with value 1 reaches resume
    // and with 0 suspend. GetChunk returns the chunk length, and CanDo answers pass through as 1
    // or −1.
    const Case cases[] = {
        {EffectOpcode::SetProgram, 0, 2, nullptr, 0, "setProgram", 0},
        {EffectOpcode::GetProgramName, 0, 0, text, 0, "getProgramName", 0},
        {EffectOpcode::GetParamName, 4, 0, text, 0, "getParameterName", 0},
        {EffectOpcode::GetParamLabel, 1, 0, text, 0, "getParameterLabel", 0},
        {EffectOpcode::GetParamDisplay, 1, 0, text, 0, "getParameterDisplay", 0},
        {EffectOpcode::SetSampleRate, 0, 0, nullptr, 48000.0f, "setSampleRate", 0},
        {EffectOpcode::SetBlockSize, 0, 256, nullptr, 0, "setBlockSize", 0},
        {EffectOpcode::MainsChanged, 0, 1, nullptr, 0, "resume", 0},
        {EffectOpcode::MainsChanged, 0, 0, nullptr, 0, "suspend", 0},
        {EffectOpcode::GetChunk, 0, 0, &chunkData, 0, "getChunk(bank)", 12},
        {EffectOpcode::GetChunk, 1, 0, &chunkData, 0, "getChunk(preset)", 12},
        {EffectOpcode::SetChunk, 0, 40, chunkIn, 0, "setChunk", 0},
        {EffectOpcode::CanBeAutomated, 2, 0, nullptr, 0, "canParameterBeAutomated", 1},
        {EffectOpcode::GetProgramNameIndexed, 1, 0, text, 0, "getProgramNameIndexed", 1},
        {EffectOpcode::CopyProgram, 2, 0, nullptr, 0, "copyProgram", 1},
        {EffectOpcode::GetOutputProperties, 1, 0, &pin, 0, "getOutputProperties", 1},
        {EffectOpcode::CanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0, "canDo", 1},
        {EffectOpcode::CanDo, 0, 0, const_cast<char*>("receiveVstTimeInfo"), 0, "canDo", -1},
        {EffectOpcode::VendorSpecific, 100, 20, nullptr, 3.7f, "vendorSpecific", 123},
    };
    // Clearing the log before each dispatch makes lastCall name only the operation this one opcode
    // reached.
    for (const Case& c : cases) {
        probe->log.clear();
        EXPECT_EQ(dispatch(c.opcode, c.index, c.value, c.ptr, c.opt), c.answer)
            << "opcode " << static_cast<int>(c.opcode);
        EXPECT_EQ(lastCall(), c.operation) << "opcode " << static_cast<int>(c.opcode);
    }
    // GetProgram reports the 2 that SetProgram received in its value argument.
    EXPECT_EQ(dispatch(EffectOpcode::GetProgram), 2);
    EXPECT_FLOAT_EQ(probe->getSampleRate(), 48000.0f);
    EXPECT_EQ(probe->getBlockSize(), 256);
    // GetChunk stored the probe's own buffer address through the ptr argument.
    EXPECT_EQ(chunkData, probe->chunk);
    EXPECT_EQ(probe->lastChunkSize, 40);
    EXPECT_STREQ(pin.label, "Probe");

    // A note-on: status 0x90, key 60, velocity 100, in a 24-byte event placed 7 frames into the
    // block.
    VstMidiEvent note{event_type::Midi, 24, 7, 0, 0, 0, {char(0x90), 60, 100, 0}, 0, 0, 0, 0};
    // One event is declared; the array's second slot stays null.
    VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&note), nullptr}};
    EXPECT_EQ(dispatch(EffectOpcode::ProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(probe->eventCount, 1);

    float left[4] = {}, right[4] = {};
    float* outputs[] = {left, right};
    // Audio and parameter calls go through the AEffect's function pointers, not the dispatcher.
    effect->processReplacing(effect, nullptr, outputs, 4);
    EXPECT_FLOAT_EQ(right[3], 0.25f);

    effect->setParameter(effect, 3, 0.75f);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 3), 0.75f);
}

TEST_F(EffectBaseTest, OutOfRangeIndexesAndNullPointersAreRefused) {
    char text[64];
    // Indexes −1, kParams and 1 << 30 must all be refused before the probe's values.at could
    // throw.
    for (int32_t index : {-1, kParams, 1 << 30}) {
        effect->setParameter(effect, index, 0.5f);
        EXPECT_EQ(effect->getParameter(effect, index), 0.0f);
        std::memset(text, 'x', sizeof text);
        dispatch(EffectOpcode::GetParamName, index, 0, text);
        // The text is cleared even when the request is refused, so the 'x' fill is gone.
        EXPECT_STREQ(text, "") << index;
        EXPECT_EQ(dispatch(EffectOpcode::CanBeAutomated, index), 0);
    }
    // 1 << 32 would read as program 0 if the value were merely truncated to 32 bits.
    for (intptr_t program : {intptr_t{-1}, intptr_t{kPrograms}, intptr_t{1} << 32})
        dispatch(EffectOpcode::SetProgram, 0, program);
    // Copy and indexed-name requests for programs −1 and kPrograms are refused with 0.
    for (int32_t program : {-1, kPrograms}) {
        EXPECT_EQ(dispatch(EffectOpcode::CopyProgram, program), 0);
        EXPECT_EQ(dispatch(EffectOpcode::GetProgramNameIndexed, program, 0, text), 0);
    }
    // With two outputs only pins 0 and 1 exist.
    EXPECT_EQ(dispatch(EffectOpcode::GetOutputProperties, 2, 0, text), 0);
    EXPECT_EQ(dispatch(EffectOpcode::GetInputProperties, 0, 0, text), 0);  // no inputs
    // Null pointers where a record or a text is expected.
    for (EffectOpcode opcode : {EffectOpcode::GetProgramName, EffectOpcode::GetParamName, EffectOpcode::GetChunk,
                                EffectOpcode::ProcessEvents, EffectOpcode::CanDo, EffectOpcode::GetEffectName,
                                EffectOpcode::GetOutputProperties, EffectOpcode::SetProgramName})
        EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0) << static_cast<int>(opcode);
    // SetChunk with null data is refused even though a size is given.
    EXPECT_EQ(dispatch(EffectOpcode::SetChunk, 0, 100, nullptr), 0);
    // No refused call may reach any probe operation, so the log stays empty.
    EXPECT_TRUE(probe->log.empty()) << "reached " << lastCall();
    // The SetProgram attempts with −1, kPrograms and 1 << 32 all left the current program at 0.
    EXPECT_EQ(dispatch(EffectOpcode::GetProgram), 0);
    // An unknown opcode answers 0.
    EXPECT_EQ(dispatch(static_cast<EffectOpcode>(500)), 0);
}

TEST_F(EffectBaseTest, TextsAreCutToTheHostSizesAndTerminated) {
    struct Case {
        EffectOpcode opcode;
        std::size_t hostSize;
    };
    // Host sizes: 24 bytes for program names, 8 for parameter texts, 32 for the effect name and 64
    // for vendor and product.
    const Case cases[] = {
        {EffectOpcode::GetProgramName, 24},  {EffectOpcode::GetProgramNameIndexed, 24},
        {EffectOpcode::GetParamName, 8},     {EffectOpcode::GetParamDisplay, 8},
        {EffectOpcode::GetParamLabel, 8},    {EffectOpcode::GetEffectName, 32},
        {EffectOpcode::GetVendorString, 64}, {EffectOpcode::GetProductString, 64},
    };
    for (const Case& c : cases) {
        char buffer[256];
        // '#' marks bytes the effect must not touch. Each text must end before the host size, and
        // every byte from the host size on must still be '#'.
        std::memset(buffer, '#', sizeof buffer);
        dispatch(c.opcode, 0, 0, buffer);
        const std::size_t length = std::strlen(buffer);
        EXPECT_LT(length, c.hostSize) << static_cast<int>(c.opcode);
        for (std::size_t i = c.hostSize; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], '#') << "opcode " << static_cast<int>(c.opcode) << " wrote byte " << i;
    }
    char name[256];
    dispatch(EffectOpcode::GetParamName, 0, 0, name);
    // Of the 22 characters, 7 fit with the terminator in 8 bytes.
    EXPECT_STREQ(name, "AVeryLo");
    dispatch(EffectOpcode::GetEffectName, 0, 0, name);
    // 31 of the 100 'E's plus the terminator fill the 32 bytes.
    EXPECT_EQ(std::string(name), std::string(31, 'E'));
}

TEST(CopyText, AlwaysTerminatesWithinTheSize) {
    struct Case {
        const char* source;
        std::size_t size;
        const char* expected;
    };
    // copyText copies at most size − 1 characters and always terminates. "abcdefgh" in 8 bytes
    // gives "abcdefg", a null source an empty text, and size 1 only the terminator.
    const Case cases[] = {
        {"abc", 8, "abc"}, {"abcdefgh", 8, "abcdefg"}, {"abcdefg", 8, "abcdefg"},
        {"", 8, ""},       {nullptr, 8, ""},           {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        copyText(buffer, c.size, c.source);
        EXPECT_STREQ(buffer, c.expected);
        // buffer[size] still holding '#' shows nothing is written past the given size.
        EXPECT_EQ(buffer[c.size], '#');
    }
    char untouched = '#';
    // With size 0 not even a terminator is written, and 0 is returned.
    EXPECT_EQ(copyText(&untouched, 0, "abc"), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST_F(EffectBaseTest, CloseDeletesTheObject) {
    ASSERT_EQ(ProbeEffect::liveCount, 1);
    // Close answers 1 and deletes the object, so liveCount drops to 0. Clearing probe below keeps
    // TearDown from closing it again.
    EXPECT_EQ(dispatch(EffectOpcode::Close), 1);
    EXPECT_EQ(ProbeEffect::liveCount, 0);
    probe = nullptr;
}

TEST_F(EffectBaseTest, EditorOpcodesReachTheEditorAndTheEditorDiesWithTheEffect) {
    std::vector<std::string> editorLog;
    bool destroyed = false;
    int x11Window = 0;
    ERect* rect = nullptr;
    // Without an editor EditOpen answers 0 and the HasEditor flag is clear.
    EXPECT_EQ(dispatch(EffectOpcode::EditOpen, 0, 0, &x11Window), 0);  // no editor yet
    EXPECT_EQ(effect->flags & effect_flags::HasEditor, 0);

    // Attaching an editor sets HasEditor on the AEffect record.
    probe->setEditor(new ProbeEditor(probe, editorLog, destroyed));
    EXPECT_NE(effect->flags & effect_flags::HasEditor, 0);
    // EditGetRect stores a pointer to the editor's rect through the ptr argument.
    EXPECT_EQ(dispatch(EffectOpcode::EditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 1008);
    // EditOpen's ptr reaches open as the window, and getSystemWindow returns it afterwards.
    EXPECT_EQ(dispatch(EffectOpcode::EditOpen, 0, 0, &x11Window), 1);
    EXPECT_EQ(probe->getEditor()->getSystemWindow(), &x11Window);
    dispatch(EffectOpcode::EditIdle);
    dispatch(EffectOpcode::EditClose);
    // The editor sees its calls in dispatch order.
    EXPECT_EQ(editorLog, (std::vector<std::string>{"getRect", "open", "idle", "close"}));
    EXPECT_EQ(probe->getEditor()->getEffect(), probe);

    // Closing the effect must also delete its editor, which the editor's destructor reports
    // through destroyed.
    dispatch(EffectOpcode::Close);
    probe = nullptr;
    EXPECT_TRUE(destroyed);
}

TEST_F(EffectBaseTest, HostCallsCarryTheirArguments) {
    // The host's Version answer passes straight through.
    EXPECT_EQ(probe->getMasterVersion(), 2400);
    probe->wantEvents();
    // The TempoValid flag travels as the call's value, which the expected log shows as 1024.
    EXPECT_EQ(probe->getTimeInfo(time_flags::TempoValid), &hostLog.timeInfo);
    EXPECT_TRUE(probe->beginEdit(3));
    // The parameter is set on the effect first, then Automate goes out with index 3 and the value
    // in opt.
    probe->setParameterAutomated(3, 0.25f);
    EXPECT_TRUE(probe->endEdit(3));
    EXPECT_TRUE(probe->sizeWindow(640, 480));
    EXPECT_TRUE(probe->canHostDo("sendVstEvents"));
    // The host answers −1 to unknown texts, and canHostDo treats any nonzero answer as yes.
    EXPECT_TRUE(probe->canHostDo("anythingElse"));  // -1 is not 0: counted as yes, as plug-ins do
    probe->hostVendorSpecific(0x4B490013, 2, nullptr, 0.0f);

    // Each entry pairs an opcode with its index and value, in call order. wantEvents sends value
    // 1; CanDo carries its text in ptr, so index and value are 0.
    const std::vector<std::pair<HostOpcode, std::pair<int32_t, intptr_t>>> expected = {
        {HostOpcode::Version, {0, 0}},        {HostOpcode::WantMidi, {0, 1}},
        {HostOpcode::GetTime, {0, 1024}},     {HostOpcode::BeginEdit, {3, 0}},
        {HostOpcode::Automate, {3, 0}},       {HostOpcode::EndEdit, {3, 0}},
        {HostOpcode::SizeWindow, {640, 480}}, {HostOpcode::CanDo, {0, 0}},
        {HostOpcode::CanDo, {0, 0}},          {HostOpcode::VendorSpecific, {0x4B490013, 2}},
    };
    // The host saw exactly these calls and no others.
    ASSERT_EQ(hostLog.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(hostLog.calls[i].opcode, static_cast<int32_t>(expected[i].first)) << i;
        EXPECT_EQ(hostLog.calls[i].index, expected[i].second.first) << i;
        EXPECT_EQ(hostLog.calls[i].value, expected[i].second.second) << i;
    }
    EXPECT_FLOAT_EQ(hostLog.calls[4].opt, 0.25f);
    // values[3] is already 0.25 when the host's Automate arrives, since the effect's own
    // setParameter runs first.
    EXPECT_FLOAT_EQ(probe->values[3], 0.25f);  // set before the host heard of it

    char vendor[128];
    std::memset(vendor, '#', sizeof vendor);
    // Although the host writes 200 bytes, the caller gets 99 characters and a terminator within
    // its 100 bytes, and byte 100 keeps its '#'.
    probe->getHostVendorString(vendor, 100);
    EXPECT_EQ(std::strlen(vendor), 99u);
    EXPECT_EQ(vendor[100], '#');
}

TEST(EffectBaseWithoutHost, MakesNoHostCallsAndKeepsDefaults) {
    struct Bare : EffectBase {
        // No host callback, 1 program and 2 parameters; inputs, outputs and id are never set.
        Bare() : EffectBase(nullptr, 1, 2) {}
        void processReplacing(float**, float**, int32_t) override {}
        void setParameter(int32_t, float value) override { last = value; }
        float last = 0.0f;
    };
    auto* bare = new Bare;
    AEffect* effect = bare->getAeffect();
    // Unset counts default to 1 input and 2 outputs, and the default id differs from "OBV2".
    EXPECT_EQ(effect->numInputs, 1);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_NE(effect->uniqueID, fourCharId("OBV2"));
    // Without a host every query answers zero, null or false, and calls that only notify do
    // nothing.
    EXPECT_EQ(bare->getMasterVersion(), 0);
    EXPECT_EQ(bare->getTimeInfo(time_flags::TempoValid), nullptr);
    EXPECT_FALSE(bare->canHostDo("sendVstEvents"));
    EXPECT_FALSE(bare->beginEdit(0));
    EXPECT_FALSE(bare->sizeWindow(10, 10));
    bare->wantEvents();
    // setParameterAutomated still reaches setParameter when there is no host to notify.
    bare->setParameterAutomated(1, 0.5f);
    EXPECT_FLOAT_EQ(bare->last, 0.5f);
    char text[8] = "xxxxxxx";
    // Answers false and leaves an empty text rather than the old contents.
    EXPECT_FALSE(bare->getHostProductString(text, sizeof text));
    EXPECT_STREQ(text, "");
    // Without isSynth the plug-in category is 0.
    EXPECT_EQ(effect->dispatcher(effect, static_cast<int32_t>(EffectOpcode::GetPlugCategory), 0, 0, nullptr, 0), 0);
    // Close deletes bare, so the test does not delete it itself.
    effect->dispatcher(effect, static_cast<int32_t>(EffectOpcode::Close), 0, 0, nullptr, 0);
}

}  // namespace
}  // namespace obel::vst2
