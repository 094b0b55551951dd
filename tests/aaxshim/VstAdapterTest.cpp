// The VST2 adapter and its host callback on the recording fixture: the gate, the opcode sequences,
// transport, MIDI both ways, parameters, state, the loader and the check sequence.
#include "aaxshim/src/AAXShim_Parameters.h"
#include "aaxshim/src/CWrapperGUI.h"
#include "aaxshim/src/vst2/CFakeHostVST2.h"
#include "tests/aaxshim/ShimFixtures.h"
#include "tests/aaxshim/fixture/RecordingFixture.h"
#include "tools/aaxhost/AaxHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace obel::shimtest {
namespace {

using namespace obel::aaxhost;
using namespace obel::vst2;

// Each fixture variant is a shared library named after the variant, with the .so suffix, in this
// folder.
const std::string kFixtureDir = OBEL_FIXTURE_DIR;
// Maps a variant to its library, e.g. "fixture_corvane" gives kFixtureDir + "/fixture_corvane.so";
// the tests hand this path either to InstallInstrument or straight to a CFakeHostVST2.
std::string Fixture(const std::string& name) { return kFixtureDir + "/" + name + ".so"; }

// A home with the fixture variant installed as the instrument, a record file and a log
// configuration; the log goes to captured standard output.
class VstAdapter : public ShimInstances {
protected:
    // The record variable and log.conf are put in place before the base SetUp runs, so every
    // instance made afterwards already writes its calls to record.txt and logs at these levels:
    // fakehost, bundle and process at notice, parameters at debug.
    void SetUp() override {
        setenv("OBEL_FIXTURE_RECORD", (folder / "record.txt").c_str(), 1);
        Configure("fakehost notice\nbundle notice\nprocess notice\nparameters debug\n");
        ShimInstances::SetUp();
    }
    // Removes the record variable so that nothing running later in this process keeps appending to
    // this test's record file.
    void TearDown() override { unsetenv("OBEL_FIXTURE_RECORD"); }

