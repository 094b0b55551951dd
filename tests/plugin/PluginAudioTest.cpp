// Notes played end to end through the built plug-in files in the test host: pitch and release of the
// default program, note timing at the 44-frame engine blocks, host block sizes, and the arpeggiator
// following the host's tempo.
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/HostBlocks.h"
#include "tests/support/Waiting.h"
#include "tools/hostfiles/HostFiles.h"
#include "tools/vsthost/PluginHost.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <chrono>
#include <thread>
#include <mutex>
#include <map>

namespace obel {
namespace {

using vsthost::MidiEvent;
using vsthost::PluginHost;
using test::toDb;

const std::string kStereoPath = OBEL_STEREO_PLUGIN_PATH;
const std::string kTenOutputPath = OBEL_TEN_OUTPUT_PLUGIN_PATH;
constexpr double kRate = 44100.0;
constexpr int kEngineBlock = 44;
// A note's envelope starts in the block that takes the note and holds its initial level for that
// block: the note is heard from the engine block after it.
constexpr int kEnvelopeStartBlocks = 1;

MidiEvent noteOn(int64_t frame, int key, int velocity = 100) {
    return {frame, {0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)}};
}
MidiEvent noteOff(int64_t frame, int key) { return {frame, {0x80, static_cast<uint8_t>(key), 0}}; }

// First sample louder than -120 dBFS in any channel, or -1.
long firstSound(const std::vector<std::vector<float>>& channels) {
    long first = -1;
    for (const std::vector<float>& x : channels)
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 1e-6f) {
                if (first < 0 || static_cast<long>(i) < first) first = static_cast<long>(i);
                break;
            }
    return first;
}

long nextBlockStart(int64_t frame) {
    return static_cast<long>((frame + kEngineBlock - 1) / kEngineBlock * kEngineBlock);
}

// Reads the plug-in's program record, lets `edit` change it and loads it back as the host's chunk;
// the plug-in applies every value again, as after any chunk load.
template <class Edit>
void editProgram(PluginHost& host, Edit edit) {
    std::vector<char> chunk = host.getChunk();
    ProgramRecord record{};
    ASSERT_GE(chunk.size(), sizeof record);
    std::memcpy(&record, chunk.data(), sizeof record);
    edit(record);
    std::memcpy(chunk.data(), &record, sizeof record);
    host.setChunk(chunk);
}

void setWord(ProgramRecord& record, ParameterId id, float value) {
    ASSERT_TRUE(storeParameterValue(record, id, value));
}

// The default program with its movements taken out, so that one pitch can be measured: the
// sub-oscillator vibrato off, no tuning spread between the voices, one voice per key (Rotate), and
// line II silent (its own detune would lay a second pitch beside line I's).
void steadyDefaultProgram(ProgramRecord& record) {
    setWord(record, 497, 1.0f);  // VIB_AMOUNT_VCO: stored inverted, 1 is no depth
    for (int voice = 0; voice < 8; ++voice) setWord(record, kVoiceTuneFirstId + voice, 0.0f);
    setWord(record, kZoneFirstId + 3, 1.0f);  // zone 1: Rotate
    for (int patch = 0; patch < 8; ++patch)
        setWord(record, patch * 62 + static_cast<int>(PatchIndex::VOLUME_VCA2), 0.0f);
}

// Hosts on build machines have no X display; every test loads as such a host would.
class PluginAudio : public testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }
    void load(const std::string& path = kStereoPath) {
        std::string error;
        ASSERT_TRUE(plugin.load(path, error)) << error;
    }
    PluginHost plugin;
};

// A standard MIDI file written with JUCE and read back by the test host: note 69 from 0.5 s to
// 1.5 s at 120 beats per minute (960 ticks per beat).
std::vector<MidiEvent> note69FromMidiFile(double rate) {
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::noteOn(1, 69, static_cast<juce::uint8>(100)), 960.0);
    track.addEvent(juce::MidiMessage::noteOff(1, 69), 2880.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(track);
    const std::string path = testing::TempDir() + "obel_note69.mid";
    {
        juce::File target(path);
        target.deleteFile();
        juce::FileOutputStream stream(target);
        EXPECT_TRUE(stream.openedOk());
        EXPECT_TRUE(file.writeTo(stream));
    }
    std::vector<MidiEvent> events;
    std::string error;
    EXPECT_TRUE(vsthost::readMidiFile(path, rate, events, error)) << error;
    juce::File(path).deleteFile();
    return events;
}

