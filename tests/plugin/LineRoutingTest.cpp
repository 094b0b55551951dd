// The line routing switches: every change between stage combinations leaves exactly the chain the
// switch words describe, and the oscillator mix takes line II over into line I and gives it back.
#include <string>

#include "parameters/ParameterCurves.h"
#include "tests/plugin/DispatcherFixture.h"

namespace obel::test {
namespace {

// Route-table numbers of one line's ports: the sources oscillator, sine, highPassOut, lowPassOut
// and mixerOut, and the destinations highPassIn, lowPassIn, mixerIn, mixerSineIn and amplifierIn.
struct LineIds {
    int oscillator, sine, highPassIn, highPassOut, lowPassIn, lowPassOut, mixerIn, mixerSineIn, mixerOut, amplifierIn;
};
constexpr LineIds kLines[2] = {
    {0, 1, 22, 6, 38, 8, 47, 48, 16, 57},
    {3, 4, 30, 7, 46, 9, 49, 50, 17, 64},
};
constexpr int kOscMixOutput = 18;
// The destinations the tests check: the five inputs of each line, plus 51 and 52, which the
// oscillator-mix test sees fed by oscillators 0 and 3.
const std::vector<int> kAudioDestinations = {22, 30, 38, 46, 47, 48, 49, 50, 51, 52, 57, 64};

// The chain feeding the line's amplifier, head first ("osc", "mix", "hp", "lp", "mixer"), read
// backwards from the amplifier input; "broken" when an input on the way has no single source.
std::string chainOf(const RouteTable& routes, int voice, int line) {
    const LineIds& ids = kLines[line];
    std::string chain;
    // Walks upstream one input at a time. With high-pass and mixer on, the amplifier's source is
    // mixerOut (">mixer") and the mixer input's is highPassOut (">hp>mixer"). The high-pass
    // input's source is the oscillator, which gives "osc>hp>mixer".
    int input = ids.amplifierIn;
    // The longest chain, osc>hp>lp>mixer, returns on the fourth step, so the bound of five turns a
    // loop of stage outputs into "broken" instead of an endless walk.
    for (int step = 0; step < 5; ++step) {
        const std::vector<int> sources = routes.sources(input, voice);
        // An input with no source and an input with several sources both count as broken, so a
        // route left behind by a switch change shows up here.
        if (sources.size() != 1) return "broken";
        const int source = sources[0];
        if (source == ids.oscillator) return "osc" + chain;
        if (source == kOscMixOutput) return "mix" + chain;
        if (source == ids.highPassOut) {
            chain = ">hp" + chain;
            input = ids.highPassIn;
        } else if (source == ids.lowPassOut) {
            chain = ">lp" + chain;
            input = ids.lowPassIn;
        } else if (source == ids.mixerOut) {
            chain = ">mixer" + chain;
            input = ids.mixerIn;
        } else {
            return "broken";
        }
    }
    return "broken";
}

// Every route into the line's audio inputs: the chain's links plus the mixer's sine cell.
int audioRouteCount(const RouteTable& routes, int voice, int line) {
    const LineIds& ids = kLines[line];
    // Counts sources, not inputs, so a duplicate route into one input raises the total.
    int count = 0;
    for (int input : {ids.highPassIn, ids.lowPassIn, ids.mixerIn, ids.mixerSineIn, ids.amplifierIn})
        count += static_cast<int>(routes.sources(input, voice).size());
    return count;
}

std::string expectedChain(bool highPass, bool lowPass, bool mixer) {
    // Stages appear in the fixed order hp, lp, mixer, whatever order the switches were set in.
    return std::string("osc") + (highPass ? ">hp" : "") + (lowPass ? ">lp" : "") + (mixer ? ">mixer" : "");
}

class LineRoutingTest : public DispatcherFixture {
protected:
    LineRoutingTest() {
        // Voices 0 and 1 get the same patch number and voice 2 a different one. Voice 2's chains,
        // recorded here before any switch moves, are what expectLine expects it to keep.
        setPatchNumbers({0, 0, 1, 1, 2, 2, 3, 3});
        for (int line = 0; line < 2; ++line) otherPatchChain[line] = chainOf(recorder.routes, 2, line);
    }
    std::string otherPatchChain[2];

