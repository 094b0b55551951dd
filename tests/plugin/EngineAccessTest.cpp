// Parameter changes from another thread while a simulated audio callback holds and drains the
// engine: nothing is lost or reordered, and the end state equals the same changes made on one thread.
#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include "plugin/EngineAccess.h"
#include "parameters/ParameterCurves.h"
#include "parameters/RecordWords.h"
#include "tests/plugin/DispatcherFixture.h"

namespace obel::test {
namespace {

// One instrument: engine, record, host, recorder and dispatcher.
struct Instrument {
    Instrument() {
        EngineCommand init{};
        init.sampleRate = 44100.0f;
        init.count = 2;
        engine.init(init);
        host.keepEditorCalls = false;
        recorder.keepCommands = false;
        dispatcher.setObserver(&recorder);
    }
    ~Instrument() { engine.free(); }

    SynthEngine engine;
    ProgramRecord record = makeDefaultProgramRecord();
    FakeDispatcherHost host;
    EngineCallRecorder recorder;
    ParameterDispatcher dispatcher{engine, host, &record, 1};
};

struct Change {
    ParameterId id;
    float value;
};

// A program of changes over ids with visible engine effects: filters, voice settings, zones, patch
// numbers, routing switches, matrix choices and the matrix switch.
std::vector<Change> makeProgram(int length) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> position(0.0f, 1.0f);
    std::vector<Change> program;
    program.push_back({kModulationMatrixOnId, 1.0f});
    for (int voice = 0; voice < 8; ++voice) program.push_back({kPatchNumberFirstId + voice, float(voice % 4)});
    const ExtendedIndex switches[] = {ExtendedIndex::ON_HIGHT1,  ExtendedIndex::ON_LOW1, ExtendedIndex::OSC1_ON_SIN,
                                      ExtendedIndex::ON_HIGHT2,  ExtendedIndex::ON_LOW2, ExtendedIndex::OSC2_ON_SIN,
                                      ExtendedIndex::OSC2_DERIVE};
    for (int i = 0; i < length; ++i) {
        const int patch = static_cast<int>(random() % 4);
        switch (random() % 10) {
            case 0: program.push_back({perPatchId(patch, PatchIndex::CUTOFF_LOW1), position(random)}); break;
            case 1: program.push_back({perPatchId(patch, PatchIndex::RES_HIGHT2), position(random)}); break;
            case 2: program.push_back({kVoicePanFirstId + int(random() % 8), position(random)}); break;
            case 3: program.push_back({kVoiceLevelFirstId + int(random() % 8), position(random)}); break;
            case 4: program.push_back({kZoneFirstId + int(random() % 20), float(random() % 100)}); break;
            case 5:
                if (random() % 8 == 0)
                    program.push_back({kPatchNumberFirstId + int(random() % 8), float(random() % 4)});
                break;
            case 6:
            case 7: program.push_back({extendedId(patch, switches[random() % 7]), float(random() % 2)}); break;
            case 8: {
                // Destination choices stay inside 0-38: an out-of-range one keeps whatever route the
                // slot had, so its effect depends on which earlier values were applied.
                const int slotWord = int(random() % 20);
                const float choice = slotWord % 2 == 0 ? float(random() % 39) : float(random() % 20);
                program.push_back({extendedId(patch, ExtendedIndex::MODULATION01_OUTPUT) + slotWord, choice});
                break;
            }
            default:
                if (random() % 16 == 0) program.push_back({kModulationMatrixOnId, float(random() % 2)});
                break;
        }
    }
    return program;
}

void expectSameState(const Instrument& a, const Instrument& b) {
    EXPECT_EQ(std::memcmp(&a.record, &b.record, sizeof a.record), 0);
    EXPECT_TRUE(a.recorder.routes.sameRoutes(b.recorder.routes));
    for (int voice = 0; voice < 8; ++voice) {
        EXPECT_EQ(std::memcmp(&a.dispatcher.routingState(voice), &b.dispatcher.routingState(voice),
                              sizeof(VoiceRoutingState)),
                  0);
        for (int patch = 0; patch < 8; ++patch)
            EXPECT_EQ(a.dispatcher.patchVoice(patch, voice), b.dispatcher.patchVoice(patch, voice));
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const SlotSettings& x = a.engine.slot(slot);
        const SlotSettings& y = b.engine.slot(slot);
        EXPECT_EQ(std::memcmp(x.cutoff, y.cutoff, sizeof x.cutoff), 0) << slot;
        EXPECT_EQ(std::memcmp(x.resonance, y.resonance, sizeof x.resonance), 0) << slot;
        EXPECT_EQ(x.pan, y.pan) << slot;
        EXPECT_EQ(x.level, y.level) << slot;
        EXPECT_EQ(x.balance, y.balance) << slot;
    }
    for (int zone = 0; zone < kZoneCount; ++zone) {
        EXPECT_EQ(a.engine.zone(zone).lowKey, b.engine.zone(zone).lowKey);
        EXPECT_EQ(a.engine.zone(zone).highKey, b.engine.zone(zone).highKey);
        EXPECT_EQ(a.engine.zone(zone).channel, b.engine.zone(zone).channel);
        EXPECT_EQ(a.engine.zone(zone).assignMode, b.engine.zone(zone).assignMode);
    }
}

TEST(EngineAccessTest, ChangesFromAnotherThreadEndAsTheSameChangesMadeOnOneThread) {
    const std::vector<Change> program = makeProgram(3000);

    Instrument reference;
    for (const Change& change : program) reference.dispatcher.setParameter(change.id, change.value);

    Instrument live;
    EngineAccess access(live.dispatcher);
    std::atomic<bool> producing{true};
    std::atomic<int> silentCallbacks{0};
    std::thread audio([&] {
        float left[64], right[64];
        float* outputs[2] = {left, right};
        while (producing.load()) {
            if (!access.tryEnterAudio()) {
                silentCallbacks.fetch_add(1);  // another thread is applying changes: this buffer is silent
                std::this_thread::yield();
                continue;
            }
            access.drainPending();
            int frames = 64, more = 0;
            live.engine.pullReplacing(outputs, 0, frames, more);
            access.leaveAudio();
        }
    });
    int unreadValues = 0;
    for (const Change& change : program) {
        access.setParameter(change.id, change.value);
        // The stored value reads back at once, whoever applies it (source choices out of range are
        // rewritten by their case, host parameters clamped).
        const bool sourceChoice = change.id >= kExtendedBase &&
                                  (change.id - kExtendedBase) % kExtendedIndexCount >= 24 &&
                                  (change.id - kExtendedBase) % 2 == 1;
        if (!sourceChoice && change.value <= 1.0f && live.dispatcher.readParameter(change.id) != change.value)
            ++unreadValues;
    }
    producing.store(false);
    audio.join();
    EXPECT_EQ(unreadValues, 0);
    { EngineAccess::Ownership flush(access); }

    expectSameState(live, reference);
}

TEST(EngineAccessTest, SetsApplyAtOnceForTheHolderAndWaitForItElsewhere) {
    Instrument instrument;
    EngineAccess access(instrument.dispatcher);
    const ParameterId pan = kVoicePanFirstId + 1;
    {
        EngineAccess::Ownership held(access);
        EXPECT_TRUE(access.heldByThisThread());
        access.setParameter(pan, 0.25f);
        EXPECT_FLOAT_EQ(instrument.engine.slot(1).pan, 0.77f);
        EngineAccess::Ownership nested(access);  // nests without waiting
    }
    EXPECT_FALSE(access.heldByThisThread());

    ASSERT_TRUE(access.tryEnterAudio());
    EXPECT_FALSE(access.tryEnterAudio());
    access.setParameter(kExpressionId, 0.3f);  // held: direct
    EXPECT_FLOAT_EQ(instrument.engine.controllers().expressionTarget, 0.3f);
    access.leaveAudio();

    // A change queued while another thread holds the token is applied by that holder.
    ASSERT_TRUE(access.tryEnterAudio());
    std::thread other([&] { access.setParameter(kModulationWheelId, 0.9f); });
    other.join();
    EXPECT_FLOAT_EQ(instrument.dispatcher.readParameter(kModulationWheelId), 0.9f);  // stored at once
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.0f);
    access.drainPending();
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.9f);
    access.leaveAudio();
}