    // Rewrites log.conf in the test home; tests that change levels in the middle also call
    // CSingleton<CLog>::DeleteInstance so that the new file is read.
    void Configure(const std::string& text) { WriteLogConf(folder, text); }
    void Install(const std::string& variant) { InstallInstrument(folder, Fixture(variant)); }
    // One string per call the fixture saw, in call order; after ClearRecord it holds only the
    // calls made since then.
    std::vector<std::string> Record() const { return Lines(readBytes(folder / "record.txt")); }
    void ClearRecord() const { fs::remove(folder / "record.txt"); }
    // The sample rate is fixed at 44100, which is why the expected records below contain "dispatch
    // 10 0 0 44100", rate=44100 and a host sample rate of 44100.
    std::unique_ptr<Instance> NewInstance(EchoMode echo = EchoMode::Synchronous) {
        return ShimInstances::NewInstance(44100.0f, echo);
    }
    // By default a block is 64 frames without MIDI, so each process line a block leaves starts
    // with "process 64 ".
    void RenderBlock(Instance& instance, int32_t frames = 64, const std::vector<AAX_CMidiPacket>& packets = {}) {
        ShimInstances::RenderBlock(instance, frames, packets);
    }
};

// Case alone does not matter for the vendor, but a trailing blank or an extra word is refused; a
// unique ID of 0 passes, and one that differs from the wrapper's product ID is refused. An
// accepted plug-in gives 17 parameters: the fixture's 16 plus the single one a rejected instance
// still has.
TEST_F(VstAdapter, VendorAndUniqueIdGate) {
    const struct {
        const char* variant;
        bool accepted;
        const char* logged;
    } cases[] = {
        {"fixture_corvane", true, "## Vendor   : Corvane\n"},
        {"fixture_upper", true, "## Vendor   : CORVANE\n"},
        {"fixture_trailing_blank", false, "WARNING !!! Plugins not enabled, coming from Corvane \n"},
        {"fixture_other_word", false, "WARNING !!! Plugins not enabled, coming from Corvane Audio\n"},
        {"fixture_id_zero", true, "## Unique ID: 0\n"},
        {"fixture_id_obm2", false,
         "WARNING !!! AAX Plugins product ID different of VST unique id \n[LOG] ## VSTUniqueID = 1329745202\n"
         "[LOG] ## cWrapper_ProductID = 1329747506\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        Install(c.variant);
        ClearRecord();
        // Offset into the captured output, so that each case searches only the log written since
        // it started.
        const size_t logStart = captured.Text().size();
        {
            // The instance lives in its own scope so that its destruction, and with it the close
            // and unload, is in the record read below.
            std::unique_ptr<Instance> instance = NewInstance();
            EXPECT_EQ(Shim(*instance).GetFakeHost() != nullptr, c.accepted);
            int32_t count = 0;
            instance->Parameters()->GetNumberOfParameters(&count);
            EXPECT_EQ(count, c.accepted ? 17 : 1);
        }
        const std::vector<std::string> record = Record();
        // a rejected plug-in is never opened, but closed before its library goes
        EXPECT_EQ(FindLine(record, "dispatch 0 ") != std::string::npos, c.accepted);
        // The record lines read "dispatch <opcode> <index> <value> <opt>", so the trailing blank
        // keeps opcode 1 from matching 10, 12 or 15.
        const size_t close = FindLine(record, "dispatch 1 ");
        ASSERT_NE(close, std::string::npos);
        EXPECT_LT(close, FindLine(record, "unload"));
        EXPECT_NE(Log().substr(logStart).find(c.logged), std::string::npos) << c.logged;
    }
}

// An entry point's effect record is checked before anything of it is called: a wrong magic or a
// missing function the adapter would call refuses the plug-in, and the instance carries on without.
TEST_F(VstAdapter, UnusableEffectsAreRefusedWithoutACall) {
    // Each variant is first tried on a bare adapter (no owner, path given directly) and then
    // installed and hosted through a full instance.
    const struct {
        const char* variant;
        const char* reason;
    } cases[] = {
        {"fixture_bad_magic", "does not carry the VST magic"},
        {"fixture_no_dispatcher", "has no dispatcher"},
        {"fixture_no_process", "has no processReplacing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        ClearRecord();
        {
            CFakeHostVST2 adapter(nullptr, Fixture(c.variant));
            EXPECT_EQ(adapter.GetEffect(), nullptr);
            EXPECT_NE(adapter.RefusalReason().find(c.reason), std::string::npos) << adapter.RefusalReason();
            EXPECT_EQ(adapter.GetVendor(), "");
            // Start and Quit are still called on a refused adapter; the record check below shows
            // that neither reached the effect.
            adapter.Start();
            adapter.Quit();
        }
        // Hosted through the shim, the instance carries on without a fake host: one parameter, and
        // a block renders without any process call reaching the fixture.
        Install(c.variant);
        {
            std::unique_ptr<Instance> instance = NewInstance();
            EXPECT_EQ(Shim(*instance).GetFakeHost(), nullptr);
            int32_t count = 0;
            instance->Parameters()->GetNumberOfParameters(&count);
            EXPECT_EQ(count, 1);
            RenderBlock(*instance);
        }
        const std::vector<std::string> record = Record();
        // The entry point itself was called, since it produces the effect record that is checked;
        // nothing after it was.
        EXPECT_NE(FindLine(record, "entry VSTPluginMain"), std::string::npos);
        EXPECT_EQ(FindLine(record, "dispatch "), std::string::npos);
        EXPECT_EQ(FindLine(record, "process "), std::string::npos);
    }
}

// The record format is "dispatch <opcode> <index> <value> <opt>". Starting the instance loads the
// library and calls the entry point, which is told host version 2400. Five dispatches follow,
// opcode 12 with value 1 last, and then the parameter-name calls.
TEST_F(VstAdapter, OpcodeSequencesOfStartBlocksAndQuit) {
    Install("fixture_corvane");
    ClearRecord();
    std::unique_ptr<Instance> instance = NewInstance();
    const std::vector<std::string> start = Record();
    const std::vector<std::string> expectedStart = {"load Corvane",      "entry VSTPluginMain host version 2400",
                                                    "dispatch 47 0 0 0", "dispatch 49 0 0 0",
                                                    "dispatch 0 0 0 0",  "dispatch 12 0 1 0",
                                                    "dispatch 2 0 0 0"};
    ASSERT_GE(start.size(), expectedStart.size());
    // Only the prefix is compared, because the sixteen parameter-name dispatches come after it.
    EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + static_cast<long>(expectedStart.size())),
              expectedStart);
    // EffectInit asks every parameter's name
    EXPECT_EQ(
        std::count_if(start.begin(), start.end(), [](const std::string& l) { return l.rfind("dispatch 8 ", 0) == 0; }),
        16);

    // The first block sends 12 with value 0, sets the rate (opcode 10, opt 44100) and sends 12
    // with value 1 before it processes; the second block only processes.
    ClearRecord();
    RenderBlock(*instance);
    const std::vector<std::string> first = Record();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "dispatch 12 0 0 0");
    EXPECT_EQ(first[1], "dispatch 10 0 0 44100");
    EXPECT_EQ(first[2], "dispatch 12 0 1 0");
    EXPECT_EQ(first[3].rfind("process 64 ", 0), 0u);

    ClearRecord();
    RenderBlock(*instance);
    const std::vector<std::string> second = Record();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].rfind("process 64 ", 0), 0u);

    ClearRecord();
    // Destroying the instance sends 12 with value 0 and then close (opcode 1) before the library
    // is unloaded.
    instance.reset();
    EXPECT_EQ(Record(), (std::vector<std::string>{"dispatch 12 0 0 0", "dispatch 1 0 0 0", "unload Corvane"}));
}