// Note 69 sounds at 440 Hz times the default tuning words: master tune and the voice's detune both
// stand at 0.5, and the detune curve gives 0.0002958 x 31.5 + 0.99 there (not quite 1).
TEST_F(PluginAudio, MidiFileNote69PlaysAtItsPitchAndReleasesToSilence) {
    load();
    editProgram(plugin, steadyDefaultProgram);
    const std::vector<MidiEvent> events = note69FromMidiFile(kRate);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].frame, 22050);
    EXPECT_EQ(events[1].frame, 66150);
    plugin.start(kRate, 512);
    const std::vector<std::vector<float>> out = plugin.render(events, static_cast<int64_t>(6 * kRate), 512);
    ASSERT_EQ(out.size(), 2u);
    const std::vector<float>& left = out[0];

    // the held note, past its attack
    const double centreDetune = 0.0002958 * 31.5 + 0.99;
    const double expectedHz = 440.0 * centreDetune * centreDetune;  // 439.40 Hz
    const size_t from = static_cast<size_t>(0.7 * kRate), to = static_cast<size_t>(1.5 * kRate);
    EXPECT_GT(toDb(test::maxAbs(left, from, to)), -40.0);
    EXPECT_NEAR(test::strongestNear(left, expectedHz, 3.0, 0.01, kRate, from, to), expectedHz, 0.3);
    // well after the release
    EXPECT_LT(toDb(test::maxAbs(left, static_cast<size_t>(5.5 * kRate), left.size())), -90.0);
    EXPECT_LT(toDb(test::maxAbs(out[1], static_cast<size_t>(5.5 * kRate), left.size())), -90.0);
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Key k of the default program: 440 Hz times the centred master tune and detune curves.
double defaultProgramHz(int key) {
    const double centreDetune = 0.0002958 * 31.5 + 0.99;
    return 440.0 * std::pow(2.0, (key - 69) / 12.0) * centreDetune * centreDetune;
}

// The default program with its tune words centred: every voice and every stacked copy plays at its
// key's pitch; only the small random drift of the voice tune (at most 0.5 %, 8.6 cents, sharp) may
// pull it. The program's vibrato, a ramp that swings the pitch by about half a semitone either way,
// is taken off so that one pitch can be measured; nothing else is changed.
TEST_F(PluginAudio, TheDefaultProgramPlaysInTune) {
    constexpr double kTolerance = 10.0;  // cents
    const size_t from = static_cast<size_t>(0.5 * kRate), to = static_cast<size_t>(1.5 * kRate);
    auto withoutVibrato = [](ProgramRecord& record) { setWord(record, 497, 1.0f); };  // stored inverted
    for (int key : {60, 69}) {
        SCOPED_TRACE(key);
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(kStereoPath, error)) << error;
        editProgram(host, withoutVibrato);
        host.start(kRate, 512);
        const std::vector<std::vector<float>> out = host.render({noteOn(0, key)}, to, 512);
        const double expected = defaultProgramHz(key);
        ASSERT_GT(toDb(test::maxAbs(out[0], from, to)), -40.0);
        const double measured = test::strongestNear(out[0], expected, expected * 0.04, 0.1, kRate, from, to);
        EXPECT_NEAR(cents(measured, expected), 0.0, kTolerance) << measured << " Hz";
    }

    // Eight keys in Rotate give the voices one key each: every voice output sounds one of the keys
    // in tune, and no two voices the same.
    PluginHost host;
    std::string error;
    ASSERT_TRUE(host.load(kTenOutputPath, error)) << error;
    editProgram(host, [&](ProgramRecord& record) {
        withoutVibrato(record);
        setWord(record, kZoneFirstId + 3, 1.0f);
    });
    const int keys[] = {57, 59, 60, 62, 64, 65, 67, 68};  // within an octave: no key is another's harmonic
    std::vector<MidiEvent> events;
    for (int key : keys) events.push_back(noteOn(0, key));
    host.start(kRate, 512);
    const std::vector<std::vector<float>> out = host.render(events, to, 512);
    ASSERT_EQ(out.size(), 10u);
    std::vector<int> heard;
    for (int voice = 0; voice < 8; ++voice) {
        SCOPED_TRACE("voice " + std::to_string(voice + 1));
        const std::vector<float>& x = out[2 + voice];
        ASSERT_GT(toDb(test::maxAbs(x, from, to)), -50.0);
        // the voice's key is the one its mean pitch lies nearest to; its pitch is then measured
        // to a hundredth of a hertz
        int key = keys[0];
        double nearest = 1e9;
        for (int k : keys) {
            const double c =
                cents(test::meanFrequencyNear(x, defaultProgramHz(k), kRate, from, to), defaultProgramHz(k));
            if (std::fabs(c) < std::fabs(nearest)) nearest = c, key = k;
        }
        heard.push_back(key);
        const double expected = defaultProgramHz(key);
        const double measured = test::strongestNear(x, expected, expected * 0.02, 0.1, kRate, from, to);
        EXPECT_NEAR(cents(measured, expected), 0.0, kTolerance) << "key " << key << ": " << measured << " Hz";
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), std::begin(keys))) << testing::PrintToString(heard);
}

