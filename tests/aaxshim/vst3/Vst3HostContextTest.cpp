// The VST3 host context against our recording fixture module loaded into the test process: start
// and teardown, buses and buffer assignment, restarts, edits, the timer, set-up and long blocks.
#include "tests/aaxshim/vst3/Vst3TestSupport.h"

#include "aaxshim/src/vst3/MainThreadTimer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace obel::vst3test;
using Corvane::Vst3::CMainThreadTimer;
using Corvane::Vst3::CVST3Loader;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Number of AAX output channels handed to the loader. Only outputs 0 and 1 are expected to carry
// the main bus, so the tests check that channels 2 to 33 keep the sentinel.
constexpr int kOutputs = 34;
// Marks output samples the loader never wrote. The value is copied in unchanged, so an exact float
// compare in Untouched finds it.
constexpr float kSentinel = 12345.0f;

// AAX-like channel buffers: two inputs, 34 outputs pre-filled with a sentinel.
struct Buffers {
    // Inputs start silent and every output sample starts as the sentinel, so a later count tells
    // exactly which samples a render wrote.
    explicit Buffers(int frames)
        : frames(frames),
          inputs(2, std::vector<float>(frames, 0.0f)),
          outputs(kOutputs, std::vector<float>(frames, kSentinel)) {
        // The pointers are taken once the channel vectors are fully built. Those vectors are never
        // resized afterwards, so the pointer arrays passed to AssignAudioBuffers stay valid for
        // the object's lifetime.
        for (auto& channel : inputs) inputPointers.push_back(channel.data());
        for (auto& channel : outputs) outputPointers.push_back(channel.data());
    }
    // Returns frames when the loader wrote nothing to the channel, and 0 when it wrote every
    // sample.
    int Untouched(int channel) const {
        int count = 0;
        for (float sample : outputs[channel]) count += sample == kSentinel;
        return count;
    }
    // Also fails the test on any NaN or infinite sample. Squares are summed in double, so a
    // constant 0.5 signal gives sqrt(0.25 * frames / frames) = 0.5.
    double Rms(int channel) const {
        double sum = 0;
        for (float sample : outputs[channel]) {
            EXPECT_TRUE(std::isfinite(sample));
            sum += static_cast<double>(sample) * sample;
        }
        return std::sqrt(sum / frames);
    }
    int frames;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float*> inputPointers, outputPointers;
};

// Buffers are reassigned before every Process with 2 inputs and all 34 outputs, and the frame
// count comes from the Buffers object.
void Render(CVST3Loader& loader, Buffers& buffers) {
    loader.AssignAudioBuffers(buffers.inputPointers.data(), 2, buffers.outputPointers.data(), kOutputs);
    loader.Process(buffers.frames);
}

// Queues a full-velocity note-on with no note id into the loader's input event list, where the
// next Process picks it up. The offset counts frames from the start of the whole block; the
// long-block test shows offset 300 arriving as 44 in the second 256-frame piece.
void AddNote(CVST3Loader& loader, int offset, int pitch) {
    Event event{};
    event.type = Event::kNoteOnEvent;
    event.sampleOffset = offset;
    event.noteOn.pitch = static_cast<int16>(pitch);
    event.noteOn.velocity = 1.0f;
    event.noteOn.noteId = -1;
    loader.GetInputEventList()->addEvent(event);
}

}  // namespace

