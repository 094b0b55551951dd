// The VST3 adapter on our fixture modules, in this process: class choice, identity, parameter
// information, state chunks, processing with transport and MIDI, the editor and its frame, and
// the AAX parameter object's updates travelling to the plug-in.
#include "tests/aaxshim/vst3/Vst3TestSupport.h"

#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/vst3/CFakeHostVST3.h"
#include "platform/aax/AAX_ViewContainer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace obel::vst3test;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// An adapter on a fixture bundle, started, with the fixture's journal at hand.
struct StartedAdapter {
    // Builds the adapter on the fixture bundle with no AAX controller, starts it unless `start` is
    // false, then clears the journal, so a test sees only the lines its own calls add and none
    // from construction or Start.
    explicit StartedAdapter(const std::string& fixture, bool start = true)
        : adapter(std::make_unique<CFakeHostVST3>(nullptr, FixtureBundle(fixture))), module(fixture) {
        if (start) adapter->Start();
        module.ClearJournal();
    }
    // Runs on every path, including adapters never started. It closes any open editor before
    // quitting.
    ~StartedAdapter() {
        adapter->CloseEditor();
        adapter->Quit();
    }
    // Declared before `module`, so the adapter is made first. The journal is cleared only after
    // both members exist.
    std::unique_ptr<CFakeHostVST3> adapter;
    FixtureModule module;
};

// A view container that reports a chosen container type and window handle, and records each size
// the adapter asks it to take. Tests read `sizes` to check what was requested.
class RecordingContainer : public AAX_IViewContainer {
public:
    RecordingContainer(int32_t type, uintptr_t window) : type(type), window(window) {}
    int32_t GetType() override { return type; }
    // The handle is an integer and is never dereferenced here. For example, 0x1234 reaches the
    // journal as parent=4660, its decimal value.
    void* GetPtr() override { return reinterpret_cast<void*>(window); }
    // Every request is recorded and answered with success, so the adapter never sees a refused
    // size.
    AAX_Result SetViewSize(AAX_Point& size) override {
        sizes.push_back(size);
        return AAX_SUCCESS;
    }
    std::vector<AAX_Point> sizes;

private:
    int32_t type;
    uintptr_t window;
};