// A held chord on the instrument as a fresh install has it: an empty data folder and the plug-in's
// own default program, nothing edited. Its keys are within an octave, so no key's fundamental
// lies on another's harmonic; the default program's vibrato swings each pitch by about half a
// semitone, so each key is looked for within 4 % of its frequency.
class FreshChord : public PluginAudio {
protected:
    static constexpr size_t kLength = 32768;  // 0.74 s, one spectrum

    // Renders `events` on a fresh instance of the plug-in at `path`, up to kLength frames past `from`.
    std::vector<std::vector<float>> playFresh(const std::string& path, const std::vector<MidiEvent>& events,
                                              size_t from) {
        test::TempDataFolder freshInstall;
        PluginHost host;
        std::string error;
        EXPECT_TRUE(host.load(path, error)) << error;
        if (!error.empty()) return {};
        host.start(kRate, 512);
        return host.render(events, static_cast<int64_t>(from + kLength), 512);
    }
    // The level (dB, of the spectrum's peak) of each key's fundamental in x[from, from + kLength).
    static std::vector<double> keyLevels(const std::vector<float>& x, size_t from, const std::vector<int>& keys) {
        const std::vector<float> held(x.begin() + static_cast<long>(from),
                                      x.begin() + static_cast<long>(from + kLength));
        const std::vector<double> spectrum = test::magnitudeSpectrum(held);
        std::vector<double> levels;
        for (int key : keys)
            levels.push_back(
                toDb(test::peakNear(spectrum, defaultProgramHz(key), 0.04 * defaultProgramHz(key), kRate)));
        return levels;
    }
    static void expectEveryKeySounds(const std::vector<float>& x, size_t from, const std::vector<int>& keys) {
        ASSERT_GT(toDb(test::maxAbs(x, from, from + kLength)), -40.0);
        const std::vector<double> levels = keyLevels(x, from, keys);
        const double strongest = *std::max_element(levels.begin(), levels.end());
        for (size_t k = 0; k < levels.size(); ++k)
            EXPECT_GT(levels[k], strongest - 12.0)
                << "key " << keys[k] << " is missing: " << testing::PrintToString(levels);
    }
};

const std::vector<int> kChord = {60, 64, 67, 71};  // C-E-G-B
constexpr size_t kChordHeld = static_cast<size_t>(0.5 * kRate);

std::vector<MidiEvent> chordOn() {
    std::vector<MidiEvent> events;
    for (int key : kChord) events.push_back(noteOn(0, key));
    return events;
}

TEST_F(FreshChord, TheStereoBuildSoundsEveryKeyOfTheChord) {
    const std::vector<std::vector<float>> out = playFresh(kStereoPath, chordOn(), kChordHeld);
    ASSERT_EQ(out.size(), 2u);
    expectEveryKeySounds(out[0], kChordHeld, kChord);
}

TEST_F(FreshChord, TheTenOutputBuildCarriesEachKeyOnAVoiceOfItsOwn) {
    const std::vector<std::vector<float>> out = playFresh(kTenOutputPath, chordOn(), kChordHeld);
    ASSERT_EQ(out.size(), 10u);
    std::vector<int> heard;  // the key of every voice output that sounds
    for (int voice = 0; voice < 8; ++voice) {
        const std::vector<float>& x = out[static_cast<size_t>(2 + voice)];
        if (toDb(test::maxAbs(x, kChordHeld, kChordHeld + kLength)) < -60.0) continue;
        const std::vector<double> levels = keyLevels(x, kChordHeld, kChord);
        heard.push_back(kChord[static_cast<size_t>(std::max_element(levels.begin(), levels.end()) - levels.begin())]);
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, kChord) << "keys heard on the voice outputs";
}