// Each case lists what one fixture's start sequence should leave in the journal. Construction
// alone performs the start, and destroying the loader performs the teardown.
TEST(Vst3HostContext, StartAndTeardownInitialiseConnectAndTerminateEachObjectOnce) {
    struct Case {
        const char* fixture;
        int controllerInitializes;  // initialize calls the host makes on a separate controller
        int controllerTerminates;
        int connects;  // connect calls on each side
        const char* componentStateLine;
        const char* createdInstances[2];
    };
    // The combined fixture has a single object, so the host never initialises or terminates a
    // separate controller, and only one factory instance line is expected.
    const Case cases[] = {
        {"vst3fix_main",
         1,
         1,
         1,
         "controller setComponentState size=20 bytes=101112131415161718191a1b1c1d1e1f20212223",
         {"factory createInstance Fixture Synth -> object",
          "factory createInstance Fixture Synth Controller -> object"}},
        // One object: no second instance, initialised once, only the component terminated.
        {"vst3fix_combined",
         0,
         0,
         1,
         "controller setComponentState size=7 bytes=10111213141516",
         {"factory createInstance Fixture Synth -> object", nullptr}},
        {"vst3fix_order",
         1,
         1,
         1,
         "controller setComponentState size=0 bytes=",
         {"factory createInstance Fixture Synth -> object",
          "factory createInstance Fixture Synth Controller -> object"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        FixtureModule module(c.fixture);
        ASSERT_TRUE(module.Loaded());
        module.ClearJournal();
        // Creating the loader runs the whole start sequence, so the journal read right after holds
        // only what the start did.
        std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
        ASSERT_TRUE(loader->HasPlugin());
        ASSERT_NE(loader->GetEditController(), nullptr);
        const std::string started = module.Journal();
        EXPECT_EQ(CountLines(started, "processor initialize"), 1) << started;
        EXPECT_EQ(CountLines(started, "controller initialize"), c.controllerInitializes) << started;
        EXPECT_EQ(CountLines(started, "processor connect"), c.connects) << started;
        EXPECT_EQ(CountLines(started, "controller connect"), c.connects) << started;
        EXPECT_EQ(CountLines(started, "controller setComponentHandler handler"), 1) << started;
        // The controller receives the component's state as bytes. Its size depends on the fixture,
        // and the order fixture hands over an empty state.
        EXPECT_EQ(CountLines(started, c.componentStateLine), 1) << started;
        // Counts the non-null expected creation lines. The next check then proves that no instance
        // beyond those listed was created.
        int instances = 0;
        for (const char* line : c.createdInstances)
            if (line != nullptr) {
                EXPECT_EQ(CountLines(started, line), 1) << started;
                ++instances;
            }
        EXPECT_EQ(CountLines(started, "factory createInstance Fixture Synth -> object") +
                      CountLines(started, "factory createInstance Fixture Synth Controller -> object"),
                  instances);
        // The factory reference handed to the loader is released by the start sequence.
        EXPECT_EQ(CountLines(started, "factory release"), 1) << started;

        // The journal is cleared before the reset, so the ended text holds only teardown calls.
        module.ClearJournal();
        loader.reset();
        const std::string ended = module.Journal();
        EXPECT_EQ(CountLines(ended, "processor terminate"), 1) << ended;
        EXPECT_EQ(CountLines(ended, "controller terminate"), c.controllerTerminates) << ended;
        // The component handler is unset during teardown, which matches the single set made during
        // start.
        EXPECT_EQ(CountLines(ended, "controller setComponentHandler null"), 1) << ended;
        EXPECT_EQ(CountLines(ended, "processor disconnect"), c.connects) << ended;
    }
}

// The broken module still yields a loader object, but every call degrades quietly: set-up fails,
// rendering leaves the outputs alone, and a restart is still answered with kResultOk.
TEST(Vst3HostContext, ModulesWithoutUsableAudioClassLeaveAHostContextWithoutPlugin) {
    FixtureModule module("vst3fix_broken");
    ASSERT_TRUE(module.Loaded());
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    EXPECT_FALSE(loader->HasPlugin());
    EXPECT_EQ(loader->GetEditController(), nullptr);
    EXPECT_FALSE(loader->setupProcessing());
    Buffers buffers(64);
    Render(*loader, buffers);
    // All 64 samples still hold the sentinel, so Process wrote nothing.
    EXPECT_EQ(buffers.Untouched(0), 64);
    EXPECT_EQ(loader->restartComponent(kIoChanged), kResultOk);
}

TEST(Vst3HostContext, MainBusesTakeTheAaxChannelsInOrderAndDefaultActiveAuxBusesAreSwitchedOff) {
    {
        SCOPED_TRACE("main stereo output and a default-active aux output");
        FixtureModule module("vst3fix_main");
        module.ClearJournal();
        std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
        const std::string started = module.Journal();
        // Output bus 0 is switched on and the default-active aux bus 1 is switched off; both calls
        // return 0.
        EXPECT_EQ(CountLines(started, "processor activateBus audio out 0 1 -> 0"), 1) << started;
        EXPECT_EQ(CountLines(started, "processor activateBus audio out 1 0 -> 0"), 1) << started;
        // The mask has one bit per bus, so 1u means only output bus 0 is main.
        EXPECT_EQ(loader->MainBusMask(kOutput), 1u);
        loader->setupProcessing();
        Buffers buffers(256);
        AddNote(*loader, 0, 69);
        Render(*loader, buffers);
        // The note sounds on the main bus, i.e. AAX outputs 0 and 1; the aux bus reaches nothing.
        EXPECT_GT(buffers.Rms(0), 0.3);
        EXPECT_GT(buffers.Rms(1), 0.3);
        for (int channel = 2; channel < kOutputs; ++channel) EXPECT_EQ(buffers.Untouched(channel), 256) << channel;
    }
    {
        SCOPED_TRACE("two main mono inputs");
        FixtureModule module("vst3fix_combined");
        std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
        // 3u sets bits 0 and 1, so both mono input buses count as main and take AAX inputs 0 and 1
        // in order.
        EXPECT_EQ(loader->MainBusMask(kInput), 3u);
        loader->setupProcessing();
        Buffers buffers(32);
        // The two inputs get different first samples, so the journal shows which AAX channel
        // reached which bus.
        buffers.inputs[0][0] = 0.25f;
        buffers.inputs[1][0] = -0.5f;
        module.ClearJournal();
        Render(*loader, buffers);
        const std::string processed = module.Journal();
        EXPECT_EQ(CountLines(processed, "  input bus=0 channels=1 silence=0 first=0.25"), 1) << processed;
        EXPECT_EQ(CountLines(processed, "  input bus=1 channels=1 silence=0 first=-0.5"), 1) << processed;
    }
}

TEST(Vst3HostContext, RestartAnswersAndRebuildsByFlag) {
    struct Case {
        int32 flags;
        tresult result;
        bool busesRebuilt;
    };
    // kReloadComponent alone is refused without a rebuild, and so is an empty flag set. Any set
    // containing kIoChanged rebuilds the buses. A rebuild shows up as the aux output being
    // switched off again.
    const Case cases[] = {
        {kIoChanged | kReloadComponent, kResultOk, true},
        {kReloadComponent, kResultFalse, false},
        {kIoChanged, kResultOk, true},
        {kParamValuesChanged, kResultOk, false},
        {kParamTitlesChanged, kResultOk, false},
        {kLatencyChanged, kResultOk, false},
        {kMidiCCAssignmentChanged, kResultOk, false},
        {0, kResultFalse, false},
    };
    FixtureModule module("vst3fix_main");
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    // One loader serves every case, so each case starts from the state the previous restart left
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        module.ClearJournal();
        EXPECT_EQ(loader->restartComponent(c.flags), c.result);
        const std::string journal = module.Journal();
        EXPECT_EQ(CountLines(journal, "processor activateBus audio out 1 0 -> 0"), c.busesRebuilt ? 1 : 0) << journal;
    }
    // Tables rebuilt from the mapping still route CC 1 of channel 0.
    ASSERT_NE(loader->MidiControllerTable(0), nullptr);
    // The per-channel table is indexed by CC number. Entry 1 of channel 0 must still name
    // parameter 42 after all the rebuilds.
    EXPECT_EQ(loader->MidiControllerTable(0)[1], 42u);
}

TEST(Vst3HostContext, ControllerEditsBecomeAaxTouchSetReleaseAndReachTheProcessorNextBlock) {
    FixtureModule module("vst3fix_main");
    // Records every parameter request the loader forwards, and reports 48000 as its sample rate.
    RecordingController aax(48000.0f);
    TestOwner owner;
    owner.Initialize(&aax);
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(&owner));
    loader->setupProcessing();
    // The loader is itself the component handler that the controller edits through.
    IComponentHandler* handler = loader.get();
    EXPECT_EQ(handler->beginEdit(12), kResultOk);
    EXPECT_EQ(handler->performEdit(12, 0.5), kResultOk);
    EXPECT_EQ(handler->endEdit(12), kResultOk);
    // beginEdit, performEdit and endEdit become touch, set and release, in that order, with the
    // parameter id and value passed through unchanged.
    EXPECT_EQ(aax.requests, (std::vector<std::string>{"touch 12", "set 12 0.5", "release 12"}));

    module.ClearJournal();
    Buffers buffers(128);
    Render(*loader, buffers);
    const auto changes = Changes(module.Journal());
    ASSERT_EQ(changes.size(), 1u) << module.Journal();
    EXPECT_EQ(changes[0].id, 12u);
    // An edit made between blocks arrives at offset 0 of the next block.
    EXPECT_EQ(changes[0].offset, 0);
    EXPECT_EQ(changes[0].value, 0.5);
    // Delivered once: the next block carries no change.
    module.ClearJournal();
    Render(*loader, buffers);
    EXPECT_TRUE(Changes(module.Journal()).empty()) << module.Journal();
}

