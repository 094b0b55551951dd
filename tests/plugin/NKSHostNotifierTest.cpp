// NKS notifier: queued key lights, coalesced key colours, the host's capability gate and the
// answers to the host's NKS calls.
#include "plugin/NKSHostNotifier.h"

#include "engine/EngineNotifier.h"
#include "platform/vst2/EffectBase.h"
#include "tests/support/engine/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace obel;

namespace {

// One vendor-specific call as the host received it: the id from the low 16 bits of index, and
// value bytes read from ptr.
struct SentMessage {
    int32_t id;
    std::vector<uint8_t> payload;
    bool operator==(const SentMessage& other) const { return id == other.id && payload == other.payload; }
};

// What the host saw and how it answers. The callback is a plain function, so it reaches the
// recorder through one pointer; only the test thread sends, so nothing here needs a lock.
struct HostRecord {
    // What the host returns to the capability question and to each message.
    intptr_t capabilityAnswer = 1;
    intptr_t messageAnswer = 1;
    vst2::AEffect* expectedEffect = nullptr;
    // Counts only questions for the exact capability string that recordingHost compares against.
    int capabilityQuestions = 0;
    std::vector<SentMessage> messages;
    int malformedCalls = 0;  // wrong family, float argument or effect record
};

// Set by the fixture's constructor and cleared by its destructor. recordingHost dereferences it
// without a check, so it must be set whenever the host can be called.
HostRecord* currentHost = nullptr;

intptr_t recordingHost(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    HostRecord& host = *currentHost;
    // A CanDo for any other string answers 0 and is not counted.
    if (opcode == static_cast<int32_t>(vst2::HostOpcode::CanDo)) {
        if (ptr == nullptr || std::strcmp(static_cast<const char*>(ptr), "NIMKPIVendorSpecificCallbacks") != 0)
            return 0;
        ++host.capabilityQuestions;
        return host.capabilityAnswer;
    }
    if (opcode == static_cast<int32_t>(vst2::HostOpcode::VendorSpecific)) {
        // A call counts as malformed when its upper 16 bits are not the expected family, opt is
        // not zero, it names another effect, it has no bytes, or its length is outside 0 to 4. It
        // is still recorded, so tests check malformedCalls on their own.
        if ((static_cast<uint32_t>(index) & 0xFFFF0000u) != 0x4B490000u || opt != 0.0f ||
            effect != host.expectedEffect || ptr == nullptr || value < 0 || value > 4)
            ++host.malformedCalls;
        const auto* bytes = static_cast<const uint8_t*>(ptr);
        SentMessage message{index & 0xFFFF, {}};
        // A null pointer gives an empty payload instead of a read through null.
        if (bytes != nullptr) message.payload.assign(bytes, bytes + value);
        host.messages.push_back(message);
        return host.messageAnswer;
    }
    return 0;
}

class StubPlugin : public vst2::EffectBase {
public:
    explicit StubPlugin(vst2::HostCallback host) : EffectBase(host, 1, 0) {}
    void processReplacing(float**, float**, int32_t) override {}
};

// The message a key light should arrive as: id 19, with the key and the pressed flag as two bytes.
SentMessage keyState(int key, int pressed) { return {19, {static_cast<uint8_t>(key), static_cast<uint8_t>(pressed)}}; }

class NKSNotifier : public testing::Test {
protected:
    NKSNotifier() {
        // host is declared before plugin and notifier, so it already exists when they are built
        // with recordingHost.
        currentHost = &host;
        host.expectedEffect = plugin.getAeffect();
    }
    ~NKSNotifier() override { currentHost = nullptr; }

    void resetHost(intptr_t capabilityAnswer, intptr_t messageAnswer) {
        // Replaces the whole record, clearing messages and counters, then sets the answers and the
        // effect again.
        host = HostRecord{};
        host.capabilityAnswer = capabilityAnswer;
        host.messageAnswer = messageAnswer;
        host.expectedEffect = plugin.getAeffect();
    }