    // Line II's switch is line I's extended index shifted by kLine2ExtendedIndexOffset; the value
    // written is 1.0 or 0.0.
    void setSwitch(ExtendedIndex lineOneIndex, int line, bool on) {
        set(extendedId(0, lineOneIndex) + line * kLine2ExtendedIndexOffset, on ? 1.0f : 0.0f);
    }
    void expectLine(int line, bool highPass, bool lowPass, bool mixer, const std::string& context) {
        for (int voice : {0, 1}) {
            EXPECT_EQ(chainOf(recorder.routes, voice, line), expectedChain(highPass, lowPass, mixer)) << context;
            // The links are the amplifier input plus one input per stage switched on. The mixer
            // adds its sine cell on top, so all three stages on give 4 + 1 = 5 routes.
            const int links = 1 + highPass + lowPass + mixer;
            EXPECT_EQ(audioRouteCount(recorder.routes, voice, line), links + mixer) << context;
            EXPECT_EQ(recorder.routes.sources(kLines[line].mixerSineIn, voice).size(), mixer ? 1u : 0u) << context;
        }
        // Voices of other patches keep the plain line.
        EXPECT_EQ(chainOf(recorder.routes, 2, line), otherPatchChain[line]) << context;
    }
};

TEST_F(LineRoutingTest, EveryChangeBetweenStageCombinationsLeavesTheChainTheWordsDescribe) {
    for (int line = 0; line < 2; ++line) {
        for (int from = 0; from < 8; ++from) {
            for (int to = 0; to < 8; ++to) {
                const std::string context =
                    "line " + std::to_string(line + 1) + " " + std::to_string(from) + "->" + std::to_string(to);
                // Bits of from and to select the stages: 1 high-pass, 2 low-pass, 4 mixer. The
                // from state is set in hp, lp, mixer order and the to state in the reverse order,
                // so transitions pass through differing intermediate combinations. For example,
                // 5->2 turns the mixer off, then low-pass on, then high-pass off, and must end as
                // "osc>lp".
                setSwitch(ExtendedIndex::ON_HIGHT1, line, from & 1);
                setSwitch(ExtendedIndex::ON_LOW1, line, from & 2);
                setSwitch(ExtendedIndex::OSC1_ON_SIN, line, from & 4);
                expectLine(line, from & 1, from & 2, from & 4, context);
                setSwitch(ExtendedIndex::OSC1_ON_SIN, line, to & 4);
                setSwitch(ExtendedIndex::ON_LOW1, line, to & 2);
                setSwitch(ExtendedIndex::ON_HIGHT1, line, to & 1);
                expectLine(line, to & 1, to & 2, to & 4, context);
                // Checks voice 1's own flag for this line's high-pass alongside the routes.
                const VoiceRoutingState& state = dispatcher.routingState(1);
                EXPECT_EQ(line == 0 ? state.hp1On : state.hp2On, (to & 1) ? 1 : 0) << context;
            }
            // Runs once per from value, after all eight transitions out of it.
            expectEngineRoutes(kAudioDestinations);
        }
        setSwitch(ExtendedIndex::ON_HIGHT1, line, false);
        setSwitch(ExtendedIndex::ON_LOW1, line, false);
        setSwitch(ExtendedIndex::OSC1_ON_SIN, line, false);
    }
    // Covers every connect made over both lines' 128 transitions.
    EXPECT_EQ(recorder.routes.failedConnects(), 0);
}

TEST_F(LineRoutingTest, SettingASwitchToItsValueMakesNoRoutingCall) {
    setSwitch(ExtendedIndex::ON_LOW1, 0, true);
    // Clears the count so only the two repeated writes below are measured.
    recorder.clear();
    setSwitch(ExtendedIndex::ON_LOW1, 0, true);
    set(extendedId(0, ExtendedIndex::ON_LOW1), 0.7f);
    // The write of 0.7 is expected to read as the same "on" as 1.0, so neither write changes the
    // routing.
    EXPECT_EQ(recorder.routingCalls, 0);
}

TEST_F(LineRoutingTest, MixerStageMovesTheFilterLevelToItsCell) {
    set(perPatchId(0, PatchIndex::LEVEL_VCF1), 0.4f);
    set(perPatchId(0, PatchIndex::VOLUME_VCA1), 0.8f);
    setSwitch(ExtendedIndex::ON_HIGHT1, 0, true);
    setSwitch(ExtendedIndex::ON_LOW1, 0, true);
    // High-pass and low-pass on give osc>hp>lp; from here on only the calls for adding the mixer
    // are recorded.
    recorder.clear();
    setSwitch(ExtendedIndex::OSC1_ON_SIN, 0, true);
    EXPECT_EQ(recorder.routes.sources(47, 0), std::vector<int>{8});  // low-pass I into cell 0
    EXPECT_EQ(recorder.routes.sources(48, 0), std::vector<int>{1});  // sine I into cell 1
    EXPECT_EQ(recorder.routes.sources(57, 0), std::vector<int>{16});
    const EngineCommand& cell = recorder.last(ENG_MIXER_CELL);
    EXPECT_EQ(cell.selector, 0);
    // Turning the mixer on moves the filter level out of the amplifier into mixer cell 0 and
    // leaves the amplifier with the line level alone. Turning it off below multiplies the two back
    // into the amplifier.
    EXPECT_FLOAT_EQ(cell.value, curveFilterLevel(0.4f));
    EXPECT_FLOAT_EQ(recorder.last(ENG_VCA1_LEVEL).value, curveLineLevel(0.8f));
    setSwitch(ExtendedIndex::OSC1_ON_SIN, 0, false);
    EXPECT_FLOAT_EQ(recorder.last(ENG_VCA1_LEVEL).value, curveLineLevel(0.8f) * curveFilterLevel(0.4f));
    expectEngineRoutes(kAudioDestinations);
}

TEST_F(LineRoutingTest, OscillatorMixTakesLineTwoIntoLineOneAndGivesItBack) {
    setSwitch(ExtendedIndex::ON_LOW1, 0, false);
    setSwitch(ExtendedIndex::ON_LOW1, 1, false);
    setSwitch(ExtendedIndex::ON_HIGHT1, 0, true);
    setSwitch(ExtendedIndex::OSC1_ON_SIN, 1, true);
    set(perPatchId(0, PatchIndex::MIXE), 0.25f);
    recorder.clear();
    set(extendedId(0, ExtendedIndex::OSC2_DERIVE), 1.0f);
    for (int voice : {0, 1}) {
        EXPECT_EQ(recorder.routes.sources(51, voice), std::vector<int>{0});
        EXPECT_EQ(recorder.routes.sources(52, voice), std::vector<int>{3});
        EXPECT_EQ(chainOf(recorder.routes, voice, 0), "mix>hp");
        EXPECT_EQ(audioRouteCount(recorder.routes, voice, 1), 0);  // line II carries nothing
        EXPECT_EQ(dispatcher.routingState(voice).mixer2On, 0);
    }
    // The line mix goes fully on at 1.0, while the mix value set before is kept in the cell as 1 -
    // 0.25 = 0.75.
    EXPECT_FLOAT_EQ(recorder.last(ENG_LINE_MIX).value, 1.0f);
    EXPECT_FLOAT_EQ(recorder.last(ENG_MIXER_CELL).value, 0.75f);  // cell 5 gets 1 - mix
    // The mix is now the balance of the two cells.
    set(perPatchId(0, PatchIndex::MIXE), 0.4f);
    // A mix change made during the take-over goes to cell 5 instead of to the line mix.
    EXPECT_EQ(recorder.last(ENG_MIXER_CELL).selector, 5);

    recorder.clear();
    setSwitch(ExtendedIndex::ON_LOW1, 1, true);  // waits for line II to come back
    // The switch change is kept but makes no routing call while line II is held.
    EXPECT_EQ(recorder.routingCalls, 0);

    set(extendedId(0, ExtendedIndex::OSC2_DERIVE), 0.0f);
    for (int voice : {0, 1}) {
        EXPECT_EQ(chainOf(recorder.routes, voice, 0), "osc>hp");
        // Line II returns with the low-pass switched on during the hold plus its mixer.
        EXPECT_EQ(chainOf(recorder.routes, voice, 1), "osc>lp>mixer");
        EXPECT_TRUE(recorder.routes.sources(51, voice).empty());
        EXPECT_TRUE(recorder.routes.sources(52, voice).empty());
        // 4 = the amplifier, mixer and low-pass inputs plus the sine cell.
        EXPECT_EQ(audioRouteCount(recorder.routes, voice, 1), 4);
    }
    // The line mix returns to the last mix value set, 0.4.
    EXPECT_FLOAT_EQ(recorder.last(ENG_LINE_MIX).value, 0.4f);
    EXPECT_EQ(recorder.routes.failedConnects(), 0);
    expectEngineRoutes(kAudioDestinations);
}

}  // namespace
}  // namespace obel::test
