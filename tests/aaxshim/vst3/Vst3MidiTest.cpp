// AAX MIDI packets into VST3 events and parameter points, seen by our fixture's processor and
// controller, and the log lines the conversion writes.
#include "tests/aaxshim/vst3/Vst3TestSupport.h"

#include <memory>

using namespace obel::vst3test;
using Corvane::Vst3::CVST3Loader;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The reciprocal is taken in single precision and then widened, so products with it differ from an
// exact division: 127 * kInverse127 is 0.9999999962747097, not 1. Expected controller and
// aftertouch values are built from it so that the exact EXPECT_EQ comparisons below hold.
constexpr double kInverse127 = static_cast<double>(1.0f / 127.0f);

// One three-byte MIDI message. The timestamp comes back as the event or point offset (17 gives
// offset=17), and immediate shows as flags=1 on the resulting note event.
struct Packet {
    uint32_t timestamp;
    unsigned char status, data1, data2;
    bool immediate;
};

// What one case must leave in the fixture's journal and in the captured log after one 256-frame
// block.
struct Expected {
    std::vector<std::string> events;  // "  event ..." lines the processor saw
    std::vector<Change> points;       // changes the processor saw
    // Only id and value are compared for these; the table gives offset 0 for every one of them.
    std::vector<Change> controllerSets;
    const char* logLine;  // a line the log must hold; "" for no conversion line at all, null to skip
};

// name labels the failure trace, and fixture names the module that is loaded for the case.
struct MidiCase {
    const char* name;
    const char* fixture;
    std::vector<Packet> packets;
    Expected expected;
};

// Converts the packets of one block, runs it, and compares what the plug-in saw.
void RunCase(const MidiCase& c) {
    // Every case runs in one test body, so the trace is what tells which row of the table failed.
    SCOPED_TRACE(c.name);
    // The log is captured with the midi category at debug level, so the conversion lines checked
    // at the end are written.
    LogCapture log("midi debug\n");
    FixtureModule module(c.fixture);
    ASSERT_TRUE(module.Loaded());
    // The loader is owned here and released at the end of the case, before the module object goes
    // out of scope.
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    loader->setupProcessing();
    TestMidiNode node;
    for (const Packet& packet : c.packets)
        node.Add(packet.timestamp, packet.status, packet.data1, packet.data2, packet.immediate);
    // The journal is emptied after loading and set-up, so only what conversion and the one Process
    // call cause is compared.
    module.ClearJournal();
    TestMidiHandler handler(loader.get());
    // The conversion fills the loader's own input event list and parameter changes, and Process
    // below hands them to the processor.
    handler.PushInputMidiEvents(&node, loader->GetInputEventList(), loader->GetInputParameterChanges());
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    // No audio inputs and two 256-sample outputs, which matches the 256 frames processed; every
    // timestamp in the table falls below that.
    loader->AssignAudioBuffers(nullptr, 0, outputs, 2);
    loader->Process(256);
    const std::string journal = module.Journal();

    // rfind with position 0 is a starts-with test. Event lines are kept in journal order, so the
    // expected events must be listed in the order the processor received them.
    std::vector<std::string> events;
    for (const std::string& line : Lines(journal))
        if (line.rfind("  event", 0) == 0) events.push_back(line);
    EXPECT_EQ(events, c.expected.events) << journal;

    // Values are compared with exact equality, so expected numbers must come from the same
    // arithmetic, for example 64 * kInverse127 rather than 64.0 / 127.
    const auto points = Changes(journal);
    // The sizes are asserted first so that the indexing below stays in range.
    ASSERT_EQ(points.size(), c.expected.points.size()) << journal;
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].id, c.expected.points[i].id) << i;
        EXPECT_EQ(points[i].offset, c.expected.points[i].offset) << i;
        EXPECT_EQ(points[i].value, c.expected.points[i].value) << i;
    }
    const auto sets = ControllerSets(journal);
    ASSERT_EQ(sets.size(), c.expected.controllerSets.size()) << journal;
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].id, c.expected.controllerSets[i].id) << i;
        EXPECT_EQ(sets[i].value, c.expected.controllerSets[i].value) << i;
    }
    const std::string text = log.Text();
    // There are three modes. A non-empty logLine must appear somewhere; an empty one means no
    // PushInputMidiEvents line may be logged at all; null skips the log check.
    if (c.expected.logLine != nullptr && *c.expected.logLine != 0) {
        EXPECT_NE(text.find(c.expected.logLine), std::string::npos) << text;
    } else if (c.expected.logLine != nullptr) {
        EXPECT_EQ(text.find("CHandleMidi::PushInputMidiEvents"), std::string::npos) << text;
    }
}

}  // namespace