    // The colour each key showed last at the host; -1 for keys that never got one.
    std::array<int, 128> hostColours() const {
        std::array<int, 128> colours;
        colours.fill(-1);
        // Colour messages are id 20 carrying key and colour. Later messages overwrite earlier
        // ones, as the host's display would, and keys of 128 or more are skipped.
        for (const SentMessage& message : host.messages)
            if (message.id == 20 && message.payload.size() == 2 && message.payload[0] < 128)
                colours[message.payload[0]] = message.payload[1];
        return colours;
    }

    HostRecord host;
    StubPlugin plugin{&recordingHost};
    NKSHostNotifierAsync notifier{plugin, &recordingHost};
};

}  // namespace

TEST_F(NKSNotifier, KeyLightsAndArpeggiatorStateArriveInOrderAtTheSend) {
    EngineNotifier& engineSide = notifier;
    // Key lights go through the EngineNotifier interface, as the engine sends them, and the
    // arpeggiator state goes through the notifier itself. The expected list shows their
    // interleaving kept.
    engineSide.notifyKeyState(60, true);
    engineSide.notifyKeyState(64, true);
    notifier.notifyArpeggiatorState(true);
    engineSide.notifyKeyState(60, false);
    notifier.notifyArpeggiatorState(false);
    engineSide.notifyKeyState(64, false);
    EXPECT_EQ(host.capabilityQuestions, 0);  // queuing never calls the host
    EXPECT_TRUE(host.messages.empty());

    // Only sendPending calls the host, once per queued message.
    notifier.sendPending();
    const std::vector<SentMessage> expected = {keyState(60, 1), keyState(64, 1), {22, {1}},
                                               keyState(60, 0), {22, {0}},       keyState(64, 0)};
    EXPECT_EQ(host.messages, expected);
    EXPECT_EQ(host.capabilityQuestions, 6);  // asked again before every message
    EXPECT_EQ(host.malformedCalls, 0);

    notifier.sendPending();  // nothing twice
    EXPECT_EQ(host.messages.size(), expected.size());
}

TEST_F(NKSNotifier, FullQueueDropsTheNewestKeyLights) {
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        const uint8_t payload[2] = {static_cast<uint8_t>(i % 128), static_cast<uint8_t>(i / 128)};
        accepted += notifier.notify(19, payload, 2) ? 1 : 0;
    }
    // Notifications 256 to 299 are refused, and the first 256 arrive intact; for example, i = 200
    // arrives as key 72, pressed 1.
    EXPECT_EQ(accepted, 256);
    notifier.sendPending();
    ASSERT_EQ(host.messages.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(host.messages[i], keyState(i % 128, i / 128)) << i;

    // room again after the send
    notifier.notifyKeyState(1, true);
    // Once the send has emptied the queue, a new light is accepted and sent.
    notifier.sendPending();
    EXPECT_EQ(host.messages.back(), keyState(1, 1));
}

TEST_F(NKSNotifier, ProgramLoadColoursEndWithTheFinalMapAtTheHost) {
    // A program load re-applies every zone command: 20 maps of 128 keys before the next send.
    auto colourOf = [](int round, int key) { return (round * 7 + key) % 18; };
    // 2,560 colour notifications collapse into one message per key carrying the last colour; for
    // example, key 0 ends at (19 × 7 + 0) % 18 = 133 % 18 = 7.
    for (int round = 0; round < 20; ++round)
        for (int key = 0; key < 128; ++key) notifier.notifyKeyColour(key, colourOf(round, key));
    notifier.sendPending();
    ASSERT_EQ(host.messages.size(), 128u);  // one message per key, in key order
    for (int key = 0; key < 128; ++key) EXPECT_EQ(host.messages[key].payload[0], key);
    const std::array<int, 128> colours = hostColours();
    for (int key = 0; key < 128; ++key) EXPECT_EQ(colours[key], colourOf(19, key)) << key;

    // Only keys changed since the last send are sent again.
    notifier.notifyKeyColour(5, 16);
    // Two changes to one key between sends produce one message with the later colour, so the count
    // goes from 128 to 129.
    notifier.notifyKeyColour(5, 17);
    notifier.sendPending();
    ASSERT_EQ(host.messages.size(), 129u);
    EXPECT_EQ(host.messages.back(), (SentMessage{20, {5, 17}}));
}