TEST_F(VstAdapter, TimeInformationFollowsTheTransport) {
    Install("fixture_corvane");
    std::unique_ptr<Instance> instance = NewInstance();
    // Tempo, signature, play state, tick position and sample position go into the transport in
    // this order. The expected ppq is ticks divided by 960000, e.g. 2400000 / 960000 = 2.5.
    // Playing adds 0x2 to the flags (0x2600 becomes 0x2602), and pos repeats the sample position
    // as it is.
    const struct {
        bool playing;
        int64_t ticks;
        int64_t sample;
        const char* expected;
    } cases[] = {
        {false, 0, 0, "flags=0x2600 rate=44100 pos=0 ppq=0 tempo=98 sig=7/8"},
        {true, 960000, 22050, "flags=0x2602 rate=44100 pos=22050 ppq=1 tempo=98 sig=7/8"},
        {true, 2400000, 44100, "flags=0x2602 rate=44100 pos=44100 ppq=2.5 tempo=98 sig=7/8"},
    };
    // Holds the time record's address printed at the first block, so that later blocks can be
    // compared with it.
    std::string address;
    for (const auto& c : cases) {
        instance->transport.state = {98.0, 7, 8, c.playing, c.ticks, c.sample};
        ClearRecord();
        RenderBlock(*instance);
        const std::vector<std::string> record = Record();
        const size_t process = FindLine(record, "process 64 ");
        ASSERT_NE(process, std::string::npos);
        const std::string& line = record[process];
        EXPECT_NE(line.find(c.expected), std::string::npos) << line;
        // Cuts out the text from "time=" up to " flags", which is the pointer the fixture printed
        // for the time information it received.
        const std::string here = line.substr(line.find("time="), line.find(" flags") - line.find("time="));
        if (address.empty()) address = here;
        EXPECT_EQ(here, address);  // one record, the same address every block
    }
}

TEST_F(VstAdapter, MidiPacketsBecomeOneEventEachBeforeTheBlock) {
    Install("fixture_corvane");
    std::unique_ptr<Instance> instance = NewInstance();
    // A first block, so that the rate and dispatch-12 calls are already done; after ClearRecord
    // the record holds only the MIDI and the process call.
    RenderBlock(*instance);
    AAX_CMidiPacket immediate, noteOn, noteOff;
    immediate.mTimestamp = 0;
    immediate.mLength = 3;
    immediate.mData[0] = 0xB0;
    immediate.mData[1] = 7;
    immediate.mData[2] = 100;
    immediate.mIsImmediate = true;
    noteOn.mTimestamp = 10;
    noteOn.mLength = 3;
    noteOn.mData[0] = 0x90;
    noteOn.mData[1] = 69;
    noteOn.mData[2] = 100;
    noteOff = noteOn;
    noteOff.mTimestamp = 40;
    noteOff.mData[0] = 0x80;
    ClearRecord();
    // Each packet becomes one dispatch 25 with a single event, in packet order. The delta is the
    // timestamp (0, 10, 40), the flags are 1 only for the immediate packet, and the MIDI bytes
    // appear in the event's hex dump. That makes 3 × 2 lines plus the process line, 7 in all.
    RenderBlock(*instance, 64, {immediate, noteOn, noteOff});
    const std::vector<std::string> record = Record();
    const std::vector<std::string> expected = {
        "dispatch 25 0 0 0", "event type=1 size=24 delta=0 flags=1 rest=0000000000000000b0076400000000",
        "dispatch 25 0 0 0", "event type=1 size=24 delta=10 flags=0 rest=0000000000000000904564000000000",
        "dispatch 25 0 0 0", "event type=1 size=24 delta=40 flags=0 rest=0000000000000000804564000000000"};
    ASSERT_EQ(record.size(), 7u);
    // Only the first 50 characters are compared, which covers the type, size, delta, flags and the
    // start of the byte dump.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(record[i].substr(0, 50), expected[i].substr(0, 50)) << i;
    EXPECT_EQ(record[6].rfind("process 64", 0), 0u);
}