TEST(Vst3HostContext, ThePumpedTimerCarriesTheProcessorsOutputChangesToTheController) {
    FixtureModule module("vst3fix_main");
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    loader->setupProcessing();
    Buffers buffers(128);
    AddNote(*loader, 0, 60);
    Render(*loader, buffers);
    module.ClearJournal();
    // Nothing reaches the controller from the render thread itself.
    EXPECT_TRUE(ControllerSets(module.Journal()).empty());
    // Pumping the timers on this thread moves the processor's queued output change to the
    // controller, here parameter 3 set to 0.25.
    CMainThreadTimer::PumpAll(true);
    const auto sets = ControllerSets(module.Journal());
    ASSERT_EQ(sets.size(), 1u) << module.Journal();
    EXPECT_EQ(sets[0].id, 3u);
    EXPECT_EQ(sets[0].value, 0.25);
    module.ClearJournal();
    // The transfer was drained by the first pump, so a second pump sends nothing.
    CMainThreadTimer::PumpAll(true);
    EXPECT_TRUE(ControllerSets(module.Journal()).empty());
}

TEST(Vst3HostContext, TheTimerLivesWithTheHostContext) {
    // The count is compared against its starting value, so timers from other tests do not matter.
    // Each loader adds exactly one timer and removes it when destroyed.
    const int before = CMainThreadTimer::LiveCount();
    {
        FixtureModule module("vst3fix_main");
        std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
        EXPECT_EQ(CMainThreadTimer::LiveCount(), before + 1);
    }
    EXPECT_EQ(CMainThreadTimer::LiveCount(), before);
}