// Transport answers that never change: 90 bpm, 3/4, a fixed tick position and sample 4800. Only
// `isPlaying` can be flipped, which lets one test compare the context state with and without
// playback.
class FixedTransport : public AAX_ITransport {
public:
    AAX_Result GetCurrentTempo(double* bpm) const override {
        *bpm = 90.0;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentMeter(int32_t* n, int32_t* d) const override {
        *n = 3;
        *d = 4;
        return AAX_SUCCESS;
    }
    AAX_Result IsTransportPlaying(bool* playing) const override {
        *playing = isPlaying;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentTickPosition(int64_t* ticks) const override {
        *ticks = 2400000;
        return AAX_SUCCESS;
    }
    AAX_Result GetCurrentNativeSampleLocation(int64_t* sample) const override {
        *sample = 4800;
        return AAX_SUCCESS;
    }
    bool isPlaying = true;
};

// A MIDI node whose transport is the fixed one, so a single object can serve as the context's
// transport node.
class TransportNode : public TestMidiNode {
public:
    AAX_ITransport* GetTransport() override { return &transport; }
    FixedTransport transport;
};

// Keeps DISPLAY away from the fixture's view, so it makes no window of its own.
class NoDisplay {
public:
    NoDisplay() {
        // The value is copied into a string before `unsetenv`, since the memory `getenv` returned
        // is not guaranteed to survive a later change to the environment.
        if (const char* display = std::getenv("DISPLAY")) saved = display;
        unsetenv("DISPLAY");
    }
    // Restores DISPLAY only when a non-empty value was saved. An unset or empty DISPLAY stays
    // unset afterwards.
    ~NoDisplay() {
        if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    }

private:
    std::string saved;
};

// Lays out a state chunk as a 4-byte size A, the A component bytes, a 4-byte size B and the B
// controller bytes, with zero padding up to `total`. For A=20 and B=12, the component takes bytes
// 4..23, B bytes 24..27 and the controller bytes 28..39. The caller must pass `total` >= 8 + A +
// B.
std::vector<char> Chunk(int32_t a, const std::vector<uint8_t>& component, int32_t b,
                        const std::vector<uint8_t>& controller, size_t total) {
    std::vector<char> bytes(total, 0);
    // The sizes are copied in host byte order, exactly as the int32 is held in memory.
    std::memcpy(bytes.data(), &a, 4);
    std::copy(component.begin(), component.end(), bytes.begin() + 4);
    std::memcpy(bytes.data() + 4 + component.size(), &b, 4);
    // The controller bytes start after both 4-byte sizes and the component bytes, hence the 8 +
    // component size.
    std::copy(controller.begin(), controller.end(), bytes.begin() + 8 + static_cast<std::ptrdiff_t>(component.size()));
    return bytes;
}

}  // namespace

// Construction alone must yield vendor, version, a unique id of 0 and the audio class info. Start
// then either succeeds, giving 48 parameters, or throws `logic_error` for fixtures without a
// usable factory, which leaves the count at -1.
TEST(Vst3Adapter, ClassChoiceIdentityAndModuleFailures) {
    struct Case {
        const char* fixture;
        const char* vendor;
        const char* version;
        const char* logLine;  // the line the construction logs, or ""
        int32_t parameters;   // after Start
    };
    const Case cases[] = {
        {"vst3fix_main", "Corvane", "1.2.3", "Load Bundle ", 48},
        // The audio class comes after a decoy differing in case and the controller class.
        {"vst3fix_order", "Corvane", "", "VST3 cast to IPluginFactory2 failed...", 48},
        {"vst3fix_nofactory", "", "", "Invalid Module ", -1},
        {"vst3fix_missing", "", "", "Library not found - Path = ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Turns on debug logging for three categories, one per line, so the construction, loader
        // and validator lines can be searched afterwards.
        LogCapture log("fakehost debug\nbundle debug\nprocess debug\n");
        CFakeHostVST3 adapter(nullptr, FixtureBundle(c.fixture));
        EXPECT_EQ(adapter.GetVendor(), c.vendor);
        EXPECT_EQ(adapter.GetVersion(), c.version);
        EXPECT_EQ(adapter.GetUniqueID(), 0);
        // Class info is checked only when a vendor was read, that is, when a factory was found.
        if (*c.vendor != 0) {
            EXPECT_STREQ(adapter.ClassInfo().category, "Audio Module Class");
            EXPECT_STREQ(adapter.ClassInfo().name, "Fixture Synth");
        }
        // Only vst3fix_main has a version. For vst3fix_order the cast to IPluginFactory2 fails, so
        // ClassInfo2 is checked only where a version exists.
        if (*c.version != 0) {
            EXPECT_STREQ(adapter.ClassInfo2().category, "Audio Module Class");
            EXPECT_STREQ(adapter.ClassInfo2().name, "Fixture Synth");
        }
        // Without a factory no host context is made: the check throws, "bundle" being enabled.
        if (c.parameters < 0)
            EXPECT_THROW(adapter.Start(), std::logic_error);
        else
            adapter.Start();
        EXPECT_EQ(adapter.GetParameterCount(), c.parameters);
        adapter.Quit();
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.logLine), std::string::npos) << text;
        // The loader assertion line must appear exactly when Start was expected to throw. The code
        // compares "found" against that expectation.
        EXPECT_EQ(text.find("assert fail  => mVst3Loader!=0") != std::string::npos, c.parameters < 0) << text;
        // The validator of the SDK is not here: with "bundle" at debug one line says so.
        EXPECT_NE(text.find("VST3 module validator not available"), std::string::npos) << text;
    }
}

// For indices in range, name and value are written even when the parameter is refused (hidden or
// read-only). Only indices outside 0..count-1 leave the caller's variables untouched.
TEST(Vst3Adapter, ParameterInformationGivesNameAndControllerValueAndRefusesHiddenAndReadOnly) {
    struct Case {
        const char* fixture;
        int32_t index;
        bool result;
        const char* name;
        float value;
    };
    const Case cases[] = {
        {"vst3fix_main", 0, true, "Volume", 0.5f},
        {"vst3fix_main", 2, false, "Hidden", 2.0f / 47.0f},
        {"vst3fix_main", 3, false, "Meter", 0.0f},
        {"vst3fix_main", 12, true, "Cutoff", 0.3f},
        // An id unlike its index: name and value are written before the check.
        {"vst3fix_order", 5, true, "Param 5", 5.0f / 47.0f},
        // Outside the count: nothing written.
        {"vst3fix_main", 48, false, "untouched", -1.0f},
        {"vst3fix_main", -1, false, "untouched", -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.index));
        // "fakehost" not enabled: a failed check writes no line and throws nothing.
        LogCapture log("");
        StartedAdapter started(c.fixture);
        // These starting values detect whether GetParameterInfo wrote anything.
        std::string name = "untouched";
        float value = -1.0f;
        EXPECT_EQ(started.adapter->GetParameterInfo(c.index, name, value), c.result);
        EXPECT_EQ(name, c.name);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(log.Text().find("assert fail"), std::string::npos);
    }
}

