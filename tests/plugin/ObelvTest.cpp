// The plug-in object driven in-process: MIDI input, the note queue, the audio callbacks and the
// process lock, tempo following and the host gesture brackets.
#include "entry/ObelvEditorFactory.h"
#include "gui/editor/ObelvEdit.h"
#include "plugin/Obelv.h"

#include "tools/vsthost/RecordingHost.h"
#include "tests/support/plugin/MidiEventList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace obel {
namespace {

using vsthost::RecordingHost;

// Equality over all three fields lets whole vectors of notes be compared with EXPECT_EQ.
struct Note {
    int key;
    int velocity;
    int channel;
    bool operator==(const Note& other) const {
        return key == other.key && velocity == other.velocity && channel == other.channel;
    }
};

// Records the notes and values the plug-in sends to its note handler and parameter entry, then
// lets them run as usual.
class RecordingEntry : public InstrumentEntry {
public:
    // Each call is recorded and then forwarded to the plug-in, so sound and state come out as they
    // would without the recording.
    explicit RecordingEntry(Obelv& plugin) : plugin(plugin) {}
    void noteOnOff(int key, int velocity, int channel) override {
        notes.push_back({key, velocity, channel});
        plugin.noteOnOff(key, velocity, channel);
    }
    void setParameter(std::int32_t id, float value) override {
        parameters.emplace_back(id, value);
        plugin.setParameter(id, value);
    }
    // Channels are stored 0-based: status 0x91 is recorded as channel 1.
    std::vector<Note> notes;
    std::vector<std::pair<std::int32_t, float>> parameters;

private:
    Obelv& plugin;
};

class ObelvTest : public ::testing::Test {
protected:
    void SetUp() override { make(kStereoVariant); }

    void make(const PluginVariant& variant) {
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, variant, makeObelvEdit);
        host.attach(plugin->getAeffect());  // the plug-in may already call back
        entry = std::make_unique<RecordingEntry>(*plugin);
        // From here, notes and parameter values sent by the audio side pass through entry and are
        // recorded.
        plugin->audio().setEntry(*entry);
    }

    // Hands MIDI messages {deltaFrames, status, d1, d2} to processEvents as one list.
    void sendMidi(const std::vector<std::array<int, 4>>& messages) {
        test::MidiEventList events;
        // Each message becomes one event at its deltaFrames offset; in every call these tests
        // make, processEvents answers 1.
        for (const auto& [deltaFrames, status, data1, data2] : messages) events.add(status, data1, data2, deltaFrames);
        EXPECT_EQ(plugin->processEvents(events.get()), 1);
    }

    // One callback into buffers that start out holding `fill`; answers the buffers.
    std::vector<std::vector<float>> renderBlock(int frames, bool accumulate = false, float fill = 0.0f) {
        // One buffer per output the AEffect declares, so the stereo and the ten-output variants
        // each get a pointer for every output.
        const int outputs = plugin->getAeffect()->numOutputs;
        // The fill shows what a callback wrote: NaN stays not finite unless overwritten, and 0.7
        // shows where an output was left alone.
        std::vector<std::vector<float>> buffers(outputs, std::vector<float>(frames, fill));
        std::vector<float*> pointers;
        for (auto& buffer : buffers) pointers.push_back(buffer.data());
        // process adds into the outputs while processReplacing overwrites them.
        if (accumulate)
            plugin->process(nullptr, pointers.data(), frames);
        else
            plugin->processReplacing(nullptr, pointers.data(), frames);
        return buffers;
    }

    static bool allEqual(const std::vector<std::vector<float>>& buffers, float value) {
        for (const auto& buffer : buffers)
            for (float sample : buffer)
                if (!(sample == value)) return false;
        return true;
    }

    RecordingHost host;
    std::unique_ptr<RecordingEntry> entry;  // outlives the plug-in that sends to it
    std::unique_ptr<Obelv> plugin;
};

TEST_F(ObelvTest, OverfullQueuePlaysTheFirst127EventsThenTheLast) {
    std::vector<std::array<int, 4>> messages;
    // Channel is i / 128, so messages 0–127 go to channel 0 and 128–129 to channel 1; keys are i %
    // 128, so message 129 is key 1 on channel 1.
    for (int i = 0; i < 130; ++i) messages.push_back({0, 0x90 | (i / 128), i % 128, 100});
    sendMidi(messages);
    renderBlock(64);

    std::vector<Note> expected;
    // Messages 0–126 play, 127 and 128 are dropped, and the last one, key 1 on channel 1, plays
    // after them.
    for (int i = 0; i < 127; ++i) expected.push_back({i, 100, 0});
    expected.push_back({129 % 128, 100, 1});
    EXPECT_EQ(entry->notes, expected);
}

