// What the plug-in tells its host after its own work, sent only while the sender holds no lock.
#pragma once

#include "platform/RankedMutex.h"
#include "platform/vst2/EffectBase.h"
#include "plugin/DeferredCall.h"
#include "parameters/ParameterIds.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace obel {

// Two notices: the host should read names and values again (UpdateDisplay), and a host parameter
// moved (Automate), which a player's load or the Sound MAP's program sends for every host
// parameter. A host may answer either by calling the plug-in straight back on the same thread
// (closing the editor, reading the chunk, reading or setting parameters), so neither goes to the
// host while the sending thread holds a lock of the order (platform/LockOrder.h). A notice raised
// under a lock is held back and goes once the operation has let its locks go:
// - raised inside a host's call into the plug-in: at the end of that call, on that call's thread;
// - else from the message thread, from a stack that holds no editor code (a host may close the
//   editor in its answer), once the instance's operations are over: the message thread only tries
//   their locks and tries again a little later, as it does for a MIDI program change.
// Never at the end of another host call, nor on another thread: the host's idle or audio thread may
// call in while the editor's load still runs on the message thread.
// Several notices held back together go as one: Automate once per parameter with its value at that
// moment, then UpdateDisplay once. The audio callbacks and threads that hold no lock send at once.
class HostNotices {
public:
    // Keeps the references; the locks are those of the instance's operations (the UI operations and
    // the program loads), which the message thread tries before it sends.
    HostNotices(vst2::EffectBase& effect, RankedRecursiveMutex& uiOperations, RankedRecursiveMutex& programLoads);
    HostNotices(const HostNotices&) = delete;
    HostNotices& operator=(const HostNotices&) = delete;

    // The end of the instance's construction: what its making raised goes now (the host is asked to
    // read what the start-up preset set). Until then every notice waits.
    void open();
    // The start of the instance's destruction: a sending in progress on the message thread ends
    // first; notices raised afterwards go nowhere.
    void close();

    // Any thread; the audio callbacks send at once.
    void updateDisplay();
    // A host parameter (0-548) now holds value; other ids are ignored.
    void reportAutomation(ParameterId id, float value);

    // The host's thread, at the end of its call into the plug-in, with no lock held: what that thread
    // raised inside the call goes now.
    void hostCallEnded();

    // Whether notices wait to be sent or are being sent. Any thread.
    bool isHoldingBack() const;

private:
    static constexpr int kWordBits = 64;
    static constexpr int kAutomationWords = (kHostParameterCount + kWordBits - 1) / kWordBits;
    // Threads that may be inside host calls at once, each with notices of its own held back (the
    // host's UI, idle and audio threads, and one more); a further one leaves its notices to the
    // message thread.
    static constexpr int kHostCallerSlots = 4;

    // Notices held back for one sender, marked by any thread, taken by the sender.
    class Held {
    public:
        void markDisplay() { display.store(true, std::memory_order_release); }
        void markAutomation(ParameterId id) {
            automated[id / kWordBits].fetch_or(std::uint64_t{1} << (id % kWordBits), std::memory_order_acq_rel);
        }
        bool isEmpty() const;
        // Sends what is marked and forgets it: each parameter with the value it holds now.
        void send(vst2::EffectBase& effect);
        // Hands what is marked to another sender.
        void moveTo(Held& other);

    private:
        std::atomic<bool> display{false};
        std::atomic<std::uint64_t> automated[kAutomationWords] = {};
    };
    // The notices one thread raised inside its host calls into the instance; a free slot has no caller.
    struct HostCallerSlot {
        std::atomic<std::thread::id> caller{};
        Held held;
    };

    bool sendsAtOnce() const;
    // Marks a notice raised now on this thread where it waits: with the thread's own host call, or
    // for the message thread, which is then asked to send.
    template <typename Mark>
    void holdBack(Mark mark);
    HostCallerSlot* slotOfThisThread();
    void send(Held& held);
    void sendFromMessageThread();

    vst2::EffectBase& effect;
    RankedRecursiveMutex& uiOperations;
    RankedRecursiveMutex& programLoads;
    enum class State { Making, Open, Closed };
    std::atomic<State> state{State::Making};
    std::atomic<int> sendings{0};  // threads sending held-back notices
    Held forMessageThread;         // raised outside host calls, or while the instance was made
    HostCallerSlot hostCallers[kHostCallerSlots];
    // Declared last: destroyed first, so no sending runs on a half-destroyed object.
    DeferredCall messageThreadSend{[this] { sendFromMessageThread(); }};
};

}  // namespace obel