// With "fakehost" enabled at error level, the same failed checks log their expression and the
// values involved, then throw `logic_error`. On vst3fix_order, index 5 has id 1005, so the
// index-equals-id check fails. Index 48 equals the count and fails the range check.
TEST(Vst3Adapter, AFailedParameterCheckInAnEnabledCategoryLogsItsValuesAndThrows) {
    struct Case {
        const char* fixture;
        int32_t index;
        const char* lines[2];
    };
    const Case cases[] = {
        {"vst3fix_order", 5, {"assert fail  => inParamIndex == info.id", "[LOG] ## info.id = 1005"}},
        {"vst3fix_main",
         48,
         {"assert fail  => 0 <= inID && inID < controller->getParameterCount()", "Bad access to parameters info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        LogCapture log("fakehost error\n");
        StartedAdapter started(c.fixture);
        std::string name;
        float value = 0;
        EXPECT_THROW(started.adapter->GetParameterInfo(c.index, name, value), std::logic_error);
        const std::string text = log.Text();
        for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << text;
    }
}

// After the controller is set to 0.8, the reported value is 0.8, not the 0.5 default seen for
// index 0 elsewhere.
TEST(Vst3Adapter, ParameterValuesFollowTheControllerNotTheDefault) {
    StartedAdapter started("vst3fix_main");
    started.adapter->SetControllerParameter(0, 0.8);
    std::string name;
    float value = 0;
    started.adapter->GetParameterInfo(0, name, value);
    EXPECT_FLOAT_EQ(value, 0.8f);
}

// Each fixture's component and controller states are runs of bytes counting up from a seed.
// GetState must report A + B + 58 and write exactly the two size-prefixed states. SetState must
// hand the component bytes to both processor and controller and the controller bytes to the
// controller.
TEST(Vst3Adapter, StateChunkCarriesBothStatesWithTheirSizes) {
    struct Case {
        const char* fixture;
        int32_t a, b;
        uint8_t componentSeed, controllerSeed;
    };
    const Case cases[] = {
        {"vst3fix_main", 20, 12, 0x10, 0x80}, {"vst3fix_combined", 7, 5, 0x10, 0x80}, {"vst3fix_order", 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        StartedAdapter started(c.fixture);
        int32_t size = -1;
        // A null area asks only for the size. For vst3fix_main this is 20 + 12 + 58 = 90, far more
        // than the 40 bytes actually written.
        started.adapter->GetState(size, nullptr);
        EXPECT_EQ(size, c.a + c.b + 58);
        // Every byte starts as 0xEE, so any byte written past 8 + A + B shows up below.
        std::vector<char> area(static_cast<size_t>(size), static_cast<char>(0xEE));
        int32_t again = size;  // the area's capacity in, the state's size out
        started.adapter->GetState(again, area.data());
        EXPECT_EQ(again, size);
        std::vector<uint8_t> component(static_cast<size_t>(c.a)), controller(static_cast<size_t>(c.b));
        // This rebuilds the fixture's expected bytes. For vst3fix_main the component runs
        // 0x10..0x23 and the controller 0x80..0x8B.
        for (int32_t i = 0; i < c.a; ++i) component[static_cast<size_t>(i)] = static_cast<uint8_t>(c.componentSeed + i);
        for (int32_t i = 0; i < c.b; ++i)
            controller[static_cast<size_t>(i)] = static_cast<uint8_t>(c.controllerSeed + i);
        const std::vector<char> expected = Chunk(c.a, component, c.b, controller, 8 + c.a + c.b);
        EXPECT_EQ(std::vector<char>(area.begin(), area.begin() + 8 + c.a + c.b), expected);
        // Nothing is written past 8 + A + B.
        for (size_t i = static_cast<size_t>(8 + c.a + c.b); i < area.size(); ++i)
            EXPECT_EQ(area[i], static_cast<char>(0xEE)) << i;

        // Restoring other bytes of the same sizes, then saving, gives them back.
        for (auto& byte : component) byte = static_cast<uint8_t>(byte ^ 0x5A);
        // XOR changes every byte but keeps the sizes (0x10 ^ 0x5A = 0x4A), so the restored states
        // can be told apart from the fixture's own.
        for (auto& byte : controller) byte = static_cast<uint8_t>(byte ^ 0xA5);
        // Padded to the full reported size, so SetState gets the same length GetState announced.
        const std::vector<char> changed = Chunk(c.a, component, c.b, controller, static_cast<size_t>(size));
        started.module.ClearJournal();
        // The expected journal order is: processor setState, then controller setComponentState
        // with the same component bytes, then controller setState with the controller bytes.
        started.adapter->SetState(size, changed.data());
        const std::string journal = started.module.Journal();
        // Writes two lowercase hex digits per byte, the form the journal uses. `digits` holds two
        // characters and the terminator.
        auto hex = [](const std::vector<uint8_t>& bytes) {
            std::string text;
            char digits[4];
            for (uint8_t byte : bytes) {
                std::snprintf(digits, sizeof digits, "%02x", byte);
                text += digits;
            }
            return text;
        };
        const std::string a = std::to_string(c.a), b = std::to_string(c.b);
        EXPECT_EQ(Lines(journal),
                  (std::vector<std::string>{"processor setState size=" + a + " bytes=" + hex(component),
                                            "controller setComponentState size=" + a + " bytes=" + hex(component),
                                            "controller setState size=" + b + " bytes=" + hex(controller)}));
        std::vector<char> saved(static_cast<size_t>(size));
        again = size;
        // Saving after the restore must return the changed bytes, showing that both halves reached
        // the plug-in.
        started.adapter->GetState(again, saved.data());
        EXPECT_EQ(std::vector<char>(saved.begin(), saved.begin() + 8 + c.a + c.b),
                  std::vector<char>(changed.begin(), changed.begin() + 8 + c.a + c.b));
    }
}

// The caller's area holds what it says and no more: an area too small for the state (sized
// from nothing, or before the state grew) gets nothing written into it.
TEST(Vst3Adapter, StateIsNeverWrittenPastTheCallersArea) {
    // The capacities cover negative, zero, too small even for one size, one short of the 8 + A + B
    // data bytes, and one short of the reported 90. Even an area that could hold all the data
    // bytes but is under the reported size must stay untouched.
    StartedAdapter started("vst3fix_main");
    int32_t needed = -1;
    started.adapter->GetState(needed, nullptr);
    ASSERT_EQ(needed, 20 + 12 + 58);
    constexpr size_t kGuard = 64;
    for (const int32_t capacity : {-1, 0, 4, 8 + 20 + 12 - 1, needed - 1}) {
        SCOPED_TRACE(capacity);
        // A negative capacity allocates nothing of its own. The 64 guard bytes beyond the capacity
        // catch any overrun.
        std::vector<char> area(static_cast<size_t>(std::max(capacity, 0)) + kGuard, static_cast<char>(0xEE));
        int32_t size = capacity;
        started.adapter->GetState(size, area.data());
        // The needed size comes back whatever capacity was passed in.
        EXPECT_EQ(size, needed);
        EXPECT_EQ(std::count(area.begin(), area.end(), static_cast<char>(0xEE)), static_cast<long>(area.size()));
    }
}

// Every chunk here has a size that does not fit within the bytes given. None of them may reach the
// module's journal, and each must log a warning containing "nothing restored".
TEST(Vst3Adapter, ChunksWhoseSizesPassTheBytesGivenRestoreNothing) {
    struct Case {
        const char* name;
        int32_t a, b;
        int32_t given;
    };
    // Checks against 90 given bytes: A=1000 overruns them. With A=20 and B=100, 4 + 20 + 4 + 100 =
    // 128 > 90. Given 39 is one short of 8 + 20 + 12 = 40. Given 3 cannot even hold A.
    const Case cases[] = {
        {"component size past the end", 1000, 12, 90}, {"negative component size", -4, 12, 90},
        {"controller size past the end", 20, 100, 90}, {"negative controller size", 20, -1, 90},
        {"shorter than the sizes", 20, 12, 39},        {"too short for a size", 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Warnings are enabled so the "nothing restored" line is logged.
        LogCapture log("fakehost warning\n");
        StartedAdapter started("vst3fix_main");
        std::vector<char> chunk(90, 0);
        std::memcpy(chunk.data(), &c.a, 4);
        // B is written only where its 4 bytes fit in the 90-byte buffer, that is 4 + A + 4 <= 90,
        // so A <= 82. For A = 1000 or -4, the bytes after A stay zero.
        if (c.a >= 0 && c.a <= 82) std::memcpy(chunk.data() + 4 + c.a, &c.b, 4);
        started.adapter->SetState(c.given, chunk.data());
        EXPECT_EQ(started.module.Journal(), "");
        EXPECT_NE(log.Text().find("nothing restored"), std::string::npos);
    }
}

// One 600-frame block at 48 kHz with one note-on at frame 300. The adapter must split it into
// pieces of at most 256 frames, fill each piece's process context from the transport, and move the
// note into the piece that contains it with a piece-relative offset.
TEST(Vst3Adapter, ProcessFillsTheContextFromTheTransportAndConvertsTheBlocksMidi) {
    StartedAdapter started("vst3fix_main");
    // Processing is set up before the first Process call.
    started.adapter->SetupProcessing();
    TransportNode transport;
    TestMidiNode midi;
    // Status 0x91 is a MIDI note-on on channel 1. Velocity 127 shows up in the journal as
    // velocity=1.
    midi.Add(300, 0x91, 62, 127);
    float rate = 48000.0f;
    int32_t length = 600;
    // Each output is pre-filled with 7.0, so any channel the adapter leaves alone keeps that
    // value.
    std::vector<std::vector<float>> inputs(2, std::vector<float>(600)), outputs(34, std::vector<float>(600, 7.0f));
    std::vector<float*> inputPointers, outputPointers;
    for (auto& channel : inputs) inputPointers.push_back(channel.data());
    for (auto& channel : outputs) outputPointers.push_back(channel.data());
    // Zero-initialized, so only the fields set below are present in the context.
    AAXShim_AlgorithmContext context{};
    context.mSampleRate = &rate;
    context.mMIDIInput = &midi;
    context.mTransportNode = &transport;
    context.mInputs = inputPointers.data();
    context.mOutputs = outputPointers.data();
    context.mBufferLength = &length;
    started.module.ClearJournal();
    started.adapter->Process(&context);
    const std::string journal = started.module.Journal();
    // The sample position advances by each piece's length: 4800, 5056, 5312. The last piece is 600
    // - 2 * 256 = 88 frames.
    std::vector<std::string> seen;
    // Only process, context and event lines are kept. Other journal lines are ignored.
    for (const std::string& line : Lines(journal))
        if (line.rfind("process ", 0) == 0 || line.rfind("  context", 0) == 0 || line.rfind("  event", 0) == 0)
            seen.push_back(line);
    // 600 frames in pieces of 256: the note lands in the second piece at 300 - 256.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "process samples=256 inputs=0 outputs=2",
                        "  context state=2602 rate=48000 tempo=90 sig=3/4 music=2.5 samples=4800",
                        "process samples=256 inputs=0 outputs=2",
                        "  context state=2602 rate=48000 tempo=90 sig=3/4 music=2.508 samples=5056",
                        "  event noteOn bus=0 ch=1 pitch=62 velocity=1 length=0 id=-1 tuning=0 flags=0 offset=44",
                        "process samples=88 inputs=0 outputs=2",
                        "  context state=2602 rate=48000 tempo=90 sig=3/4 music=2.516 samples=5312",
                    }))
        << journal;
    // The journal reports two outputs, so channels 2..33 keep their 7.0.
    for (int channel = 2; channel < 34; ++channel) EXPECT_EQ(outputs[static_cast<size_t>(channel)][0], 7.0f) << channel;
    // At the block's last frame, both used outputs hold the same non-zero sample.
    EXPECT_EQ(outputs[0][599], outputs[1][599]);
    EXPECT_NE(outputs[0][599], 0.0f);

    // With playback stopped, the context state must change from 2602 to 2600, while the other
    // transport values stay fixed.
    transport.transport.isPlaying = false;
    started.module.ClearJournal();
    started.adapter->Process(&context);
    EXPECT_TRUE(HasLineStarting(started.module.Journal(), "  context state=2600 ")) << started.module.Journal();
}

// With Start not yet called, and again after Quit, every call must leave the journal empty.
// GetState then reports 58, which matches A + B + 58 with both states empty.
TEST(Vst3Adapter, NothingIsDoneBeforeStartOrAfterQuit) {
    StartedAdapter started("vst3fix_main", false);
    AAXShim_AlgorithmContext context{};
    int32_t length = 64;
    context.mBufferLength = &length;
    int32_t size = -1;
    std::string name = "untouched";
    float value = -1;
    // Round 0 runs before any Start. Round 1 runs after a Start and Quit.
    for (int round = 0; round < 2; ++round) {
        started.adapter->Process(&context);
        started.adapter->AddInputChangeForProcessing(0, 0.3);
        started.adapter->SetControllerParameter(0, 0.3);
        started.adapter->SetupProcessing();
        started.adapter->GetState(size, nullptr);
        EXPECT_EQ(size, 58);
        EXPECT_FALSE(started.adapter->GetParameterInfo(0, name, value));
        EXPECT_EQ(started.adapter->GetParameterCount(), -1);
        EXPECT_EQ(started.module.Journal(), "");
        started.adapter->Start();
        started.adapter->Quit();
        // Start and Quit add their own journal lines, which are cleared before the next round.
        started.module.ClearJournal();
    }
}

// For each container type the view is created once and attached with the matching platform type.
// Only the X11 case, which the fixture's view supports, gets a frame and a resize. Reopening,
// closing and closing again are each checked by their journal lines.
TEST(Vst3Adapter, EditorOpensInTheContainersWindowReusesItsViewAndClosesIt) {
    // Keeps the fixture's view from opening a window of its own on a real display.
    NoDisplay noDisplay;
    struct Case {
        int32_t type;
        const char* platformType;  // what the view is attached with; null: no attachment
    };
    // A UIView container is expected to attach as "HIView".
    const Case cases[] = {
        {AAX_eViewContainer_Type_X11Window, "X11EmbedWindowID"},
        {AAX_eViewContainer_Type_HWND, "HWND"},
        {AAX_eViewContainer_Type_NSView, "NSView"},
        {AAX_eViewContainer_Type_UIView, "HIView"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platformType);
        StartedAdapter started("vst3fix_main");
        RecordingContainer container(c.type, 0x1234);
        started.adapter->CreateGUI(&container);
        const std::string opened = started.module.Journal();
        EXPECT_EQ(CountLines(opened, "controller createView editor"), 1) << opened;
        EXPECT_EQ(CountLines(opened, std::string("view attached type=") + c.platformType + " parent=4660"), 1)
            << opened;
        if (c.type != AAX_eViewContainer_Type_X11Window) {
            // The fixture's view only embeds in X11: no frame for the others.
            EXPECT_EQ(CountLines(opened, "view setFrame frame"), 0) << opened;
            continue;
        }
        EXPECT_EQ(CountLines(opened, "view setFrame frame"), 1) << opened;
        // The view's resize to 800x600 returns 0, and the container receives exactly one matching
        // SetViewSize call.
        EXPECT_EQ(CountLines(opened, "view resizeView 800x600 -> 0"), 1) << opened;
        ASSERT_EQ(container.sizes.size(), 1u);
        EXPECT_EQ(container.sizes[0].vert, 600.0f);
        EXPECT_EQ(container.sizes[0].horz, 800.0f);
        float width = 0, height = 0;
        // The size reported here is 640x480, which differs from the 800x600 passed to the
        // container.
        started.adapter->GetViewSize(width, height);
        EXPECT_EQ(width, 640.0f);
        EXPECT_EQ(height, 480.0f);

        // A second open reuses the view, detaching it first, with a new frame.
        started.module.ClearJournal();
        // A second CreateGUI on the same container must not create a second view.
        started.adapter->CreateGUI(&container);
        EXPECT_EQ(Lines(started.module.Journal()),
                  (std::vector<std::string>{"view setFrame null", "view removed",
                                            "view attached type=X11EmbedWindowID parent=4660", "view setFrame frame",
                                            "view resizeView 800x600 -> 0"}));

        started.module.ClearJournal();
        // Closing clears the frame, detaches, destroys and releases the view, leaving its count at
        // 0.
        started.adapter->CloseEditor();
        EXPECT_EQ(Lines(started.module.Journal()), (std::vector<std::string>{"view setFrame null", "view removed",
                                                                             "view destroyed", "view release -> 0"}));
        // Closing again does nothing; a size query without a view leaves the values alone.
        started.module.ClearJournal();
        started.adapter->CloseEditor();
        width = height = -1;
        started.adapter->GetViewSize(width, height);
        EXPECT_EQ(width, -1.0f);
        EXPECT_EQ(started.module.Journal(), "");
    }
}

// No view is attached when the window handle is 0, when the controller makes no view, or when the
// container type is NULL. In each case the gui category logs the same error at error level.
TEST(Vst3Adapter, EditorWithoutWindowOrViewIsNotOpened) {
    NoDisplay noDisplay;
    struct Case {
        const char* fixture;
        int32_t type;
        uintptr_t window;
    };
    const Case cases[] = {
        {"vst3fix_main", AAX_eViewContainer_Type_X11Window, 0},
        {"vst3fix_order", AAX_eViewContainer_Type_X11Window, 0x1234},  // its controller makes no view
        {"vst3fix_main", AAX_eViewContainer_Type_NULL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        LogCapture log("gui error\n");
        StartedAdapter started(c.fixture);
        RecordingContainer container(c.type, c.window);
        started.adapter->CreateGUI(&container);
        EXPECT_FALSE(HasLineStarting(started.module.Journal(), "view attached")) << started.module.Journal();
        EXPECT_NE(log.Text().find("Standard View not created by Controller"), std::string::npos);
    }
}

// The AAX parameter object with this adapter: updates compared with what the plug-in holds.
TEST(Vst3Adapter, AaxUpdatesReachThePluginUnlessTheyEchoItsOwnEdit) {
    // Set up before the parameter object, which builds its own adapter on vst3fix_main.
    TempFolderForHome home("vst3fix_main");
    LogCapture log("parameters debug\n");
    // Records each request the parameter object makes of the AAX side, as text such as "touch 12",
    // for the checks below.
    RecordingController aax(48000.0f);
    // The parameter object makes its own fake host. It must exist before Initialize, and once
    // initialized it must be the VST3 adapter.
    auto parameters = std::make_unique<AAXShim_Parameters>();
    ASSERT_NE(parameters->GetFakeHost(), nullptr);
    parameters->Initialize(&aax);
    auto* adapter = dynamic_cast<CFakeHostVST3*>(parameters->GetFakeHost());
    ASSERT_NE(adapter, nullptr);
    // A separate handle on the same fixture's journal, used to see what reaches the plug-in.
    FixtureModule module("vst3fix_main");
    double defaultValue = 0;
    // Parameters are addressed by their index as a string. Parameter "0" defaults to 0.5.
    parameters->GetParameterDefaultNormalizedValue("0", &defaultValue);
    EXPECT_EQ(defaultValue, 0.5);

    // A change away from the default and back to it: both reach controller and processor.
    module.ClearJournal();
    parameters->UpdateParameterNormalizedValue("0", 0.8, AAX_eUpdateSource_Unspecified);
    parameters->UpdateParameterNormalizedValue("0", 0.5, AAX_eUpdateSource_Unspecified);
    // Both updates reach the controller, in order, including the second one that returns to the
    // default.
    auto sets = ControllerSets(module.Journal());
    ASSERT_EQ(sets.size(), 2u) << module.Journal();
    EXPECT_EQ(sets[0].value, 0.8);
    EXPECT_EQ(sets[1].value, 0.5);

    // The plug-in's own edit goes to the AAX host; its echo is not sent back.
    IEditController* controller = adapter->HostContext()->GetEditController();
    // The controller is given 0.7 first, so the plug-in already holds 0.7 when the host's echo
    // arrives.
    controller->setParamNormalized(12, 0.7);
    IComponentHandler* handler = adapter->HostContext();
    handler->beginEdit(12);
    handler->performEdit(12, 0.7);
    handler->endEdit(12);
    // begin, perform and end edit become touch, set and release for id 12. The value 0.7 prints as
    // 0.69999999999999996 at full double precision.
    EXPECT_EQ(aax.requests, (std::vector<std::string>{"touch 12", "set 12 0.69999999999999996", "release 12"}));
    module.ClearJournal();
    // The echo carries the value the plug-in already holds, so no controller set may follow.
    parameters->UpdateParameterNormalizedValue("12", 0.7, AAX_eUpdateSource_Unspecified);
    EXPECT_TRUE(ControllerSets(module.Journal()).empty()) << module.Journal();
    // `module` is declared after `parameters` and would otherwise be destroyed first. This reset
    // destroys the parameter object before it.
    parameters.reset();
}