TEST(Vst3HostContext, SetupCarriesTheAaxSampleRateOrFallsBackWithAWarning) {
    struct Case {
        float aaxRate;  // 0: the owner has no AAX controller
        const char* setupLine;
        bool warning;
    };
    // The block maximum stays 256 in every case. Only the rate changes: it comes from the AAX
    // controller, or falls back to 44100 when there is none.
    const Case cases[] = {
        {48000.0f, "processor setupProcessing mode=0 size=0 max=256 rate=48000", false},
        {96000.0f, "processor setupProcessing mode=0 size=0 max=256 rate=96000", false},
        {0.0f, "processor setupProcessing mode=0 size=0 max=256 rate=44100", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setupLine);
        LogCapture log("warning notice\n");
        FixtureModule module("vst3fix_main");
        RecordingController aax(c.aaxRate);
        TestOwner owner;
        // With no rate, the owner is left without an AAX controller, which forces the fallback.
        if (c.aaxRate > 0) owner.Initialize(&aax);
        std::unique_ptr<CVST3Loader> loader(module.NewLoader(&owner));
        module.ClearJournal();
        EXPECT_TRUE(loader->setupProcessing());
        const auto lines = Lines(module.Journal());
        // Set up while inactive, then activated so the plug-in prepares for that set-up.
        EXPECT_EQ(lines, (std::vector<std::string>{c.setupLine, "processor setActive 1"}));
        const std::string text = log.Text();
        // The hard-coded-rate warning is logged only in the fallback case.
        EXPECT_EQ(text.find("[ CVST3Loader::setupProcessing ]  Setup hard-coded to 44100") != std::string::npos,
                  c.warning)
            << text;
        // A second set-up deactivates first.
        module.ClearJournal();
        // Calling setupProcessing on an already active processor must first issue setActive 0.
        loader->setupProcessing();
        EXPECT_EQ(Lines(module.Journal()).front(), "processor setActive 0");
    }
}