TEST_F(ObelvTest, NoteEventsAndAllNotesOffControllersReachTheNoteHandler) {
    sendMidi({{0, 0x91, 60, 90},     // note on, channel 2
              {5, 0x91, 62, 0},      // note on with velocity 0 stays a note off
              {6, 0x81, 60, 64},     // note off: its velocity is not passed on
              {10, 0xB5, 123, 0},    // all notes off on channel 6 at its position
              {11, 0xB0, 120, 0}});  // all sound off is an ordinary controller
    sendMidi({{12, 0xB3, 127, 0}});
    renderBlock(128);
    // The channel is the status's low nibble (0x91 → 1, 0xB5 → 5, 0xB3 → 3); a note off passes
    // velocity 0, and controllers 123 and 127 both arrive as key -1.
    const std::vector<Note> expected = {{60, 90, 1}, {62, 0, 1}, {60, 0, 1}, {-1, 0, 5}, {-1, 0, 3}};
    EXPECT_EQ(entry->notes, expected);

    entry->notes.clear();
    renderBlock(128);
    EXPECT_TRUE(entry->notes.empty()) << "the queue is emptied by the callback that played it";
}

TEST_F(ObelvTest, BendWheelAndExpressionBecomeParameterValues) {
    struct Case {
        int status, d1, d2;
        std::int32_t id;
        float value;
    };
    // Pitch bend reads d2 × 128 + d1 over 16384: 0x40, 0x00 gives 8192 / 16384 = 0.5 and 0x7F,
    // 0x7F gives 16383 / 16384. Controllers scale by 0.007874016, about 1/127, and both CC 11 and
    // CC 4 set expression.
    const Case cases[] = {
        {0xE0, 0x00, 0x40, kPitchBendId, 0.5f},
        {0xE3, 0x00, 0x00, kPitchBendId, 0.0f},
        {0xE0, 0x7F, 0x7F, kPitchBendId, 16383.0f / 16384.0f},
        {0xB0, 1, 127, kModulationWheelId, 127 * 0.007874016f},
        {0xB0, 1, 64, kModulationWheelId, 64 * 0.007874016f},
        {0xB2, 11, 32, kExpressionId, 32 * 0.007874016f},
        {0xB0, 4, 127, kExpressionId, 127 * 0.007874016f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        sendMidi({{0, c.status, c.d1, c.d2}});
        EXPECT_FLOAT_EQ(plugin->getParameter(c.id), c.value);
        // Reading the activity flag clears it: true once after a message, then false until the
        // next.
        EXPECT_TRUE(plugin->audio().takeMidiActivity());
        EXPECT_FALSE(plugin->audio().takeMidiActivity());
    }
    // 64 × 0.007874016 stays within 1e-6 of 64/127.
    EXPECT_NEAR(plugin->getParameter(kModulationWheelId), 64.0f / 127.0f, 1e-6f);

    entry->parameters.clear();
    sendMidi({{0, 0xB0, 7, 100}});  // volume: no control map assigns it, so nothing changes
    EXPECT_TRUE(entry->parameters.empty());
}

TEST_F(ObelvTest, PitchBendRangeSetsCoarseAndEnabled) {
    // Range 0 clears both parameters; the non-zero ranges leave the enabled parameter at 1.
    const std::pair<int, std::pair<float, float>> cases[] = {{48, {1.0f, 1.0f}}, {12, {0.5f, 1.0f}}, {0, {0.0f, 0.0f}}};
    for (const auto& [semitones, expected] : cases) {
        plugin->audio().onPitchBendRange(semitones);
        EXPECT_FLOAT_EQ(plugin->getParameter(kPitchBendCoarseId), expected.first) << semitones;
        EXPECT_FLOAT_EQ(plugin->getParameter(kPitchBendEnabledId), expected.second) << semitones;
    }
}

TEST_F(ObelvTest, ProcessLockSilencesReplacingAndLeavesAccumulatingAlone) {
    // The ten-output variant makes the silence check cover every output.
    make(kTenOutputVariant);
    // While the lock is raised, notes sent in wait in the queue.
    plugin->soundMap().getProcessLock().raise();
    sendMidi({{3, 0x90, 64, 80}});

    EXPECT_TRUE(allEqual(renderBlock(100, false, 0.7f), 0.0f)) << "every output silent";
    EXPECT_TRUE(allEqual(renderBlock(100, true, 0.7f), 0.7f)) << "accumulating outputs untouched";
    EXPECT_TRUE(entry->notes.empty());

    plugin->soundMap().getProcessLock().release();
    renderBlock(100);
    EXPECT_EQ(entry->notes, (std::vector<Note>{{64, 80, 0}})) << "notes queued meanwhile play after the release";
}

TEST_F(ObelvTest, ProcessLockGuardCountsHolders) {
    ProcessLockImpl& lock = plugin->soundMap().getProcessLock();
    {
        // Each guard raises the lock when built and releases it when destroyed: two nested guards
        // count 2, the lock stays raised after the inner one ends, and it drops only with the
        // outer one.
        ProcessLockGuard outer(lock);
        {
            ProcessLockGuard inner(lock);
            EXPECT_EQ(lock.count(), 2);
        }
        EXPECT_TRUE(lock.isRaised());
    }
    EXPECT_FALSE(lock.isRaised());
}

TEST_F(ObelvTest, ReplacingCallbackWritesEveryOutput) {
    for (const PluginVariant* variant : {&kStereoVariant, &kTenOutputVariant}) {
        SCOPED_TRACE(variant->productName);
        make(*variant);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int frames : {1, 43, 44, 45, 1001}) {
            // The NaN fill fails the isfinite check unless the callback overwrites every sample of
            // every output.
            const auto buffers = renderBlock(frames, false, nan);
            for (const auto& buffer : buffers)
                EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float s) { return std::isfinite(s); }))
                    << frames;
        }
    }
}