// The test host's demo phrase (what the set-up renders) ends on a C-E-G chord from beat 4 (2 s) to
// beat 6: all three keys sound.
TEST_F(FreshChord, TheDemoPhraseEndsOnItsChord) {
    const size_t from = static_cast<size_t>(2.3 * kRate);
    const std::vector<std::vector<float>> out = playFresh(kStereoPath, vsthost::demoPhrase(kRate), from);
    ASSERT_EQ(out.size(), 2u);
    expectEveryKeySounds(out[0], from, {60, 64, 67});
}

// A sweeping ring modulator on every voice: 500 ms attack and decay, full depth and mix, 200 Hz.
void sweepingRing(ProgramRecord& record) {
    steadyDefaultProgram(record);
    setWord(record, 500, 0.0f);  // the ring words are stored inverted: attack 500 ms
    setWord(record, 501, 0.0f);  // decay 500 ms
    setWord(record, 502, 0.0f);  // full sweep depth
    setWord(record, 503, 0.4f);  // 200 Hz
    setWord(record, 504, 0.0f);  // full mix
    setWord(record, kRingModOnId, 1.0f);
    for (int voice = 0; voice < 8; ++voice) setWord(record, kVoiceRingFirstId + voice, 1.0f);
}

// A program applied before the host sets its rate plays as one applied at that rate: nothing the
// engine derived from it at 44.1 kHz (the ring's sweep times among them) stays behind.
TEST_F(PluginAudio, ValuesAppliedBeforeARateChangeFollowIt) {
    const std::vector<MidiEvent> events = {noteOn(0, 57), noteOn(0, 64)};
    for (double rate : {96000.0, 48000.0, 22050.0}) {
        SCOPED_TRACE(rate);
        const int64_t frames = static_cast<int64_t>(1.5 * rate);
        std::vector<std::vector<float>> before, after;
        {
            PluginHost host;  // the program comes first, then the host's rate
            std::string error;
            ASSERT_TRUE(host.load(kStereoPath, error)) << error;
            editProgram(host, sweepingRing);
            host.start(rate, 512);
            before = host.render(events, frames, 512);
        }
        {
            PluginHost host;  // the host's rate first, then the program
            std::string error;
            ASSERT_TRUE(host.load(kStereoPath, error)) << error;
            host.start(rate, 512);
            editProgram(host, sweepingRing);
            after = host.render(events, frames, 512);
        }
        ASSERT_EQ(before.size(), 2u);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_GT(toDb(test::maxAbs(after[0])), -40.0);
        const test::RenderDifference worst = test::largestDifference(after[0], before[0]);
        EXPECT_LE(worst.largest, 1e-5) << "frame " << worst.frame;
    }
}

// A host that shows the key lights: after all notes off, the last key-light message of every key
// that was lit says "released".
TEST_F(PluginAudio, AllNotesOffLeavesNoKeyLitAtTheHost) {
    load();
    std::mutex lock;
    std::map<int, int> lastState;  // key -> 1 pressed, 0 released
    int messages = 0;
    plugin.host().setCanDo("NIMKPIVendorSpecificCallbacks", 1);
    plugin.host().setVendorSpecificHook([&](int32_t index, intptr_t value, void* ptr, float) -> intptr_t {
        const auto* payload = static_cast<const uint8_t*>(ptr);
        if ((index & 0xFFFF) == 19 && value == 2 && payload != nullptr) {
            std::lock_guard<std::mutex> guard(lock);
            lastState[payload[0]] = payload[1];
            ++messages;
        }
        return 1;
    });
    plugin.start(kRate, 512);
    plugin.render({noteOn(0, 48), noteOn(0, 60), noteOn(100, 64), noteOn(600, 67)}, 22050, 512);
    auto settled = [&](auto condition) {
        return test::eventually(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return condition();
            },
            std::chrono::seconds(2));
    };
    ASSERT_TRUE(settled([&] { return lastState.size() == 4; })) << "four keys lit";
    plugin.render({{0, {0xB0, 123, 0}}}, 4410, 512);  // all notes off
    EXPECT_TRUE(settled([&] {
        return std::all_of(lastState.begin(), lastState.end(), [](const auto& key) { return key.second == 0; });
    })) << "a key stays lit";
    plugin.host().setVendorSpecificHook({});
}