TEST(Vst3Midi, PacketsBecomeEventsAndParameterChanges) {
    // Worked values. Note-off velocity 64 becomes 0.5039370059967041, the single-precision 64/127.
    // Pitch bend 7F 7F is (0x7F << 7) | 0x7F = 16383, giving 1.0; 00 40 is 0x40 << 7 = 8192,
    // giving 8192/16383. Program 5 on a list of 10 steps gives 0.5, while on the 3-step list it
    // yields no point, only the log line. Points keep the packet's timestamp as offset, while the
    // matching controller sets carry offset 0.
    const MidiCase cases[] = {
        {"note on, channel 3, 60, 127, immediate",
         "vst3fix_main",
         {{17, 0x93, 60, 127, true}},
         {{"  event noteOn bus=0 ch=3 pitch=60 velocity=1 length=0 id=-1 tuning=0 flags=1 offset=17"},
          {},
          {},
          "| debug  | CHandleMidi::PushInputMidiEvents kNoteOn - pitch:60"}},
        {"note on velocity 0 stays a note-on; note off; not immediate",
         "vst3fix_main",
         {{3, 0x90, 64, 0, false}, {9, 0x80, 64, 64, false}},
         {{"  event noteOn bus=0 ch=0 pitch=64 velocity=0 length=0 id=-1 tuning=0 flags=0 offset=3",
           "  event noteOff bus=0 ch=0 pitch=64 velocity=0.5039370059967041 id=-1 flags=0 offset=9"},
          {},
          {},
          "CHandleMidi::PushInputMidiEvents kNoteOff - pitch:64"}},
        {"poly pressure",
         "vst3fix_main",
         {{4, 0xA2, 61, 127, false}},
         {{"  event polyPressure ch=2 pitch=61 pressure=1 flags=0 offset=4"},
          {},
          {},
          "CHandleMidi::PushInputMidiEvents kPolyPressure"}},
        {"controller 127 on a mapped controller",
         "vst3fix_main",
         {{0, 0xB0, 1, 127, false}},
         {{},
          {{42, 0, 0.9999999962747097}},
          {{42, 0, 0.9999999962747097}},
          "CHandleMidi::PushInputMidiEvents kController AddPoint index 0 - value 1 timestamp 0"}},
        {"controller 1 value 64 on channel 0",
         "vst3fix_main",
         {{5, 0xB0, 1, 64, false}},
         {{},
          {{42, 5, 64 * kInverse127}},
          {{42, 0, 64 * kInverse127}},
          "CHandleMidi::PushInputMidiEvents kController AddPoint index 0 - value 0.503937 timestamp 5"}},
        {"no controller table: the plug-in has no MIDI mapping",
         "vst3fix_combined",
         {{0, 0xB0, 7, 100, false}},
         {{}, {}, {}, "| error  | CHandleMidi::PushInputMidiEvents Input Controller Event - channel empty"}},
        {"an unmapped controller",
         "vst3fix_main",
         {{0, 0xB0, 7, 100, false}},
         {{}, {}, {}, "| warning | CHandleMidi::PushInputMidiEvents Param not define"}},
        {"an unmapped channel of a mapped plug-in",
         "vst3fix_main",
         {{0, 0xB5, 1, 100, false}},
         {{}, {}, {}, "| warning | CHandleMidi::PushInputMidiEvents Param not define"}},
        {"pitch bend 7F 7F",
         "vst3fix_main",
         {{8, 0xE0, 0x7F, 0x7F, false}},
         {{}, {{44, 8, 1.0}}, {{44, 0, 1.0}}, "CHandleMidi::PushInputMidiEvents kPitchBendStatus"}},
        {"pitch bend 00 40",
         "vst3fix_main",
         {{8, 0xE0, 0x00, 0x40, false}},
         {{}, {{44, 8, 8192.0 / 16383.0}}, {{44, 0, 8192.0 / 16383.0}}, nullptr}},
        {"channel aftertouch",
         "vst3fix_main",
         {{2, 0xD0, 64, 0, false}},
         {{},
          {{43, 2, 64 * kInverse127}},
          {{43, 0, 64 * kInverse127}},
          "CHandleMidi::PushInputMidiEvents kAfterTouchStatus"}},
        {"program change 5 with 10 steps",
         "vst3fix_main",
         {{6, 0xC0, 5, 0, false}},
         {{}, {{4, 6, 0.5}}, {{4, 0, 0.5}}, "CHandleMidi::PushInputMidiEvents kProgramChangeStatus"}},
        {"program change 5 with 3 steps",
         "vst3fix_combined",
         {{6, 0xC0, 5, 0, false}},
         {{}, {}, {}, "CHandleMidi::PushInputMidiEvents kProgramChangeStatus"}},
        {"program change on a channel without program list",
         "vst3fix_main",
         {{6, 0xC1, 5, 0, false}},
         {{}, {}, {}, "CHandleMidi::PushInputMidiEvents kProgramChangeStatus"}},
        {"system message", "vst3fix_main", {{0, 0xF0, 0x7E, 0x7F, false}}, {{}, {}, {}, ""}},
        {"data bytes above 127 are not MIDI",
         "vst3fix_main",
         {{0, 0xB0, 0x81, 10, false}, {0, 0x90, 60, 0x90, false}},
         {{}, {}, {}, ""}},
        {"notes to a plug-in without event input",
         "vst3fix_order",
         {{0, 0x90, 60, 100, false}, {1, 0x80, 60, 0, false}},
         {{}, {}, {}, "CHandleMidi::PushInputMidiEvents kNoteOn - pitch:60"}},
        {"packets in buffer order, two controllers on one id keep both points",
         "vst3fix_main",
         {{10, 0xB0, 1, 0, false}, {20, 0xB0, 1, 127, false}, {15, 0x90, 48, 127, false}},
         {{"  event noteOn bus=0 ch=0 pitch=48 velocity=1 length=0 id=-1 tuning=0 flags=0 offset=15"},
          {{42, 10, 0.0}, {42, 20, 0.9999999962747097}},
          {{42, 0, 0.0}, {42, 0, 0.9999999962747097}},
          nullptr}},
    };
    // Cases run one after another, each with its own module, loader and log capture, so nothing
    // carries over between rows.
    for (const MidiCase& c : cases) RunCase(c);
}