TEST_F(VstAdapter, MidiOutIsPostedInOrderAfterTheFirstBlock) {
    Install("fixture_corvane");
    std::unique_ptr<Instance> instance = NewInstance();
    // GetFakeHost answers the base type; with a VST2 instrument installed, the object behind it is
    // the VST2 adapter.
    auto* adapter = static_cast<CFakeHostVST2*>(Shim(*instance).GetFakeHost());
    AEffect* effect = adapter->GetEffect();
    const auto vendorCall = [&](int32_t index, intptr_t value, float opt = 0.0f) {
        effect->dispatcher(effect, static_cast<int32_t>(EffectOpcode::VendorSpecific), index, value, nullptr, opt);
    };
    // kFixtureSendMidi with value 3 asks the fixture to send three note-ons; before the first
    // block the adapter has nowhere to post them, and nothing is posted.
    vendorCall(kFixtureSendMidi, 3);  // before any block: nowhere to go
    EXPECT_TRUE(instance->midiOutput.posted.empty());
    RenderBlock(*instance);
    vendorCall(kFixtureSendMidi, 3);
    vendorCall(kFixtureMidiInBlock, 0);
    RenderBlock(*instance);
    // Two batches of three: the one sent directly and the one sent from inside the block. That
    // gives timestamps 0, 1, 2, 0, 1, 2 and notes 60, 61, 62 repeated, as i % 3 checks.
    ASSERT_EQ(instance->midiOutput.posted.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const AAX_CMidiPacket& packet = instance->midiOutput.posted[i];
        EXPECT_EQ(packet.mTimestamp, i % 3);
        EXPECT_EQ(packet.mLength, 3u);
        EXPECT_EQ(packet.mData[0], 0x90);
        EXPECT_EQ(packet.mData[1], 60 + i % 3);
        EXPECT_EQ(packet.mData[3], 0x55);  // copied, but outside the packet's length
        EXPECT_FALSE(packet.mIsImmediate);
    }
}

// A zero version gives no text, and versions below 256 are written whole. From 256 upward the text
// is the quotient and remainder by 256, e.g. 2400 = 9 × 256 + 96 gives "V9.96". Larger versions
// show four bytes, so -1 shows 255 in each.
TEST_F(VstAdapter, VendorVersionTexts) {
    const struct {
        int32_t version;
        const char* text;
    } cases[] = {
        {0, ""}, {255, "V255"}, {256, "V1.0"}, {2400, "V9.96"}, {0x01020304, "V1.2.3.4"}, {-1, "V255.255.255.255"}};
    for (const auto& c : cases) EXPECT_EQ(VendorVersionText(c.version), c.text) << c.version;
}