// From the host's resume on, a callback may come at any moment: a thread that took the engine for
// its own change then would silence it. Other threads leave their changes to the callbacks from the
// resume on, not only once the first callback has run; after a suspend they apply them at once.
TEST(EngineAccessTest, FromTheResumeOnOtherThreadsLeaveTheirChangesToTheCallbacks) {
    Instrument instrument;
    EngineAccess access(instrument.dispatcher);
    auto setElsewhere = [&](float value) {
        std::thread other([&] { access.setParameter(kModulationWheelId, value); });
        other.join();
    };
    access.processingStarted(64);
    setElsewhere(0.9f);
    EXPECT_FLOAT_EQ(instrument.dispatcher.readParameter(kModulationWheelId), 0.9f);  // stored at once
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.0f);              // left to the callback
    ASSERT_TRUE(access.tryEnterAudio());
    access.drainPending();
    access.leaveAudio();
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.9f);

    access.processingStopped();
    setElsewhere(0.4f);
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.4f);
}

TEST(EngineAccessTest, AFullQueueMakesTheProducerWaitAndLosesNothing) {
    Instrument instrument;
    EngineAccess access(instrument.dispatcher);
    ASSERT_TRUE(access.tryEnterAudio());  // the "callback" holds the engine meanwhile
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i <= EngineAccess::kPendingCapacity + 10; ++i)
            access.setParameter(kVoiceLevelFirstId + i % 8, (i % 100) / 100.0f);
        done.store(true);
    });
    // Let the producer fill the queue, then end the callback: the producer takes over.
    while (!done.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (access.heldByThisThread()) {
            access.drainPending();
            access.leaveAudio();
        }
    }
    producer.join();
    { EngineAccess::Ownership flush(access); }
    for (int v = 0; v < 8; ++v) {
        const float stored = instrument.dispatcher.readParameter(kVoiceLevelFirstId + v);
        EXPECT_FLOAT_EQ(instrument.engine.slot(v).level, curveVoiceLevel(stored)) << v;
    }
}