TEST_F(NKSNotifier, EngineZoneCommandsReachTheHostAsTheirFinalMap) {
    std::unique_ptr<SynthEngine> engine = test::makeEngine();
    // The engine reports its key colours through the notifier given here.
    engine->setNotifier(&notifier);
    EngineCommand cmd{};
    auto setZone = [&](int zone, int low, int high) {
        cmd.zone = zone;
        cmd.zoneChannel = kOmniChannel;
        cmd.lowKey = low;
        cmd.highKey = high;
        cmd.assignMode = 1;
        engine->message(cmd, ENG_ZONE);
    };
    for (int load = 0; load < 5; ++load) {  // 5 loads of 4 zone commands: 2,560 colour messages
        setZone(0, 36, 59);
        setZone(1, 48, 72);  // partial overlap on the way: every key 16
        setZone(2, -1, -1);
        setZone(3, -1, -1);
    }
    // The last command narrows zone 1 to 60–72. The final map expected below is 60–72 colour 2,
    // 36–59 colour 0 and every other key 17, however the loads before it coloured them.
    setZone(1, 60, 72);
    notifier.sendPending();
    const std::array<int, 128> colours = hostColours();
    for (int key = 0; key < 128; ++key) {
        const int expected = key >= 60 && key <= 72 ? 2 : key >= 36 && key <= 59 ? 0 : 17;
        EXPECT_EQ(colours[key], expected) << key;
    }
}

TEST_F(NKSNotifier, TwoProducerThreadsWhileTheSenderSends) {
    // Two producers (audio thread and UI thread) and the sender running at once; lights stay
    // within one queue's worth, so none may be dropped.
    auto produce = [this](int firstKey, int lastColour) {
        // Each producer sends 120 lights on its own 64 keys and 200 colour rounds, the last round
        // using its final colour. 2 × 120 = 240 lights fit within the 256 the queue accepted
        // above.
        for (int i = 0; i < 120; ++i) notifier.notifyKeyState(firstKey + i % 64, i % 2 == 0);
        for (int round = 0; round < 200; ++round)
            for (int key = firstKey; key < firstKey + 64; ++key)
                notifier.notifyKeyColour(key, round == 199 ? lastColour : round % 16);
    };
    std::thread audio(produce, 0, 4);
    std::thread ui(produce, 64, 6);
    // The main thread sends while both threads produce; the final send after the joins delivers
    // whatever is left.
    for (int send = 0; send < 50; ++send) notifier.sendPending();
    audio.join();
    ui.join();
    notifier.sendPending();

    std::vector<SentMessage> lightsOf[2];
    for (const SentMessage& message : host.messages)
        if (message.id == 19) lightsOf[message.payload[0] / 64].push_back(message);
    for (int producer = 0; producer < 2; ++producer) {
        ASSERT_EQ(lightsOf[producer].size(), 120u) << producer;
        for (int i = 0; i < 120; ++i)  // each producer's own order is kept
            EXPECT_EQ(lightsOf[producer][i], keyState(producer * 64 + i % 64, i % 2 == 0 ? 1 : 0));
    }
    const std::array<int, 128> colours = hostColours();
    for (int key = 0; key < 128; ++key) EXPECT_EQ(colours[key], key < 64 ? 4 : 6) << key;
    EXPECT_EQ(host.malformedCalls, 0);
}

