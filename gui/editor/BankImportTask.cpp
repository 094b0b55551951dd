// The toolbar's bank import on its own thread: staged without a lock, committed under the library's.
#include "gui/editor/BankImportTask.h"

#include "platform/PluginFilePin.h"
#include "platform/gui/MessageThread.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace obel {

namespace {

// How long an exit of the process waits at most for imports still at work. A stop takes effect at the
// next preset, or at once during the flush of a staged bank to the disk, which is then left to end in
// a process of its own (DeferredFileSync::sync): the limit is only a bound for the unforeseen.
constexpr std::chrono::seconds kExitWaitLimit{5};

// The import threads of the process that have not yet finished their work: a stopped one may still
// run after the last instance has gone.
std::atomic<int> importsAtWork{0};
// Set by the exit: running imports stop as if their editors had closed.
std::atomic<bool> exiting{false};

// Destroyed by the exit (or the unloading of the file, when no import runs). Made at the first
// import, after the objects of the message thread and the library, so destroyed before them.
struct ExitWait {
    ~ExitWait() {
        exiting = true;
        const auto giveUp = std::chrono::steady_clock::now() + kExitWaitLimit;
        while (importsAtWork.load() > 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

}  // namespace

struct BankImportTask::Run {
    // working -> committing -> committed, or working -> stopped (before the commit only).
    enum class Phase { working, committing, committed, stopped };

    ~Run() {
        if (!thread.joinable()) return;
        if (thread.get_id() != std::this_thread::get_id()) {
            thread.join();
            return;
        }
        // The last hold went on the thread itself (no message thread to join it): it cannot be joined,
        // so the file it runs in is let go once the thread has left it; but not at the exit, whose
        // handlers in the file would run on while it went.
        thread.detach();
        if (exiting.load())
            filePin.keepForever();
        else
            filePin.releaseWhenThisThreadEnds();
    }

    bool stopAsked() const { return phase.load() == Phase::stopped || exiting.load(); }

    std::atomic<Phase> phase{Phase::working};
    std::atomic<bool> ended{false};      // the result is known: another import may start
    std::atomic<bool> abandoned{false};  // stopped by the task: nothing is reported
    std::thread thread;
    std::promise<void> launched;  // `thread` is set
    std::future<void> launchedSignal = launched.get_future();
    PluginFilePin filePin;  // released once the thread is joined
};

BankImportTask::~BankImportTask() { stop(); }

bool BankImportTask::isRunning() const { return current != nullptr && !current->ended.load(); }

bool BankImportTask::start(InstrumentInterface::Plugin& plugin, const PathSettings& settings,
                           std::unique_ptr<CCPFileIO> file, Finished finished) {
    if (isRunning() || file == nullptr) return false;
    static ExitWait exitWait;
    current = std::make_shared<Run>();
    importsAtWork.fetch_add(1);
    const std::string bankFile = file->getSourcePath();
    current->thread =
        std::thread(work, current, std::ref(plugin), settings, std::move(file), bankFile, std::move(finished));
    current->launched.set_value();
    return true;
}

void BankImportTask::stop() {
    if (current == nullptr) return;
    current->abandoned = true;
    auto working = Run::Phase::working;
    if (!current->phase.compare_exchange_strong(working, Run::Phase::stopped))
        while (current->phase.load() == Run::Phase::committing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread and its message hold the rest.
    current.reset();
}

void BankImportTask::work(std::shared_ptr<Run> run, InstrumentInterface::Plugin& plugin, const PathSettings& settings,
                          std::unique_ptr<CCPFileIO> file, const std::string& bankFile, Finished finished) {
    run->launchedSignal.wait();
    BankImportResult result = BankImportResult::nothingRead;
    {
        BankImport job(settings);
        result = job.stage(*file, [&run] { return run->stopAsked(); });
        file->close();
        if (result == BankImportResult::imported) {
            auto working = Run::Phase::working;
            if (!exiting.load() && run->phase.compare_exchange_strong(working, Run::Phase::committing)) {
                result = plugin.commitImport(job);
                run->phase = Run::Phase::committed;
            } else {
                result = BankImportResult::stopped;
            }
        }
        // The job's end sets aside what a stopped or failed import wrote, unless the process is exiting:
        // then the next opening of the library does.
        if (exiting.load() && result != BankImportResult::imported) job.leaveStaging();
    }
    // Only the editor's close stops an import before the exit: the player hears of it at the next open.
    if (result == BankImportResult::stopped && !exiting.load())
        holdLibraryNotice(kImportStoppedTitle, importStoppedMessage(bankFile));
    run->ended = true;
    // Once the message thread has run this, the thread is joined; when it no longer runs, the message
    // goes on this thread.
    MessageThread::post([run = std::move(run), finished = std::move(finished), result]() mutable {
        const bool report = !run->abandoned.load();
        run.reset();
        if (report) finished(result);
    });
    // Last: an exit waits for the choice above between keeping the file and letting it go.
    importsAtWork.fetch_sub(1);
}

}  // namespace obel