// A note sent inside a host buffer takes effect at the first engine block that begins at or after
// its frame, whatever the host buffer: the first sound lies on that 44-frame boundary (plus the
// envelope's start block).
TEST_F(PluginAudio, NotesStartOnTheNextEngineBlock) {
    struct Case {
        int32_t hostBlock;
        int64_t frame;
    } const cases[] = {
        {512, 612},  // mid-buffer
        {512, 522},  // early in a buffer that starts with engine frames left over from the last
        {512, 616},  // on a block boundary
        {100, 1234}, {1, 1000}, {4096, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hostBlock) + " / " + std::to_string(c.frame));
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(kStereoPath, error)) << error;
        host.start(kRate, c.hostBlock);
        const std::vector<std::vector<float>> out = host.render({noteOn(c.frame, 69)}, c.frame + 4410, c.hostBlock);
        EXPECT_EQ(firstSound(out), nextBlockStart(c.frame) + kEnvelopeStartBlocks * kEngineBlock);
    }
}

// The host's buffer size changes nothing: the same events give the same audio with buffers of 1,
// 43, 44, 45 and 4096 frames.
TEST_F(PluginAudio, HostBlockSizesGiveTheSameAudio) {
    const std::vector<MidiEvent> events = {
        noteOn(0, 60),     noteOn(522, 64),    noteOn(1000, 67, 80), noteOn(4095, 72, 50),    noteOff(9000, 60),
        noteOn(13201, 48), noteOff(20000, 64), noteOff(22050, 67),   {30000, {0xB0, 123, 0}},  // all notes off
        noteOn(31000, 76), noteOff(40000, 76),
    };
    const int64_t total = 50000;
    test::expectSameAudioOverHostBlocks(
        {4096, 1, 43, 44, 45},
        [&](int hostBlock, test::RenderedChannels& out) {
            PluginHost host;
            std::string error;
            ASSERT_TRUE(host.load(kStereoPath, error)) << error;
            host.start(kRate, hostBlock);
            out = host.render(events, total, hostBlock);
            ASSERT_EQ(out.size(), 2u);
            EXPECT_GT(toDb(test::maxAbs(out[0])), -40.0);
        },
        1e-6);
}

// The arpeggiator of zone 1, tempo-synced at four steps a beat, steps every 60000 / (4 x tempo) ms
// of the tempo the host reports. The steps rotate over the eight voices, so in the ten-output build
// the first sound of each voice output is one step.
TEST_F(PluginAudio, ArpeggiatorStepsFollowTheHostTempo) {
    for (double tempo : {150.0, 90.0}) {
        SCOPED_TRACE(tempo);
        PluginHost host;
        std::string error;
        ASSERT_TRUE(host.load(kTenOutputPath, error)) << error;
        editProgram(host, [](ProgramRecord& record) {
            setWord(record, kArpPlayId, 1.0f);
            setWord(record, kArpSyncId, 1.0f);
            setWord(record, kArpSpeedId, 1.0f - 4.5f / 16.0f);  // ratio 4: a quarter beat per step
            setWord(record, kArpModeId, 0.9f);                  // up
            setWord(record, kArpOctaveId, 0.1f);                // one octave
            setWord(record, kArpRepeatId, 0.1f);                // one pass
            setWord(record, kArpHoldId, 0.0f);
            setWord(record, kZoneFirstId + 3, 1.0f);  // zone 1: Rotate, one voice per step
            setWord(record, kZoneFirstId + 4, 1.0f);  // zone 1 arpeggiates
        });
        host.start(kRate, 512, tempo);
        const int64_t total = static_cast<int64_t>(2.5 * kRate);
        const std::vector<std::vector<float>> out = host.render({noteOn(441, 60), noteOn(441, 67)}, total, 512);
        ASSERT_EQ(out.size(), 10u);
        std::vector<long> onsets;
        for (int voice = 0; voice < 8; ++voice) {
            const long onset = firstSound({out[2 + voice]});
            if (onset >= 0) onsets.push_back(onset);
        }
        std::sort(onsets.begin(), onsets.end());
        ASSERT_GE(onsets.size(), 4u);
        const double periodFrames = 60.0 / (4.0 * tempo) * kRate;
        for (size_t k = 1; k < onsets.size(); ++k) {
            // every step on the engine's block grid, within one block of its ideal time
            EXPECT_LT(onsets[k] % kEngineBlock, 8);
            EXPECT_NEAR(static_cast<double>(onsets[k] - onsets[0]), k * periodFrames, kEngineBlock) << "step " << k;
        }
    }
}