TEST(Vst3Midi, VelocityScalesInSinglePrecisionAndControllersInDouble) {
    // The two scalings of data 127 differ: exactly 1 for velocities, just below 1 for controllers.
    EXPECT_EQ(127.0f * (1.0f / 127.0f), 1.0f);
    // The widened float reciprocal lies slightly below 1/127, so data 127 gives just under 1. This
    // is the value expected for controller 127 in the table above.
    EXPECT_EQ(127.0 * kInverse127, 0.9999999962747097);
}

TEST(Vst3Midi, NothingHappensWithoutNodeOrPackets) {
    FixtureModule module("vst3fix_main");
    std::unique_ptr<CVST3Loader> loader(module.NewLoader(nullptr));
    TestMidiHandler handler(loader.get());
    // A null node must be accepted and must add nothing.
    handler.PushInputMidiEvents(nullptr, loader->GetInputEventList(), loader->GetInputParameterChanges());
    TestMidiNode empty;
    handler.PushInputMidiEvents(&empty, loader->GetInputEventList(), loader->GetInputParameterChanges());
    EXPECT_EQ(loader->GetInputEventList()->getEventCount(), 0);
    EXPECT_EQ(loader->GetInputParameterChanges()->getParameterCount(), 0);
    // A handler built without a loader must leave the lists untouched even when its node holds a
    // packet.
    TestMidiHandler unstarted(nullptr);
    TestMidiNode node;
    node.Add(0, 0x90, 60, 100);
    unstarted.PushInputMidiEvents(&node, loader->GetInputEventList(), loader->GetInputParameterChanges());
    // Only the event count is checked after the handler without a loader.
    EXPECT_EQ(loader->GetInputEventList()->getEventCount(), 0);
}