TEST_F(VstAdapter, HostCallbackAnswers) {
    // Large enough for "Corvane AAX Wrapper" and its terminator, which both string opcodes copy
    // in.
    char text[64];
    const auto call = [&](AEffect* effect, HostOpcode opcode, int32_t index = 0, intptr_t value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
        return CFakeHostVST2::staticHostCallback(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
    };
    // Without an effect the callback still answers version, vendor, product and idle; GetTime
    // gives 0 because there is no adapter to give a time record.
    EXPECT_EQ(call(nullptr, HostOpcode::Version), 2400);
    EXPECT_EQ(call(nullptr, HostOpcode::GetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Corvane AAX Wrapper");
    EXPECT_EQ(call(nullptr, HostOpcode::GetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Corvane AAX Wrapper");
    EXPECT_EQ(call(nullptr, HostOpcode::Idle), 1);
    EXPECT_EQ(call(nullptr, HostOpcode::GetTime), 0);

    Install("fixture_corvane");
    std::unique_ptr<Instance> instance = NewInstance();
    auto* adapter = static_cast<CFakeHostVST2*>(Shim(*instance).GetFakeHost());
    AEffect* effect = adapter->GetEffect();
    // The sample rate stays 0 until the first block has set it, and 44100 afterwards.
    EXPECT_EQ(call(effect, HostOpcode::GetSampleRate), 0);
    // The time pointer handed out before any block is the same one after a block, so it belongs to
    // the adapter rather than to each block.
    const intptr_t time = call(effect, HostOpcode::GetTime);
    RenderBlock(*instance);
    EXPECT_EQ(call(effect, HostOpcode::GetSampleRate), 44100);
    EXPECT_EQ(call(effect, HostOpcode::GetTime), time);
    EXPECT_EQ(call(effect, HostOpcode::CanDo, 0, 0, const_cast<char*>("sendVstEvents")), 0);
    EXPECT_EQ(call(effect, HostOpcode::SizeWindow, 0, 300), 1);
    // Automate writes straight into the AAX parameter whose ID is the index as text, here "12",
    // and answers 0.
    EXPECT_EQ(call(effect, HostOpcode::Automate, 12, 0, nullptr, 0.5f), 0);
    double value = 0.0;
    instance->Parameters()->GetParameterNormalizedValue("12", &value);
    EXPECT_EQ(value, 0.5);
}

// A host change reaches the plug-in only when it differs from the plug-in's value; the echo of a
// value the plug-in reported itself does not go back.
TEST_F(VstAdapter, ParameterUpdatesAndEchoes) {
    Install("fixture_corvane");
    for (EchoMode echo : {EchoMode::Synchronous, EchoMode::Queued}) {
        SCOPED_TRACE(echo == EchoMode::Queued ? "queued" : "synchronous");
        std::unique_ptr<Instance> instance = NewInstance(echo);
        auto* adapter = static_cast<CFakeHostVST2*>(Shim(*instance).GetFakeHost());
        AEffect* effect = adapter->GetEffect();
        ClearRecord();
        // The set record shows 0.7 as the float 0.699999988, which is why the expected line below
        // has that text.
        instance->HostSetParameter("3", 0.75);  // the fixture holds 0.75 already (3 % 5 × 0.25)
        instance->HostSetParameter("2", 0.7);   // differs: forwarded
        // The bypass goes into the instance's bypass packet, not to the plug-in, so it adds no set
        // line.
        instance->HostSetParameter("MasterBypassID", 1.0);
        // kFixtureAutomate makes the fixture report parameter 4 at 0.3 through
        // audioMasterAutomate; its echo must not come back as a set.
        effect->dispatcher(effect, static_cast<int32_t>(EffectOpcode::VendorSpecific), kFixtureAutomate, 4, nullptr,
                           0.3f);
        // In queued mode the echoes are only delivered here; calling it in both modes lets the
        // same checks cover both.
        instance->PumpEchoes();
        const std::vector<std::string> record = Record();
        EXPECT_EQ(
            std::count_if(record.begin(), record.end(), [](const std::string& l) { return l.rfind("set ", 0) == 0; }),
            1);
        EXPECT_NE(FindLine(record, "set 2 0.699999988"), std::string::npos);
        double value = 0.0;
        instance->Parameters()->GetParameterNormalizedValue("4", &value);
        EXPECT_FLOAT_EQ(static_cast<float>(value), 0.3f);
        EXPECT_EQ(instance->bypassPacket, 1);
    }
    // Counted over both modes together: one log line per mode.
    EXPECT_EQ(Count(Log(), "Update parameter "), 2u);
}

// Values the plug-in changed itself (audioMasterUpdateDisplay after a restored chunk or a program)
// go into the AAX parameters without a request to the host and without going back to the plug-in;
// a player's edit (audioMasterAutomate) is one set request, without touch or release.
TEST_F(VstAdapter, OnlyThePlayersEditsBecomeHostRequests) {
    Install("fixture_corvane");
    for (EchoMode echo : {EchoMode::Synchronous, EchoMode::Queued}) {
        SCOPED_TRACE(echo == EchoMode::Queued ? "queued" : "synchronous");
        std::unique_ptr<Instance> instance = NewInstance(echo);
        AEffect* effect = static_cast<CFakeHostVST2*>(Shim(*instance).GetFakeHost())->GetEffect();
        const auto valueOf = [&](int32_t index) {
            double value = -1.0;
            instance->Parameters()->GetParameterNormalizedValue(std::to_string(index).c_str(), &value);
            return value;
        };
        // the plug-in's own change, unseen by the host: every value differs from the one it started with
        const auto changed = [](int32_t index) { return static_cast<float>(index + 1) / 32.0f; };
        // setParameter is called on the effect directly, so the host learns nothing of these
        // values until UpdateDisplay.
        for (int32_t n = 0; n < effect->numParams; ++n) effect->setParameter(effect, n, changed(n));
        ClearRecord();
        // UpdateDisplay answers 1 and copies every current plug-in value into the AAX parameters,
        // with no controller call and, after pumping, no set back to the plug-in.
        EXPECT_EQ(CFakeHostVST2::staticHostCallback(effect, static_cast<int32_t>(HostOpcode::UpdateDisplay), 0, 0,
                                                    nullptr, 0.0f),
                  1);
        EXPECT_EQ(instance->controllerCalls, std::vector<std::string>{});
        for (int32_t n = 0; n < effect->numParams; ++n) EXPECT_EQ(valueOf(n), static_cast<double>(changed(n))) << n;
        instance->PumpEchoes();
        EXPECT_EQ(FindLine(Record(), "set "), std::string::npos);

        effect->dispatcher(effect, static_cast<int32_t>(EffectOpcode::VendorSpecific), kFixtureAutomate, 4, nullptr,
                           0.3f);
        // The player's edit is exactly one controller call, a set for parameter 4; no touch or
        // release goes with it.
        ASSERT_EQ(instance->controllerCalls.size(), 1u);
        EXPECT_EQ(instance->controllerCalls[0].rfind("set 4 ", 0), 0u) << instance->controllerCalls[0];
        instance->PumpEchoes();
        EXPECT_EQ(valueOf(4), static_cast<double>(0.3f));
        EXPECT_EQ(FindLine(Record(), "set "), std::string::npos);
    }
}

TEST_F(VstAdapter, StateChunks) {
    Install("fixture_corvane");
    std::unique_ptr<Instance> instance = NewInstance();
    std::vector<Chunk> chunks;
    std::string error;
    // The plug-in's own chunk comes last under the ID OBV2. Its 158 bytes are the 100 bytes the
    // fixture hands over (all 'c') plus 58 more, so the 57-byte chunk further down is one byte
    // short of those 58.
    ASSERT_TRUE(SaveChunks(*instance->Parameters(), chunks, error)) << error;
    ASSERT_EQ(chunks.back().id, AAX_FourCC("OBV2"));
    EXPECT_EQ(chunks.back().data.size(), 158u);
    EXPECT_EQ(std::string(chunks.back().data.begin(), chunks.back().data.begin() + 100), std::string(100, 'c'));
    ClearRecord();
    ASSERT_TRUE(RestoreChunks(*instance->Parameters(), {chunks.back()}, {}, error)) << error;
    // The record shows the size the plug-in received and its first bytes in hex, 0x63 being 'c'.
    EXPECT_NE(FindLine(Record(), "chunk 100 63636363"), std::string::npos);
    // too short to carry the extra bytes: nothing reaches the plug-in, the restore still ends
    ClearRecord();
    ASSERT_TRUE(RestoreChunks(*instance->Parameters(), {{AAX_FourCC("OBV2"), std::vector<char>(57, 'x')}}, {}, error));
    EXPECT_EQ(FindLine(Record(), "chunk "), std::string::npos);
    // Even the refused short chunk leaves the shim out of its restoring state.
    EXPECT_FALSE(Shim(*instance).IsRestoring());
}

TEST_F(VstAdapter, AStateThatGrowsIsNeverCopiedPastTheArea) {
    // The growing fixture's state is larger when it is fetched than the size reported beforehand.
    Install("fixture_growing");
    std::unique_ptr<Instance> instance = NewInstance();
    uint32_t size = 0;
    ASSERT_EQ(instance->Parameters()->GetChunkSize(AAX_FourCC("OBV2"), &size), AAX_SUCCESS);
    EXPECT_EQ(size, 98u);
    // The buffer is sized from the reported 98 bytes, with fHeader.fSize saying the same; GetChunk
    // must fail and leave every byte after the header at zero.
    std::vector<char> record(sizeof(AAX_SPlugInChunkHeader) + size, 0);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*>(record.data());
    chunk->fHeader.fSize = static_cast<int32_t>(size);
    EXPECT_NE(instance->Parameters()->GetChunk(AAX_FourCC("OBV2"), chunk), AAX_SUCCESS);
    EXPECT_EQ(std::count(record.begin() + sizeof(AAX_SPlugInChunkHeader), record.end(), 0), static_cast<long>(size));
}

TEST_F(VstAdapter, LoaderPrefersVSTPluginMainAndReportsMissingFiles) {
    const struct {
        std::string path;
        const char* entry;  // recorded entry, or "" when no effect is made
        std::string logged;
    } cases[] = {
        {Fixture("fixture_corvane"), "entry VSTPluginMain", "| process         | notice | Loaded."},
        {Fixture("fixture_macho"), "entry main_macho", "| process         | notice | Loaded."},
        {folder / "absent.so", "",
         "| process         | notice | Library not found - Path = " + (folder / "absent.so") + "\n"},
        {"", "", "| process         | notice | Library not found - Path = \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ClearRecord();
        const size_t logStart = captured.Text().size();
        {
            CFakeHostVST2 adapter(nullptr, c.path);
            // An empty entry in a case means that no effect is expected; the getters then answer
            // -1, -1 and an empty vendor.
            EXPECT_EQ(adapter.GetEffect() != nullptr, *c.entry != '\0');
            EXPECT_EQ(adapter.GetParameterCount(), *c.entry != '\0' ? 16 : -1);
            EXPECT_EQ(adapter.GetUniqueID(), *c.entry != '\0' ? 1329747506 : -1);
            EXPECT_EQ(adapter.GetVendor(), *c.entry != '\0' ? "Corvane" : "");
        }
        if (*c.entry != '\0') {
            EXPECT_NE(FindLine(Record(), c.entry), std::string::npos);
        }
        const std::string log = Log().substr(logStart);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // A missing library logs both "Library not found" and the entry-point message with the
        // path, even when the path is empty.
        if (*c.entry == '\0') {
            EXPECT_NE(log.find("VST Plugin main entry not found (" + c.path + ")"), std::string::npos) << log;
        }
    }
}

// A failed check logs its condition as the source writes it (the text is part of the log format).
TEST_F(VstAdapter, ParameterInfoOutOfRangeLogsTheCheckAsWritten) {
    // Only fakehost errors are logged; deleting the logger makes it read this configuration again.
    Configure("fakehost error\n");
    CSingleton<CLog>::DeleteInstance();
    const size_t logStart = captured.Text().size();
    {
        CFakeHostVST2 adapter(nullptr, Fixture("fixture_corvane"));
        std::string name;
        float value = -1.0f;
        // With 16 parameters, 15 is the last valid index and 16 fails the range check, which
        // throws std::logic_error and logs the condition's text.
        EXPECT_TRUE(adapter.GetParameterInfo(15, name, value));
        EXPECT_THROW(adapter.GetParameterInfo(16, name, value), std::logic_error);
    }
    const std::string log = Log().substr(logStart);
    EXPECT_NE(log.find("assert fail  => 0<=inID && inID<GetParameterCount()\n"), std::string::npos) << log;
}

TEST_F(VstAdapter, ASecondLoadUnloadsTheFirst) {
    ClearRecord();
    CFakeHostVST2 adapter(nullptr, Fixture("fixture_corvane"));
    ASSERT_NE(adapter.GetEffect(), nullptr);
    // fixture_upper reports CORVANE, so its load line can be told apart from the first library's
    // unload.
    EXPECT_NE(adapter.LoadPlugin(Fixture("fixture_upper")), nullptr);
    const std::vector<std::string> record = Record();
    const size_t close = FindLine(record, "dispatch 1 ");
    const size_t unload = FindLine(record, "unload Corvane");
    const size_t load = FindLine(record, "load CORVANE");
    ASSERT_NE(close, std::string::npos);
    ASSERT_NE(unload, std::string::npos);
    ASSERT_NE(load, std::string::npos);
    // The first effect is closed before its library is unloaded, and the second library is loaded
    // only after that unload.
    EXPECT_LT(close, unload);
    EXPECT_LT(unload, load);
}

TEST_F(VstAdapter, CheckSequenceOnlyWithBundleAtDebug) {
    const struct {
        const char* configuration;
        bool runs;
    } cases[] = {
        {"bundle debug\ninit debug\n", true},
        {"bundle info\ninit debug\n", false},
    };
    Install("fixture_corvane");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        Configure(c.configuration);
        CSingleton<CLog>::DeleteInstance();
        ClearRecord();
        const size_t logStart = captured.Text().size();
        // The returned instance is dropped at once; the record read afterwards covers its whole
        // life.
        NewInstance();
        const std::vector<std::string> record = Record();
        // five test blocks of 512 frames, with no input array for an effect without inputs
        EXPECT_EQ(std::count(record.begin(), record.end(), std::string()), 0);
        EXPECT_EQ(std::count_if(record.begin(), record.end(),
                                [](const std::string& l) { return l.rfind("process 512 inputs=null", 0) == 0; }),
                  c.runs ? 5 : 0);
        const std::string log = Log().substr(logStart);
        EXPECT_EQ(log.find("*** This is a 64 Bit Build! ***") != std::string::npos, c.runs);
        EXPECT_EQ(log.find("VstIntPtr = 8 Bytes, VstInt32 = 4 Bytes, Pointer = 8 Bytes, AEffect = 192 Bytes") !=
                      std::string::npos,
                  c.runs);
        EXPECT_EQ(log.find("HOST> Done...") != std::string::npos, c.runs);
        EXPECT_EQ(log.find("Platform verification failed!"), std::string::npos);
        if (c.runs) {
            // 0.75 is parameter 3's starting value, 3 % 5 × 0.25.
            EXPECT_NE(log.find("Param 3: P3[,] normalized = 0.75"), std::string::npos) << log;
            EXPECT_NE(log.find("Can do receiveVstEvents"), std::string::npos);
            EXPECT_NE(log.find("don't know"), std::string::npos);
        }
    }
}

// The hosted editor through the GUI object, on a recording view container (no display needed: the
// fixture opens no window for parent 0x1234 without one).
TEST_F(VstAdapter, EditorOpensSizesOnceAndClosesOnce) {
    // Without DISPLAY the fixture opens no window for these parent values, so the editor is
    // exercised with no X server.
    unsetenv("DISPLAY");
    Configure("fakehost info\n");
    CSingleton<CLog>::DeleteInstance();
    Install("fixture_corvane");
    std::unique_ptr<Instance> instance = NewInstance();
    auto* adapter = static_cast<CFakeHostVST2*>(Shim(*instance).GetFakeHost());
    AEffect* effect = adapter->GetEffect();
    const auto askSize = [&](intptr_t width, float height) {
        effect->dispatcher(effect, static_cast<int32_t>(EffectOpcode::VendorSpecific), kFixtureAskSize, width, nullptr,
                           height);
    };
    std::unique_ptr<AAX_IEffectGUI> gui(CWrapperGUI::Create());
    ASSERT_EQ(gui->Initialize(instance->Parameters()), AAX_SUCCESS);
    const auto dispatched = [&](const std::vector<std::string>& record, const std::string& opcode) {
        return std::count_if(record.begin(), record.end(),
                             [&](const std::string& line) { return line.rfind("dispatch " + opcode + " ", 0) == 0; });
    };
    const auto sizes = [](const RecordingViewContainer& container) {
        std::vector<std::pair<float, float>> list;
        for (const AAX_Point& point : container.sizes) list.emplace_back(point.horz, point.vert);
        return list;
    };

    RecordingViewContainer first(0x1234);
    ClearRecord();
    // Attaching a container gets the rectangle (13), then opcode 51, then opens the editor (14); a
    // fourth record line follows that is not checked.
    gui->SetViewContainer(&first);
    std::vector<std::string> record = Record();
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[0], "dispatch 13 0 0 0");
    EXPECT_EQ(record[1], "dispatch 51 0 0 0");
    EXPECT_EQ(record[2], "dispatch 14 0 0 0");
    AAX_Point size;
    size.horz = 11;
    size.vert = 7;
    // The prefill 11 × 7 is overwritten with the fixture's rectangle, 320 × 200.
    gui->GetViewSize(&size);
    EXPECT_EQ(size.horz, 320.0f);
    EXPECT_EQ(size.vert, 200.0f);
    // Two wakeups size the container only once, with 320 × 200.
    gui->TimerWakeup();
    gui->TimerWakeup();
    askSize(800, 600.0f);
    // Both requests are answered 1, so "size answer 1" appears twice, but only the nonzero width
    // becomes a size.
    askSize(0, 300.0f);
    EXPECT_EQ(sizes(first), (std::vector<std::pair<float, float>>{{320.0f, 200.0f}, {800.0f, 600.0f}}));
    EXPECT_EQ(Count(readBytes(folder / "record.txt"), "size answer 1\n"), 2u);
    ClearRecord();
    // Detaching closes the editor with exactly one dispatch 15.
    gui->SetViewContainer(nullptr);
    EXPECT_EQ(dispatched(Record(), "15"), 1);
    // This answer is the single "size answer 1" counted at the end, since the record was cleared
    // just before the detach.
    askSize(640, 480.0f);  // no editor open: answered, nothing sized

    RecordingViewContainer second(0x5678);
    gui->SetViewContainer(&second);
    gui->TimerWakeup();
    gui->TimerWakeup();
    // The new container is sized once on its own, and the old one keeps its two sizes.
    EXPECT_EQ(sizes(second), (std::vector<std::pair<float, float>>{{320.0f, 200.0f}}));
    EXPECT_EQ(sizes(first).size(), 2u);
    gui->SetViewContainer(nullptr);
    gui->Uninitialize();
    gui.reset();
    EXPECT_EQ(Count(readBytes(folder / "record.txt"), "size answer 1\n"), 1u);
    const std::string log = Log();
    EXPECT_NE(
        log.find("VST2 - staticHostCallback - audioMasterSizeWindow \n[LOG] ## index = 0\n[LOG] ## value = 300\n"),
        std::string::npos);
}

TEST_F(VstAdapter, EditorWithoutRectangle) {
    unsetenv("DISPLAY");
    const struct {
        const char* configuration;
        bool throws;
    } cases[] = {
        {"fakehost notice\ngui assert\n", false},
        {"fakehost notice\n", false},
        {"fakehost notice\ngui error\n", true},
    };
    // The fixture_no_rectangle editor gives no rectangle. With gui at assert level or unset, the
    // check does not throw; at error level, GetViewSize and TimerWakeup each throw
    // std::logic_error.
    Install("fixture_no_rectangle");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        Configure(c.configuration);
        CSingleton<CLog>::DeleteInstance();
        const size_t logStart = captured.Text().size();
        std::unique_ptr<Instance> instance = NewInstance();
        std::unique_ptr<AAX_IEffectGUI> gui(CWrapperGUI::Create());
        gui->Initialize(instance->Parameters());
        RecordingViewContainer container(0x1234);
        gui->SetViewContainer(&container);
        AAX_Point size;
        size.horz = 11;
        size.vert = 7;
        if (c.throws) {
            EXPECT_THROW(gui->GetViewSize(&size), std::logic_error);
            EXPECT_THROW(gui->TimerWakeup(), std::logic_error);
        } else {
            gui->GetViewSize(&size);
            gui->TimerWakeup();
        }
        // In every case the prefilled 11 × 7 is left untouched and the container is never sized.
        EXPECT_EQ(size.horz, 11.0f);
        EXPECT_EQ(size.vert, 7.0f);
        EXPECT_TRUE(container.sizes.empty());
        // A line logged after the failure, whose writing is what starts the log writer again in
        // the check below.
        LogError("fakehost", "next line");
        gui->SetViewContainer(nullptr);
        gui.reset();
        instance.reset();
        const std::string log = Log().substr(logStart);
        EXPECT_EQ(log.find("assert fail  => eRect != 0\n") != std::string::npos, c.throws) << log;
        // the writer was stopped by the failed check and started again by the next line
        const size_t stopped = log.find("LOG - STOP THREAD asked");
        ASSERT_NE(stopped, std::string::npos);
        EXPECT_NE(log.find("LOG - START THREAD", stopped), std::string::npos);
        EXPECT_NE(log.find("next line"), std::string::npos);
    }
}

}  // namespace
}  // namespace obel::shimtest