// Note 69 rendered at `rate` from a fresh start of processing: 0.8 s held, then its release.
std::vector<std::vector<float>> renderNote69(PluginHost& host, double rate) {
    host.start(rate, 512);
    const auto held = static_cast<int64_t>(0.8 * rate);
    return host.render({noteOn(0, 69), noteOff(held, 69)}, held + static_cast<int64_t>(0.2 * rate), 512);
}

// From 8 kHz up, the default program sounds with every sample finite, also after changing rates in
// one instance (16 kHz then 44.1 kHz among them); with its movements taken out, the note keeps its
// pitch at every rate. Rates below 8 kHz are refused and the plug-in plays on at the rate it had.
TEST_F(PluginAudio, DefaultNoteSoundsFromEightKilohertzUpAndLowerRatesAreRefused) {
    load();
    const double rates[] = {8000.0, 11025.0, 16000.0, 44100.0, 22050.0, 96000.0, 192000.0};
    for (double rate : rates) {
        SCOPED_TRACE(testing::Message() << "default program at " << rate << " Hz");
        const auto out = renderNote69(plugin, rate);
        for (const std::vector<float>& channel : out) ASSERT_TRUE(test::allFinite(channel));
        EXPECT_GT(toDb(test::maxAbs(out[0], static_cast<size_t>(0.2 * rate), static_cast<size_t>(0.8 * rate))), -30.0);
        EXPECT_LT(test::maxAbs(out[0]), 1.0f);
    }

    editProgram(plugin, steadyDefaultProgram);
    const double centreDetune = 0.0002958 * 31.5 + 0.99;
    const double expectedHz = 440.0 * centreDetune * centreDetune;
    for (double rate : rates) {
        SCOPED_TRACE(testing::Message() << "steady program at " << rate << " Hz");
        const auto out = renderNote69(plugin, rate);
        ASSERT_TRUE(test::allFinite(out[0]));
        const auto from = static_cast<size_t>(0.2 * rate), to = static_cast<size_t>(0.8 * rate);
        EXPECT_NEAR(test::strongestNear(out[0], expectedHz, 3.0, 0.01, rate, from, to), expectedHz, 0.3);
    }

    for (float refused : {7999.0f, 100.0f, 1.0f, 1e-30f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(testing::Message() << "refused " << refused << " Hz");
        plugin.start(22050.0, 512);
        plugin.dispatch(vst2::EffectOpcode::SetSampleRate, 0, 0, nullptr, refused);
        const auto out = plugin.render({noteOn(0, 69)}, 22050, 512);
        ASSERT_TRUE(test::allFinite(out[0]));
        EXPECT_NEAR(test::strongestNear(out[0], expectedHz, 3.0, 0.01, 22050.0, 4410, 22050), expectedHz, 0.3);
    }
}

// Every host parameter at its top with three notes is loud by design (the amplifiers' velocity
// term 10^(3 x depth x velocity) alone gives some +47 dB) but stable: every sample finite and, once
// the envelopes are through their attack (kept at the default times here), no growth.
TEST_F(PluginAudio, EveryParameterAtItsTopIsLoudButFiniteAndSteady) {
    load();
    std::vector<float> defaults;
    for (int32_t id = 0; id < 549; ++id) defaults.push_back(plugin.getParameter(id));
    for (int32_t id = 0; id < 549; ++id) plugin.setParameter(id, 1.0f);
    const int firstEnvelopeIndex = static_cast<int>(PatchIndex::INIT_LEVEL_VCF1);
    const int lastEnvelopeIndex = static_cast<int>(PatchIndex::RELEASE_TEMPS_VCA1);
    for (int patch = 0; patch < 8; ++patch)
        for (int line = 0; line < 2; ++line)
            for (int index = firstEnvelopeIndex; index <= lastEnvelopeIndex; ++index) {
                const int32_t id = patch * 62 + line * kLine2PatchIndexOffset + index;
                plugin.setParameter(id, defaults[static_cast<size_t>(id)]);
            }
    plugin.start(kRate, 512);
    const auto out = plugin.render({noteOn(0, 60), noteOn(0, 64), noteOn(0, 67)}, static_cast<int64_t>(4 * kRate), 512);
    for (const std::vector<float>& channel : out) {
        ASSERT_TRUE(test::allFinite(channel));
        const float settled = test::maxAbs(channel, static_cast<size_t>(0.5 * kRate), static_cast<size_t>(3 * kRate));
        EXPECT_LE(test::maxAbs(channel, static_cast<size_t>(3 * kRate), channel.size()), settled);
    }
}

}  // namespace
}  // namespace obel