TEST_F(ObelvTest, TempoChangeReappliesSyncedSettingsOncePerChange) {
    // Sync settings of two patches, one switched on and one switched off.
    const std::int32_t lfo1SyncPatch2 = extendedId(2, ExtendedIndex::LFO1_SYNC);
    const std::int32_t lfo2SyncPatch5 = extendedId(5, ExtendedIndex::LFO2_SYNC);
    plugin->setParameter(lfo1SyncPatch2, 1.0f);
    plugin->setParameter(kDelaySyncId, 0.75f);
    plugin->setParameter(lfo2SyncPatch5, 0.0f);  // off: not re-applied
    auto countOf = [&](std::int32_t id) {
        return std::count_if(entry->parameters.begin(), entry->parameters.end(),
                             [id](const auto& entry) { return entry.first == id; });
    };

    // 120 is the tempo the plug-in starts with, so this block re-applies nothing.
    host.setTransport(44100.0, 64, 120.0);
    entry->parameters.clear();
    renderBlock(64);
    EXPECT_TRUE(entry->parameters.empty()) << "120 is the tempo the plug-in starts with";

    host.setTransport(44100.0, 64, 140.0);
    // Over two blocks after the change to 140, each synced setting that is on is sent once, the
    // off one never, and the delay sync value stays 0.75.
    renderBlock(64);
    renderBlock(64);
    EXPECT_EQ(plugin->audio().getHostTempo(), 140.0);
    EXPECT_EQ(countOf(lfo1SyncPatch2), 1);
    EXPECT_EQ(countOf(kDelaySyncId), 1);
    EXPECT_EQ(countOf(lfo2SyncPatch5), 0);
    EXPECT_EQ(plugin->getParameter(kDelaySyncId), 0.75f);

    host.setTransport(44100.0, 64, 0.0);
    // A tempo of 0 is stored as 0.0001, and the change re-applies the delay sync a second time.
    renderBlock(64);
    renderBlock(64);
    EXPECT_EQ(plugin->audio().getHostTempo(), 0.0001);
    EXPECT_EQ(countOf(kDelaySyncId), 2);

    // With TempoValid cleared, the new tempo of 90 is ignored.
    host.timeInfo().flags &= ~vst2::time_flags::TempoValid;
    host.timeInfo().tempo = 90.0;
    renderBlock(64);
    EXPECT_EQ(plugin->audio().getHostTempo(), 0.0001) << "a tempo without its valid flag is ignored";
}

// A host may set the rate inside its audio callback while another thread holds the engine (a chunk
// being restored, say): the call returns at once, and the next callback that gets the engine moves it
// to the new rate before it renders.
TEST_F(ObelvTest, ARateSetWhileAnotherThreadHoldsTheEngineReachesItWithTheNextCallback) {
    // Taken once so the engine's rate can be read while the other thread owns it.
    const SynthEngine& engine = plugin->audio().synthEngine();
    std::atomic<bool> holding{false}, letGo{false}, released{false};
    std::thread holder([&] {
        // Ownership lasts until letGo is set, or 5 seconds at most, so a failing test cannot hang
        // on the join.
        EngineAccess::Ownership owner(plugin->audio().access());
        holding = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!letGo && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        released = true;
    });
    while (!holding) std::this_thread::yield();

    // Returns while the holder still owns the engine; released still being false shows the call
    // did not wait.
    plugin->setSampleRate(48000.0f);
    EXPECT_FALSE(released) << "the rate waited for the engine";
    EXPECT_EQ(plugin->getSampleRate(), 48000.0f);
    EXPECT_EQ(engine.sampleRate(), 44100.0f) << "the engine is not taken from its holder";
    EXPECT_TRUE(allEqual(renderBlock(64), 0.0f)) << "a callback without the engine is silent";
    EXPECT_EQ(engine.sampleRate(), 44100.0f);
    letGo = true;
    holder.join();

    // The first callback after the holder lets go moves the engine to 48000 before rendering.
    renderBlock(64);
    EXPECT_EQ(engine.sampleRate(), 48000.0f);
}

