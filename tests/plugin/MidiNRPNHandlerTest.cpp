// RPN and NRPN decoding through a recording listener.
#include "plugin/MidiNRPNHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace obel;

namespace {

// Records each listener call as text in arrival order, so a whole sequence compares with a single
// EXPECT_EQ.
class RecordingListener : public MidiNRPNListener {
public:
    void onNrpn(int number, int value) override {
        calls.push_back("nrpn " + std::to_string(number) + " " + std::to_string(value));
    }
    void onPitchBendRange(int semitones) override { calls.push_back("bend " + std::to_string(semitones)); }
    std::vector<std::string> calls;
};

// One controller sequence, fed to a fresh handler, and the listener calls it must produce.
struct Sequence {
    const char* what;
    std::vector<std::pair<int, int>> controllers;  // (number, value)
    std::vector<std::string> expected;
};

}  // namespace

TEST(MidiNRPNHandler, DecodesSequences) {
    // Controllers 99/98 select an NRPN's MSB/LSB, 101/100 an RPN's, 6 is data entry MSB and 38 its
    // LSB. The NRPN number is MSB × 128 + LSB, so 1 × 128 + 2 = 130 and 127 × 128 + 126 = 16382.
    const Sequence sequences[] = {
        {"NRPN number and value", {{99, 1}, {98, 2}, {6, 64}}, {"nrpn 130 64"}},
        {"selection stays for further entries", {{99, 1}, {98, 2}, {6, 64}, {6, 65}}, {"nrpn 130 64", "nrpn 130 65"}},
        {"pitch-bend range", {{101, 0}, {100, 0}, {6, 12}}, {"bend 12"}},
        {"pitch-bend range limited to 96", {{101, 0}, {100, 0}, {6, 100}}, {"bend 96"}},
        {"other RPN reports nothing", {{101, 0}, {100, 1}, {6, 5}}, {}},
        {"data entry with nothing selected", {{6, 5}}, {}},
        {"data entry LSB ignored", {{99, 1}, {98, 2}, {38, 5}}, {}},
        // The RPN selection reset the NRPN LSB to 0x7F: 3 x 128 + 127.
        {"NRPN MSB after RPN selection", {{101, 0}, {100, 0}, {99, 3}, {6, 9}}, {"nrpn 511 9"}},
        {"RPN after NRPN clears the NRPN", {{99, 1}, {98, 2}, {101, 0}, {100, 0}, {6, 2}}, {"bend 2"}},
        {"highest NRPN number", {{99, 127}, {98, 126}, {6, 1}}, {"nrpn 16382 1"}},
    };
    for (const Sequence& sequence : sequences) {
        // A new listener and handler per sequence, so no selection carries over from the case
        // before.
        RecordingListener listener;
        MidiNRPNHandler handler(&listener);
        for (const auto& [number, value] : sequence.controllers)
            EXPECT_TRUE(handler.handleController(number, value)) << sequence.what << ": controller " << number;
        EXPECT_EQ(listener.calls, sequence.expected) << sequence.what;
    }
}

TEST(MidiNRPNHandler, OtherControllersPassOn) {
    RecordingListener listener;
    MidiNRPNHandler handler(&listener);
    // Only the selection and data-entry controllers are claimed; 96, 97 and 102, next to them,
    // pass on as well.
    for (int number : {0, 1, 7, 64, 96, 97, 102, 127}) EXPECT_FALSE(handler.handleController(number, 10)) << number;
    EXPECT_TRUE(listener.calls.empty());
}

TEST(MidiNRPNHandler, WithoutListenerConsumesSilently) {
    // A handler built without a listener still claims its controllers.
    MidiNRPNHandler handler;
    EXPECT_TRUE(handler.handleController(99, 1));
    EXPECT_TRUE(handler.handleController(98, 1));
    EXPECT_TRUE(handler.handleController(6, 1));
}
