// The toolbar's import waits for the player twice, each time in a modal loop on the message thread:
// in the file dialog, and, for a damaged file, in the "Import failed" box. Neither loop runs with a
// lock held: meanwhile the host's chunk request returns at once. The host may close the importing
// editor or instance (a second instance keeps the message thread): the close ends that editor's
// dialog and no other, and nothing of a closed instance is reached afterwards (CI runs these under
// AddressSanitizer too).
#include "platform/RankedMutex.h"
#include "platform/gui/MessageThread.h"
#include "platform/gui/ModalDialogs.h"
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

// A dialog's modal loop as JUCE's windows run theirs: the message loop, on the message thread, until
// the test lets it end or, as the product's dialogs do, the close of the editor that opened it ends
// it. It notes how many ranked locks that thread held when it began.
class HeldLoop {
public:
    // False when the editor's close ended it: the dialog then answers as a Cancel.
    bool run() {
        const OwnedDialog dialog([this] { endedByClose = true; });
        locksHeld = HeldRankedLocks::count();
        running = true;
        while (!ended && !dialog.ended()) juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        running = false;
        returned = true;
        return !dialog.ended();
    }
    bool awaitRunning() const {
        return test::eventually([this] { return running.load(); }, kGiveUp);
    }
    void end() { ended = true; }
    bool awaitReturned() const {
        return test::eventually([this] { return returned.load(); }, kGiveUp);
    }
    // Its loop returned, or the test ended it when it had not returned in time: the message thread
    // goes on either way.
    bool returnedBeforeTheTestEndedIt() {
        const bool returnedItself = awaitReturned();
        if (!returnedItself) end();
        return returnedItself && awaitReturned();
    }
    bool isRunning() const { return running; }
    bool wasEndedByClose() const { return endedByClose; }
    int ranLocksHeld() const { return locksHeld; }

private:
    std::atomic<bool> running{false}, ended{false}, returned{false}, endedByClose{false};
    std::atomic<int> locksHeld{-1};
};

// The import dialog answers one file: each dialog waits in the next of the loops first, if there is one.
class ChosenFile : public FileDialogProvider {
public:
    ChosenFile(std::string path, std::vector<HeldLoop*> loops) : path(std::move(path)), loops(std::move(loops)) {
        setFileDialogProvider(this);
    }
    ~ChosenFile() override { setFileDialogProvider(nullptr); }
    std::string chooseFileToOpen(const std::string&, const std::string&, const std::string&) override {
        HeldLoop* loop = next < loops.size() ? loops[next++] : nullptr;
        if (loop != nullptr && !loop->run()) return {};
        return path;
    }
    std::string chooseFileToSave(const std::string&, const std::string&, const std::string&) override { return {}; }
    bool confirmReplace(const std::string&, const std::string&) override { return false; }

private:
    std::string path;
    std::vector<HeldLoop*> loops;
    std::size_t next = 0;  // message thread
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
    ChosenFile file(damaged, {});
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
// editor's close, which ends the dialog or the box. Nothing of that instance is reached afterwards
// (no import, no box), and the other instance goes on.
TEST_P(ImportingInstanceClosed, TheCloseEndsTheLoopAndNothingOfItIsReachedAfter) {
    const CloseCase& c = GetParam();
    vsthost::RecordingHost keeperHost;
    std::unique_ptr<Obelv> keeper = makeInstance(keeperHost);
    auto importing = std::make_unique<EditorHarness>();
    ASSERT_TRUE(importing->open());
    HeldLoop loop;
    Boxes boxes(c.dialogWaits ? nullptr : &loop);
    ChosenFile file(damaged, c.dialogWaits ? std::vector<HeldLoop*>{&loop} : std::vector<HeldLoop*>{});
    ASSERT_TRUE(test::runEditorScript(*importing, kClickImport));
    ASSERT_TRUE(loop.awaitRunning());

    importing.reset();
    EXPECT_TRUE(loop.returnedBeforeTheTestEndedIt()) << "the dialog outlived its editor";
    EXPECT_TRUE(loop.wasEndedByClose());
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

struct TwoEditorsCase {
    const char* tag;
    bool outerClosedFirst;  // the editor whose dialog opened first, its loop below the other's
};

void PrintTo(const TwoEditorsCase& c, std::ostream* out) { *out << c.tag; }

class TwoEditorsImport : public ImportModalLoop, public ::testing::WithParamInterface<TwoEditorsCase> {};

// Two instances' editors each wait in their import's file dialog, the second's loop inside the
// first's. Closing one editor ends its own dialog and leaves the other's waiting, whichever loop is
// below; closing the other then ends that one. Nothing is imported and no box shows.
TEST_P(TwoEditorsImport, ClosingOneEditorEndsOnlyItsOwnDialog) {
    const TwoEditorsCase& c = GetParam();
    EditorHarness outer, inner;
    ASSERT_TRUE(outer.open());
    ASSERT_TRUE(inner.open());
    HeldLoop outerLoop, innerLoop;
    Boxes boxes(nullptr);
    ChosenFile file(damaged, {&outerLoop, &innerLoop});
    ASSERT_TRUE(test::runEditorScript(outer, kClickImport));
    ASSERT_TRUE(outerLoop.awaitRunning());
    ASSERT_TRUE(test::runEditorScript(inner, kClickImport));  // runs inside the outer loop
    ASSERT_TRUE(innerLoop.awaitRunning());

    EditorHarness& first = c.outerClosedFirst ? outer : inner;
    HeldLoop& firstLoop = c.outerClosedFirst ? outerLoop : innerLoop;
    HeldLoop& otherLoop = c.outerClosedFirst ? innerLoop : outerLoop;
    first.close();
    EXPECT_TRUE(test::eventually([&] { return firstLoop.wasEndedByClose(); }, kGiveUp));
    EXPECT_FALSE(otherLoop.wasEndedByClose()) << "one editor's close ended the other's dialog";
    EXPECT_TRUE(otherLoop.isRunning());

    (c.outerClosedFirst ? inner : outer).close();
    const bool innerReturned = innerLoop.returnedBeforeTheTestEndedIt();
    const bool outerReturned = outerLoop.returnedBeforeTheTestEndedIt();
    EXPECT_TRUE(innerReturned && outerReturned) << "a dialog outlived its editor";
    EXPECT_TRUE(otherLoop.wasEndedByClose());
    EXPECT_TRUE(MessageThread::callAndWait([] {}));  // both imports' messages have ended
    EXPECT_EQ(boxes.all(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(ImportModalLoop, TwoEditorsImport,
                         ::testing::Values(TwoEditorsCase{"OuterEditorClosedFirst", true},
                                           TwoEditorsCase{"InnerEditorClosedFirst", false}),
                         [](const ::testing::TestParamInfo<TwoEditorsCase>& info) {
                             return std::string(info.param.tag);
                         });

}  // namespace
}  // namespace obel
