// The process's JUCE message thread: started by the first user, stopped by the last or at exit.
#include "platform/gui/MessageThread.h"

#include "platform/PluginFilePin.h"
#include "platform/RankedMutex.h"
#include "platform/gui/JuceGuiSupport.h"
#include "platform/gui/XErrorGuard.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace obel {

namespace {

// How long an exit waits for the thread to shut JUCE down before it leaves the thread to the end of
// the process. The shutdown itself takes a few milliseconds.
constexpr std::chrono::seconds kExitStopLimit{2};
// How long the exit handler tries to take the lifecycle lock another host thread may hold.
constexpr std::chrono::seconds kExitLockLimit{1};

// One run of the thread, from start to the end of its JUCE shutdown. Allocated with new and only
// deleted after a join: never destroyed while its std::thread is joinable.
struct Runner {
    std::thread thread;
    std::promise<void> finished;  // set as the thread's last act
    std::future<void> finishedSignal = finished.get_future();
    pid_t process = ::getpid();  // a child made by fork() has no such thread
    // Keeps the plug-in file loaded while the thread runs: a host that unloads it with instances still
    // open (or before its last close has returned) must not unmap the code the thread executes.
    // Unloading would also run the exit handler below inside the loader's lock, where stopping threads
    // can deadlock (a thread that ends takes that lock). Released once the thread is joined.
    PluginFilePin filePin;
};

// std::mutex has a constant initialiser and a trivial destructor: usable during static destruction.
std::mutex lifecycleMutex;  // guards userCount and currentRunner
int userCount = 0;
Runner* currentRunner = nullptr;

std::atomic<bool> dispatching{false};
std::atomic<std::thread::id> messageThreadId{};

// The post gate: posts in progress are counted; the thread refuses new ones before it tears down.
std::atomic<bool> acceptingPosts{false};
std::atomic<int> postsInProgress{0};

void shutDownOnThisThread() {
    acceptingPosts.store(false, std::memory_order_seq_cst);
    while (postsInProgress.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    dispatching = false;
    stopJuceGui();
    // Deletes the timer thread, the desktop, the queue with the messages still in it and the
    // message manager; a later acquire starts afresh.
    juce::shutdownJuce_GUI();
    // JUCE's display is closed: no error of its windows comes any more.
    stopXErrorGuard();
    messageThreadId = std::thread::id{};
}

void runMessageThread(Runner* runner, std::promise<void>* ready) {
    messageThreadId = std::this_thread::get_id();
    // The message manager is created here, which makes this thread JUCE's message thread.
    juce::initialiseJuce_GUI();
    startJuceGui();
    // Makes JUCE's process-wide holder of the current thread now, before the exit handler is
    // registered: an exit destroys it only after the handler has stopped JUCE's own threads.
    juce::Thread::getCurrentThread();
    dispatching = true;
    acceptingPosts = true;
    ready->set_value();

    juce::MessageManager::getInstance()->runDispatchLoop();

    shutDownOnThisThread();
    runner->finished.set_value();
}

// Asks the loop to end. stopDispatchLoop runs on the message thread itself, so the flag it writes
// into the message manager is written before the thread can delete it.
bool requestStop() {
    return MessageThread::post([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
}

// Takes the runner out of service; the caller then owns it. Called with lifecycleMutex held.
Runner* detachCurrentRunner() {
    Runner* runner = currentRunner;
    currentRunner = nullptr;
    return runner;
}

void joinAndDelete(Runner* runner) {
    runner->thread.join();
    // The host still holds the file while it calls us, so the pin's release never unmaps the running
    // code.
    delete runner;
}

// A runner released on the message thread itself: the thread cannot join itself, so it is joined
// by the next start or by the exit, once its loop has returned.
Runner* retiringRunner = nullptr;  // guarded by lifecycleMutex

void joinRetiringRunner() {
    if (retiringRunner != nullptr) joinAndDelete(std::exchange(retiringRunner, nullptr));
}

// Stops the runner's thread and joins it, waiting a bounded time only; a thread that does not
// finish in time is detached and left to the end of the process with its state.
void stopWithinLimit(Runner* runner, bool stopRequested) {
    if (runner->process != ::getpid() || runner->thread.get_id() == std::this_thread::get_id())
        return;  // not in this process (a child made by fork()), or the exit runs on the thread
    if (!stopRequested) stopRequested = requestStop();
    // The file stays pinned: the pin may be the last hold on it, and the process is ending anyway.
    runner->filePin.keepForever();
    if (stopRequested && runner->finishedSignal.wait_for(kExitStopLimit) == std::future_status::ready)
        joinAndDelete(runner);
    else
        runner->thread.detach();
}

void stopAtExit() {
    std::unique_lock<std::mutex> lock(lifecycleMutex, std::defer_lock);
    const auto giveUp = std::chrono::steady_clock::now() + kExitLockLimit;
    while (!lock.try_lock()) {
        // The exiting thread may hold it itself (exit called from inside a host callback).
        if (std::chrono::steady_clock::now() >= giveUp) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (Runner* retiring = std::exchange(retiringRunner, nullptr)) stopWithinLimit(retiring, true);
    if (Runner* runner = detachCurrentRunner()) stopWithinLimit(runner, false);
}

// The exit (or the unloading of the file) runs the destructors of static objects in the reverse order
// of their construction, so this one runs before every object made before it.
struct ExitHandler {
    ~ExitHandler() { stopAtExit(); }
};

}  // namespace

void MessageThread::acquire() {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    if (userCount++ > 0) return;
    // The first user waits below until the thread dispatches.
    HeldRankedLocks::checkNoneHeldBeforeWaitingForMessageThread("MessageThread::acquire");
    joinRetiringRunner();

    auto runner = std::make_unique<Runner>();
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    runner->thread = std::thread(runMessageThread, runner.get(), &ready);
    // The first instance goes on only once timers and windows can work.
    started.wait();
    currentRunner = runner.release();
    // Registered once the thread has started JUCE: the exit runs it before it destroys the
    // process-wide objects that JUCE made on its first start and still needs for its shutdown.
    static ExitHandler exitHandler;
}

void MessageThread::release() {
    std::lock_guard<std::mutex> lock(lifecycleMutex);
    if (userCount == 0 || --userCount > 0) return;
    Runner* runner = detachCurrentRunner();
    if (runner == nullptr) return;
    requestStop();
    if (isCurrentThread()) {
        retiringRunner = runner;
        return;
    }
    // The join waits until the thread has run the messages before the stop.
    HeldRankedLocks::checkNoneHeldBeforeWaitingForMessageThread("MessageThread::release");
    joinAndDelete(runner);
}

bool MessageThread::isRunning() { return dispatching.load(); }

bool MessageThread::isCurrentThread() { return messageThreadId.load() == std::this_thread::get_id(); }

bool MessageThread::post(std::function<void()> function) {
    postsInProgress.fetch_add(1, std::memory_order_seq_cst);
    bool posted = false;
    if (acceptingPosts.load(std::memory_order_seq_cst)) posted = juce::MessageManager::callAsync(std::move(function));
    postsInProgress.fetch_sub(1, std::memory_order_seq_cst);
    return posted;
}

namespace {

// The waiting side of callAndWait. The posted message holds the only references to its Signal:
// when the message is destroyed, run or not (a queue deleted at shutdown), the waiter wakes.
struct CallCompletion {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    bool ran = false;
};

class CompletionSignal {
public:
    explicit CompletionSignal(std::shared_ptr<CallCompletion> completion) : completion(std::move(completion)) {}
    ~CompletionSignal() {
        {
            std::lock_guard<std::mutex> lock(completion->mutex);
            completion->released = true;
        }
        completion->wake.notify_all();
    }
    CompletionSignal(const CompletionSignal&) = delete;
    CompletionSignal& operator=(const CompletionSignal&) = delete;

    void markRan() {
        std::lock_guard<std::mutex> lock(completion->mutex);
        completion->ran = true;
    }

private:
    std::shared_ptr<CallCompletion> completion;
};

}  // namespace

bool MessageThread::callAndWait(const std::function<void()>& function) {
    if (isCurrentThread()) {
        function();
        return true;
    }
    // Checked whether or not the thread runs now: the path is the same when it does.
    HeldRankedLocks::checkNoneHeldBeforeWaitingForMessageThread("MessageThread::callAndWait");
    if (!isRunning()) return false;
    auto completion = std::make_shared<CallCompletion>();
    {
        auto signal = std::make_shared<CompletionSignal>(completion);
        // A refused post destroys the function (and with it the last signal) before it returns.
        post([&function, signal] {
            function();
            signal->markRan();
        });
    }
    std::unique_lock<std::mutex> lock(completion->mutex);
    completion->wake.wait(lock, [&] { return completion->released; });
    return completion->ran;
}

bool MessageThread::callOnJuceMessageThread(const std::function<void()>& function) {
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr) return false;
    if (messageManager->isThisTheMessageThread()) {
        function();
        return true;
    }
    return callAndWait(function);
}

}  // namespace obel