TEST(Vst3HostContext, BlocksLongerThanTheAnnouncedMaximumRunInPiecesWithOffsetsWithinEachPiece) {
    FixtureModule module("vst3fix_main");
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    loader->setupProcessing();
    // This is the loader's own context. The fields set here feed every piece of the block, and the
    // loader advances the time fields per piece.
    ProcessContext& context = *loader->GetProcessContext();
    context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = 48000;
    context.tempo = 120;
    context.projectTimeSamples = 1000;
    context.projectTimeMusic = 2.0;
    // Frame 300 falls in the second piece, which covers frames 256 to 511, so the note arrives at
    // offset 300 - 256 = 44.
    AddNote(*loader, 300, 72);
    int32 index = 0;
    // Parameter 7 at frame 900 lands in the fourth piece, which starts at 768, so its offset is
    // 132. Parameter 8 at frame 10 stays at offset 10 in the first piece.
    loader->GetInputParameterChanges()->addParameterData(7, index)->addPoint(900, 0.75, index);
    loader->GetInputParameterChanges()->addParameterData(8, index)->addPoint(10, 0.125, index);
    module.ClearJournal();
    // With a maximum of 256, 1000 frames split into pieces of 256, 256, 256 and 1000 - 768 = 232.
    Buffers buffers(1000);
    Render(*loader, buffers);
    const std::string journal = module.Journal();
    // Each piece advances the sample time by 256: 1000, 1256, 1512, 1768. At 120 bpm and 48000 Hz,
    // 256 samples are 256 / 48000 * 2 = 0.010666… quarter notes, so the musical time goes 2,
    // 2.0107, 2.0213, 2.032.
    const std::vector<std::string> expected = {
        "process samples=256 inputs=0 outputs=2",
        "  context state=600 rate=48000 tempo=120 sig=0/0 music=2 samples=1000",
        "  change id=8 offset=10 value=0.125",
        "process samples=256 inputs=0 outputs=2",
        "  context state=600 rate=48000 tempo=120 sig=0/0 music=2.0106666666666668 samples=1256",
        "  event noteOn bus=0 ch=0 pitch=72 velocity=1 length=0 id=-1 tuning=0 flags=0 offset=44",
        "process samples=256 inputs=0 outputs=2",
        "  context state=600 rate=48000 tempo=120 sig=0/0 music=2.0213333333333332 samples=1512",
        "process samples=232 inputs=0 outputs=2",
        "  context state=600 rate=48000 tempo=120 sig=0/0 music=2.032 samples=1768",
        "  change id=7 offset=132 value=0.75",
    };
    // Keeps only process headers, the context and change lines (both start with "  c"), and event
    // lines.
    std::vector<std::string> seen;
    for (const std::string& line : Lines(journal))
        if (line.rfind("process ", 0) == 0 || line.rfind("  c", 0) == 0 || line.rfind("  event", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, expected) << journal;
    // The fixture starts a note at the start of the piece that carries it: frame 256 of the block.
    EXPECT_EQ(buffers.outputs[0][255], 0.0f);
    EXPECT_NE(buffers.outputs[0][257], 0.0f);
    // Every sample of channel 0 was written, including the 232-frame tail piece.
    EXPECT_EQ(buffers.Untouched(0), 0);
    // The block's context is given back for the next block.
    EXPECT_EQ(context.projectTimeSamples, 1000);
}

TEST(Vst3HostContext, HostApplicationAnswersItsNameAndMakesMessagesAndAttributeLists) {
    FixtureModule module("vst3fix_main");
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    IHostApplication* host = loader.get();
    String128 name{};
    EXPECT_EQ(host->getName(name), kResultOk);
    std::string ascii;
    // The UTF-16 name is narrowed character by character up to its terminator, which works because
    // the expected name is plain ASCII.
    for (int i = 0; name[i] != 0; ++i) ascii += static_cast<char>(name[i]);
    EXPECT_EQ(ascii, "Corvane AAX Wrapper");

    struct Case {
        const TUID* cid;
        const TUID* iid;
        tresult result;
    };
    // Copies of the interface ids give each case stable TUIDs to point at.
    TUID message, attributes, component;
    std::memcpy(message, IMessage::iid, sizeof(TUID));
    std::memcpy(attributes, IAttributeList::iid, sizeof(TUID));
    std::memcpy(component, IComponent::iid, sizeof(TUID));
    // Only IMessage and IAttributeList can be created, and only when the class id and interface id
    // name the same one. A mismatch or any other class gets kResultFalse.
    const Case cases[] = {
        {&message, &message, kResultOk},
        {&attributes, &attributes, kResultOk},
        {&message, &attributes, kResultFalse},
        {&component, &component, kResultFalse},
    };
    for (const Case& c : cases) {
        void* object = nullptr;
        EXPECT_EQ(host->createInstance(const_cast<char*>(*c.cid), const_cast<char*>(*c.iid), &object), c.result);
        // An object is returned exactly when creation succeeds, and it is released to balance the
        // reference that came with it.
        EXPECT_EQ(object != nullptr, c.result == kResultOk);
        if (object != nullptr) static_cast<FUnknown*>(object)->release();
    }
    void* handler = nullptr;
    // The handler interface is served by the loader object itself. An unsupported id answers
    // kNoInterface and leaves the pointer null.
    EXPECT_EQ(host->queryInterface(IComponentHandler::iid, &handler), kResultOk);
    EXPECT_EQ(handler, static_cast<IComponentHandler*>(loader.get()));
    void* unknown = nullptr;
    EXPECT_EQ(host->queryInterface(IComponent::iid, &unknown), kNoInterface);
    EXPECT_EQ(unknown, nullptr);
}

TEST(Vst3HostContext, ProgramChangeParametersComeFromTheUnitOfTheChannelsProgramList) {
    struct Case {
        const char* fixture;
        ParamID channel0;
    };
    // Channel 0 takes parameter 4 for the main and combined fixtures, and none for the order
    // fixture. Channels 1 to 15 get none in any fixture.
    const Case cases[] = {{"vst3fix_main", 4}, {"vst3fix_combined", 4}, {"vst3fix_order", kNoParamId}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        FixtureModule module(c.fixture);
        std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
        EXPECT_EQ(loader->ProgramChangeParameter(0), c.channel0);
        for (int channel = 1; channel < 16; ++channel) EXPECT_EQ(loader->ProgramChangeParameter(channel), kNoParamId);
    }
}

TEST(Vst3HostContext, TenLoadToUnloadRoundsPerModule) {
    // Ten complete load, set-up, render, pump and unload cycles per fixture, including the broken
    // one.
    for (const char* name : {"vst3fix_main", "vst3fix_combined", "vst3fix_order", "vst3fix_broken"})
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(name);
            FixtureModule module(name);
            ASSERT_TRUE(module.Loaded());
            RecordingController aax(44100.0f);
            TestOwner owner;
            owner.Initialize(&aax);
            std::unique_ptr<CVST3Loader> loader(module.NewLoader(&owner));
            loader->setupProcessing();
            Buffers buffers(300);
            // A note is queued only when the loader offers an input event list.
            if (loader->GetInputEventList()) AddNote(*loader, 5, 64);
            Render(*loader, buffers);
            CMainThreadTimer::PumpAll(true);
        }
}