TEST_F(NKSNotifier, HostWithoutTheCapabilityReceivesNothingAndTheQueueEmpties) {
    host.capabilityAnswer = 0;
    notifier.notifyKeyState(60, true);
    notifier.notifyKeyColour(60, 2);
    notifier.notifyArpeggiatorState(true);
    notifier.sendPending();
    EXPECT_TRUE(host.messages.empty());
    // The capability is asked once per message, three times here, and each refused message is
    // discarded rather than kept.
    EXPECT_EQ(host.capabilityQuestions, 3);

    host.capabilityAnswer = 1;  // what was refused is not retried
    notifier.sendPending();
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(NKSNotifier, SynchronousSendAnswersWhatTheHostSays) {
    NKSHostNotifier direct(plugin, &recordingHost);
    const uint8_t payload[4] = {60, 1, 0, 0};
    struct Case {
        intptr_t capability, answer;
        bool sent, accepted;
    };
    for (const Case& c : {Case{1, 1, true, true}, Case{1, 0, true, false}, Case{1, 2, true, false},
                          Case{-1, 1, true, true}, Case{0, 1, false, false}}) {
        resetHost(c.capability, c.answer);
        EXPECT_EQ(direct.notify(19, payload, 2), c.accepted) << c.capability << " " << c.answer;
        EXPECT_EQ(host.messages.size(), c.sent ? 1u : 0u);
    }

    // Payloads the host could not read safely are refused before any host call, queued or not.
    resetHost(1, 1);
    // Both the direct and the queued sender get the same bad input: a null pointer, 5 bytes (over
    // the 4 the host check allows), a negative length, and keys of -1 and 256, which do not fit a
    // byte.
    for (NKSHostNotifier* sender : {static_cast<NKSHostNotifier*>(&direct), static_cast<NKSHostNotifier*>(&notifier)}) {
        EXPECT_FALSE(sender->notify(19, nullptr, 2));
        EXPECT_FALSE(sender->notify(19, payload, 5));
        EXPECT_FALSE(sender->notify(19, payload, -1));
        sender->notifyKeyState(-1, true);  // no payload byte for it: not "all keys"
        sender->notifyKeyColour(256, 2);
    }
    notifier.sendPending();
    // Nothing was queued, so the send asks no capability question.
    EXPECT_EQ(host.capabilityQuestions, 0);
    EXPECT_TRUE(host.messages.empty());

    // A notifier without a host callback still accepts into its queue; the send then discards the
    // message.
    NKSHostNotifierAsync withoutHost(plugin, nullptr);
    EXPECT_TRUE(withoutHost.notify(22, payload, 1));  // queued, then dropped at the send
    withoutHost.sendPending();
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(NKSNotifier, PropertyQueriesWriteTheirAnswers) {
    struct Case {
        uint32_t family, property;
        intptr_t answer;
        std::vector<uint8_t> written;  // the buffer's first bytes afterwards; the rest stays 0xAA
    };
    const std::vector<uint8_t> none;
    const Case cases[] = {
        {0x4E490000, 12, 1, {3, 0, 0, 0}},
        {0x4E490000, 13, 1, {0, 0, 0, 0}},
        {0x4E490000, 28, 1, {1}},
        {0x4E490000, 29, 1, {1}},
        {0x4E490000, 32, 1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {0x4E490000, 14, 0, none},
        {0x4E690000, 12, 1, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x4E690000, 13, 1, {4, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0x4E690000, 22, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x4E690000, 28, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x4E690000, 32, 1, {8, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0x4E690000, 29, 0, none},
        {0x4B490000, 12, 0, none},  // our own outgoing family is not a query
        {0x57686565, 0, 0, none},   // a wheel call that fell through
    };
    for (const Case& c : cases) {
        // Filled with 0xAA so any byte the handler writes stands out against the untouched rest.
        std::array<uint8_t, 16> buffer;
        buffer.fill(0xAA);
        // The query index is the family in the upper 16 bits ORed with the property in the lower.
        const auto index = static_cast<int32_t>(c.family | c.property);
        // An answer of 0 must leave the buffer unchanged.
        EXPECT_EQ(notifier.handleVendorSpecific(index, 0, buffer.data()), c.answer) << std::hex << index;
        std::vector<uint8_t> expected = c.written;
        expected.resize(buffer.size(), 0xAA);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), expected) << std::hex << index;
    }
}

TEST_F(NKSNotifier, NullPointersFromTheHostAreRefused) {
    struct Case {
        uint32_t family, property;
        intptr_t value, answer;
    };
    // Some descriptors answer 1 even with a null buffer. The last two cases pass a non-zero size
    // with null data and must be refused.
    const Case cases[] = {
        {0x4E490000, 12, 0, 0}, {0x4E490000, 13, 0, 0}, {0x4E490000, 28, 0, 0},
        {0x4E490000, 32, 0, 0}, {0x4E690000, 12, 0, 1}, {0x4E690000, 32, 0, 1},  // descriptors answer without writing
        {0x6E690000, 13, 4, 0}, {0x6E690000, 32, 8, 0},
    };
    // Captures stdout to show that refusing a null pointer prints nothing.
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
        EXPECT_EQ(notifier.handleVendorSpecific(static_cast<int32_t>(c.family | c.property), c.value, nullptr),
                  c.answer)
            << std::hex << c.family << " " << c.property;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(notifier.canDo(nullptr), 0);
}

TEST_F(NKSNotifier, HostSettingsArePrintedAsOneLine) {
    struct Case {
        uint32_t property;
        intptr_t value;
        int64_t setting;
        intptr_t answer;
        std::string line;
    };
    const Case cases[] = {
        {13, 4, 2, 1, "Set the plugin to compact view\n"},
        {13, 4, 1, 1, "Set the plugin to big view\n"},
        {13, 4, 7, 1, "Set the plugin to not embedded view\n"},
        {13, 8, 2, 0, ""},
        {32, 8, 123456789012, 1, "Current host version is: 123456789012\n"},
        {32, 4, 5, 0, ""},
        {12, 4, 2, 0, ""},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, 8> buffer{};
        if (c.value == 4) {
            // value is the setting's size: 4 bytes for the view mode as int32, 8 for the host
            // version as int64. A size the property does not take answers 0 and prints nothing.
            const auto viewMode = static_cast<int32_t>(c.setting);
            std::memcpy(buffer.data(), &viewMode, sizeof viewMode);
        } else {
            std::memcpy(buffer.data(), &c.setting, sizeof c.setting);
        }
        testing::internal::CaptureStdout();
        // Settings use a different family in the upper 16 bits from the queries above.
        const intptr_t answer =
            notifier.handleVendorSpecific(static_cast<int32_t>(0x6E690000u | c.property), c.value, buffer.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.property << " " << c.value;
        EXPECT_EQ(answer, c.answer) << c.property << " " << c.value;
    }
}

TEST_F(NKSNotifier, CapabilityAnswer) {
    EXPECT_EQ(notifier.canDo("NKSCallbacks"), 1);
    // Only the exact string matches; a shorter name, a trailing space, a different case or an
    // empty string all answer 0.
    for (const char* text : {"receiveVstEvents", "NKSCallback", "NKSCallbacks ", "nkscallbacks", ""})
        EXPECT_EQ(notifier.canDo(text), 0) << text;
}

TEST_F(NKSNotifier, SendingStartsOnlyWithAMessageManager) {
    // The fixture's notifier was built before any MessageManager existed, so it never started
    // sending.
    EXPECT_FALSE(notifier.isSending());  // this process has none yet
    const juce::ScopedJuceInitialiser_GUI messageManager;
    NKSHostNotifierAsync running(plugin, &recordingHost);
    // Built while the initialiser holds a MessageManager, this notifier sends, and it can stop and
    // start again on the same object.
    EXPECT_TRUE(running.isSending());
    running.stopSending();
    EXPECT_FALSE(running.isSending());
    EXPECT_TRUE(running.startSending());
}