TEST_F(ObelvTest, GestureBracketsReachTheHostOnlyForHostParameters) {
    struct Case {
        std::int32_t id;
        bool reachesHost;
    };
    // beginEdit and endEdit answer true for every id; only 10 and 548 are passed on to the host.
    const Case cases[] = {{10, true}, {548, true}, {2000, false}, {1000, false}, {-1, false}, {700, false}};
    for (const Case& c : cases) {
        host.clearCalls();
        EXPECT_TRUE(plugin->beginEdit(c.id)) << c.id;
        EXPECT_TRUE(plugin->endEdit(c.id)) << c.id;
        const auto begins = host.callsWith(vst2::HostOpcode::BeginEdit);
        const auto ends = host.callsWith(vst2::HostOpcode::EndEdit);
        EXPECT_EQ(begins.size(), c.reachesHost ? 1u : 0u) << c.id;
        EXPECT_EQ(ends.size(), c.reachesHost ? 1u : 0u) << c.id;
        // Checked for empty first so a missing call fails the size check instead of reading past
        // the vector.
        if (c.reachesHost && !begins.empty()) {
            EXPECT_EQ(begins[0].index, c.id);
        }
    }
}

TEST_F(ObelvTest, HostIdentification) {
    // Each check reads one of the two strings, so one vendor and one product can pass two checks
    // at once.
    host.setVendorString("ProTools");
    host.setProductString("Logic Pro X");
    EXPECT_TRUE(plugin->host().isHostProTools());
    EXPECT_FALSE(plugin->host().isHostFXpansion());
    EXPECT_TRUE(plugin->host().isHostLogic());
    host.setProductString("");
    EXPECT_TRUE(plugin->host().isHostLogic()) << "a host without a product string counts as Logic";
    host.setProductString("Reaper");
    EXPECT_FALSE(plugin->host().isHostLogic());
    host.setVendorString("FXpansion Audio");
    EXPECT_TRUE(plugin->host().isHostFXpansion());
    EXPECT_FALSE(plugin->host().isHostProTools());
}

TEST_F(ObelvTest, WithoutHostCallbackThePropertiesStayTheDefaults) {
    // Built with no host callback and no editor factory, so the AEffect keeps its defaults.
    Obelv orphan(nullptr, kStereoVariant);
    EXPECT_EQ(orphan.getAeffect()->numInputs, 1);
    EXPECT_NE(orphan.getAeffect()->uniqueID, vst2::fourCharId("OBV2"));
    EXPECT_EQ(orphan.getAeffect()->flags & vst2::effect_flags::IsSynth, 0);
    // Patch number parameter 3 reads 3.0 straight from the record's defaults.
    EXPECT_EQ(orphan.getParameter(kPatchNumberFirstId + 3), 3.0f) << "the record holds its defaults";
}

TEST_F(ObelvTest, EditorServices) {
    EXPECT_NE(plugin->getObelvEditor(), nullptr);
    // The host sees the same object as getObelvEditor, reached through EditorBase.
    EXPECT_EQ(plugin->getEditor(), dynamic_cast<vst2::EditorBase*>(plugin->getObelvEditor())) << "the host's editor";
    EXPECT_TRUE(plugin->getAeffect()->flags & vst2::effect_flags::HasEditor);
    int x = -1, y = -1;
    EXPECT_TRUE(plugin->host().setEditorOrigin(12, 34));
    // Reads back, through its two out-parameters, the origin that setEditorOrigin stored.
    plugin->host().getEditorOrigin(x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(12, 34));
    EXPECT_STREQ(plugin->getParameterDisplayName(123), "Amount Mod9");
    // The chorus speed's display name follows the chorus type: with the type at 1 it reads
    // "Tremolo Speed".
    plugin->setParameter(kChorusTypeId, 1.0f);
    EXPECT_STREQ(plugin->getParameterDisplayName(kChorusSpeedId), "Tremolo Speed");
    EXPECT_EQ(plugin->audio().getVoiceState(0), 0);
}

}  // namespace
}  // namespace obel