TEST(Vst3HostContext, BusRebuildsWaitForARunningBlockAndBlocksNeverRunUnderARebuild) {
    FixtureModule module("vst3fix_main");
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    loader->setupProcessing();
    std::atomic<bool> rebuilt{false};
    std::thread mainThread;
    {
        // While this scope is held, the render side owns the loader. Entered reports whether a
        // block may run.
        CVST3Loader::RenderScope block(*loader);
        ASSERT_TRUE(block.Entered());
        module.ClearJournal();
        // The restart runs on another thread and must block until the scope above ends.
        mainThread = std::thread([&] {
            loader->restartComponent(kIoChanged);
            rebuilt = true;
        });
        // After 50 ms the restart has neither finished nor switched any bus.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(rebuilt.load());
        EXPECT_EQ(CountLines(module.Journal(), "processor activateBus audio out 1 0 -> 0"), 0);
    }
    // Leaving the scope lets the waiting rebuild finish.
    mainThread.join();
    EXPECT_TRUE(rebuilt.load());
    EXPECT_EQ(CountLines(module.Journal(), "processor activateBus audio out 1 0 -> 0"), 1);

    // Rebuilds against a render thread that never waits: every block either runs whole or is
    // skipped with its outputs cleared.
    std::atomic<bool> stop{false};
    std::atomic<int> skipped{0}, rendered{0};
    std::thread render([&] {
        Buffers buffers(300);
        while (!stop.load()) {
            CVST3Loader::RenderScope block(*loader);
            // A scope that cannot be entered skips the block entirely.
            if (!block.Entered()) {
                ++skipped;
                continue;
            }
            AddNote(*loader, 0, 60);
            Render(*loader, buffers);
            ++rendered;
            // On every block that did run, the aux channels stay untouched, so no block ran
            // against half-rebuilt buses.
            for (int channel = 2; channel < kOutputs; ++channel) ASSERT_EQ(buffers.Untouched(channel), 300);
        }
    });
    // Runs at least 200 restarts, then keeps going until the render thread has finished 20 blocks,
    // with a hard cap of 100000 iterations.
    for (int i = 0; i < 100000 && (i < 200 || rendered.load() < 20); ++i)
        ASSERT_EQ(loader->restartComponent(kIoChanged | kMidiCCAssignmentChanged), kResultOk);
    stop = true;
    render.join();
    EXPECT_GE(rendered.load(), 20);
}