// A restore holds the engine and rebuilds the record while another thread sets a parameter: the
// value the rebuild overwrote comes back with its queued change, so record, read-back and engine
// agree once the restore is done.
TEST(EngineAccessTest, AChangeQueuedDuringARestoreSurvivesTheRebuiltRecord) {
    Instrument instrument;
    EngineAccess access(instrument.dispatcher);
    const ParameterId pan = kVoicePanFirstId + 1;
    {
        EngineAccess::Ownership restore(access);
        std::thread automation([&] { access.setParameter(pan, 0.25f); });
        automation.join();
        copyWords(instrument.record, makeDefaultProgramRecord());  // the restored record
        instrument.dispatcher.setProgram(0, ChangeOrigin::Host);   // re-applied
    }
    EXPECT_FLOAT_EQ(instrument.dispatcher.readParameter(pan), 0.25f);
    EXPECT_FLOAT_EQ(instrument.engine.slot(1).pan, 0.77f);
}

// The audio thread between callbacks (host automation there) never waits: with another thread
// holding the engine its change is queued and reaches the engine with the holder's release.
TEST(EngineAccessTest, TheAudioThreadQueuesInsteadOfWaitingForTheEngine) {
    Instrument instrument;
    EngineAccess access(instrument.dispatcher);
    access.audioCallbackStarts(64);  // this thread is the audio thread
    ASSERT_TRUE(access.tryEnterAudio());
    access.leaveAudio();

    std::promise<void> holding, done;
    std::thread restore([&] {
        EngineAccess::Ownership held(access);
        holding.set_value();
        done.get_future().wait();
    });
    holding.get_future().wait();
    access.setParameter(kModulationWheelId, 0.9f);  // returns at once
    EXPECT_FLOAT_EQ(instrument.dispatcher.readParameter(kModulationWheelId), 0.9f);
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.0f);
    done.set_value();
    restore.join();
    EXPECT_FLOAT_EQ(instrument.engine.controllers().wheelTarget, 0.9f);
}

// The same with more changes than the queue holds: the audio thread still never waits, and every
// id ends at its newest value in the engine.
TEST(EngineAccessTest, TheAudioThreadOverflowingTheQueueLosesNoFinalValue) {
    Instrument instrument;
    EngineAccess access(instrument.dispatcher);
    access.audioCallbackStarts(64);

    std::promise<void> holding, done;
    std::thread restore([&] {
        EngineAccess::Ownership held(access);
        holding.set_value();
        done.get_future().wait();
    });
    holding.get_future().wait();
    const int sets = EngineAccess::kPendingCapacity + 100;
    for (int i = 0; i < sets; ++i) access.setParameter(kVoiceLevelFirstId + i % 8, (i % 97) / 100.0f);
    EXPECT_GT(access.overflowedChanges(), 0u);
    done.set_value();
    restore.join();
    for (int v = 0; v < 8; ++v) {
        // The newest value is one of the marked ones: the older queued values of its id must not
        // come back over it when the queue drains.
        const int last = sets - 1 - (sets - 1 - v) % 8;
        const float stored = instrument.dispatcher.readParameter(kVoiceLevelFirstId + v);
        EXPECT_EQ(stored, (last % 97) / 100.0f) << v;
        EXPECT_FLOAT_EQ(instrument.engine.slot(v).level, curveVoiceLevel(stored)) << v;
    }
}

}  // namespace
}  // namespace obel::test
