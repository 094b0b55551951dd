// The toolbar's import waits for the player twice, each time in a modal loop on the message thread:
// in the file dialog, and, for a damaged file, in the "Import failed" box. Neither loop runs with a
// lock held: meanwhile the host's chunk request returns at once, and the host may close the
// importing instance (a second instance keeps the message thread), after which nothing of that
// instance is reached (CI runs these under AddressSanitizer too).
#include "platform/RankedMutex.h"
#include "platform/gui/MessageThread.h"
#include "plugin/Obelv.h"
#include "presets/CCPFileIO.h"
#include "presets/UserMessages.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/gui/EditorScripts.h"
#include "tests/support/presets/PresetLibraryFixture.h"
#include "tools/editorshot/EditorHarness.h"
#include "tools/vsthost/RecordingHost.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

using Clock = std::chrono::steady_clock;

// What a host may take for a chunk request that returns at once.
constexpr auto kChunkRequestLimit = std::chrono::milliseconds(100);
// Past this a wait that should have ended has not: the test goes on to its failure.
constexpr auto kGiveUp = std::chrono::seconds(10);
// The toolbar's import button, in editor window pixels.
constexpr const char* kClickImport = "click 522 10\n";

// A modal loop as JUCE's windows run theirs: the message loop, on the message thread, until the test
// lets it end. It notes how many ranked locks that thread held when it began.
class HeldLoop {
public:
    void run() {
        locksHeld = HeldRankedLocks::count();
        running = true;
        while (!ended) juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        running = false;
        returned = true;
    }
    bool awaitRunning() const {
        return test::eventually([this] { return running.load(); }, kGiveUp);
    }
    void end() { ended = true; }
    bool awaitReturned() const {
        return test::eventually([this] { return returned.load(); }, kGiveUp);
    }
    int ranLocksHeld() const { return locksHeld; }

private:
    std::atomic<bool> running{false}, ended{false}, returned{false};
    std::atomic<int> locksHeld{-1};
};

// The import dialog answers one file, at once or at the end of its loop.
class ChosenFile : public FileDialogProvider {
public:
    ChosenFile(std::string path, HeldLoop* loop) : path(std::move(path)), loop(loop) { setFileDialogProvider(this); }
    ~ChosenFile() override { setFileDialogProvider(nullptr); }
    std::string chooseFileToOpen(const std::string&, const std::string&, const std::string&) override {
        if (loop != nullptr) loop->run();
        return path;
    }
    std::string chooseFileToSave(const std::string&, const std::string&, const std::string&) override { return {}; }
    bool confirmReplace(const std::string&, const std::string&) override { return false; }

private:
    std::string path;
    HeldLoop* loop;
};

// The alert window: records each box and, when given a loop, stays until that loop ends.
class Boxes : public MessageBoxProvider {
public:
    explicit Boxes(HeldLoop* loop) : loop(loop) { setMessageBoxProvider(this); }
    ~Boxes() override { setMessageBoxProvider(nullptr); }
    void showWarning(const std::string& title, const std::string& message) override {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            shown.push_back(title + ": " + message);
        }
        if (loop != nullptr) loop->run();
    }
    std::vector<std::string> all() {
        const std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }

private:
    HeldLoop* loop;
    std::mutex mutex;
    std::vector<std::string> shown;
};

const std::vector<std::string> kImportFailed = {"Import failed: Your file seems to be corrupted !"};

// An instance as a host makes it, without an editor.
std::unique_ptr<Obelv> makeInstance(vsthost::RecordingHost& host) {
    vsthost::RecordingHost::LoadingScope scope(host);
    auto instance = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant, nullptr);
    host.attach(instance->getAeffect());
    return instance;
}

class ImportModalLoop : public ::testing::Test {
protected:
    // A bank file whose second chunk is no bank name.
    ImportModalLoop() { test::writeBytes(damaged, test::chunk("OBEL", "0000") + test::chunk("BNAK", "Brass")); }

    test::TempDataFolder folder;
    const std::string damaged = (folder.root / "damaged.kvt2").string();
};

TEST_F(ImportModalLoop, AHostsChunkRequestReturnsWhileImportFailedShows) {
    EditorHarness h;
    ASSERT_TRUE(h.open());
    HeldLoop box;
    Boxes boxes(&box);
    ChosenFile file(damaged, nullptr);
    ASSERT_TRUE(test::runEditorScript(h, kClickImport));
    ASSERT_TRUE(box.awaitRunning()) << "no box";

    std::atomic<bool> answered{false};
    Clock::duration took{};
    std::thread host([&] {
        const auto start = Clock::now();
        void* data = nullptr;
        h.plugin().getChunk(&data, false);
        took = Clock::now() - start;
        answered = true;
    });
    const bool answeredWhileShown = test::eventually([&] { return answered.load(); }, kGiveUp);
    box.end();
    host.join();
    ASSERT_TRUE(box.awaitReturned());
    EXPECT_TRUE(MessageThread::callAndWait([] {}));  // the import's message has ended

    EXPECT_TRUE(answeredWhileShown) << "the chunk request waited for the player";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), kChunkRequestLimit.count());
    EXPECT_EQ(box.ranLocksHeld(), 0);
    EXPECT_EQ(boxes.all(), kImportFailed);
}

struct CloseCase {
    const char* name;
    const char* tag;   // the test's name
    bool dialogWaits;  // else the box
    std::vector<std::string> boxes;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class ImportingInstanceClosed : public ImportModalLoop, public ::testing::WithParamInterface<CloseCase> {};

// The host closes the importing instance, its editor open, while the loop waits: the loop runs the
// editor's close. The box or the import that follows reaches nothing of that instance, and the other
// instance goes on.
TEST_P(ImportingInstanceClosed, NothingOfItIsReachedAfterTheLoop) {
    const CloseCase& c = GetParam();
    vsthost::RecordingHost keeperHost;
    std::unique_ptr<Obelv> keeper = makeInstance(keeperHost);
    auto importing = std::make_unique<EditorHarness>();
    ASSERT_TRUE(importing->open());
    HeldLoop loop;
    Boxes boxes(c.dialogWaits ? nullptr : &loop);
    ChosenFile file(damaged, c.dialogWaits ? &loop : nullptr);
    ASSERT_TRUE(test::runEditorScript(*importing, kClickImport));
    ASSERT_TRUE(loop.awaitRunning());

    importing.reset();
    loop.end();
    ASSERT_TRUE(loop.awaitReturned());
    EXPECT_TRUE(MessageThread::callAndWait([] {}));  // the import's message has ended

    EXPECT_EQ(loop.ranLocksHeld(), 0);
    EXPECT_EQ(boxes.all(), c.boxes);
    void* data = nullptr;
    EXPECT_GT(keeper->getChunk(&data, false), 0);
    keeper.reset();
}

INSTANTIATE_TEST_SUITE_P(
    ImportModalLoop, ImportingInstanceClosed,
    ::testing::Values(CloseCase{"while the file dialog waits", "WhileTheFileDialogWaits", true, {}},
                      CloseCase{"while Import failed shows", "WhileImportFailedShows", false, kImportFailed}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.tag); });

}  // namespace
}  // namespace obel
