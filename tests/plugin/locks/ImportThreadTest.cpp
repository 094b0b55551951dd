// The toolbar's import on a thread of its own, beside the host's work: while it reads and writes, the
// host's thread restores chunks to the importing instance and to another one and chooses their
// programs, and the editor idles build the menus again from the library; the import's last step takes
// the library's lock beside all of them. A second import is stopped halfway by the editor's close.
// Every restore ends while the import runs, the library holds the first bank whole and nothing of the
// second (what it wrote is removed while the other instance keeps the library open), the player is to
// hear of the stop, and under ThreadSanitizer (CI's lock paths) none of it is reported.
#include "plugin/Obelv.h"
#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"
#include "presets/PresetDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/gui/EditorScripts.h"
#include "tests/support/plugin/HostedInstance.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/ImportStaging.h"
#include "tools/editorshot/EditorHarness.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

// Rounds of the host's thread at least while the first import runs.
constexpr int kLeastRounds = 3;
// The import of 300 presets runs well within this, under ThreadSanitizer too.
constexpr auto kImportLimit = std::chrono::seconds(60);
constexpr const char* kClickImport = "click 522 10\n";

// The import dialog answers one file, at once.
class ChosenFile : public FileDialogProvider {
public:
    explicit ChosenFile(std::string path) : path(std::move(path)) { setFileDialogProvider(this); }
    ~ChosenFile() override { setFileDialogProvider(nullptr); }
    std::string chooseFileToOpen(const std::string&, const std::string&, const std::string&) override { return path; }
    std::string chooseFileToSave(const std::string&, const std::string&, const std::string&) override { return {}; }
    bool confirmReplace(const std::string&, const std::string&) override { return false; }

private:
    std::string path;
};

std::vector<char> chunkOf(Obelv& instance) {
    void* data = nullptr;
    const std::int32_t size = instance.getChunk(&data, false);
    return std::vector<char>(static_cast<char*>(data), static_cast<char*>(data) + size);
}

int bankNamed(const char* name) {
    const std::lock_guard<RankedRecursiveMutex> reading(PresetDatabase::accessMutex());
    return PresetDatabase::instance()->findBank(name);
}

int presetsOfBank(int bank) {
    const std::lock_guard<RankedRecursiveMutex> reading(PresetDatabase::accessMutex());
    const PresetDatabase& library = *PresetDatabase::instance();
    int count = 0;
    for (int s = 0; s < library.subBankCount(bank); ++s) count += library.presetCount(bank, s);
    return count;
}

TEST(ImportThread, TheHostsRestoresAndTheEditorsCloseBesideTheImport) {
    test::TempDataFolder folder;  // a fresh install's empty library
    const auto bankFile = folder.root / "Big.kvt2";
    test::writeBytes(bankFile, test::largeBankFile("Big", 300, 10));
    const auto save = folder.path("save");
    ChosenFile file(bankFile.string());

    vsthost::RecordingHost otherHost;
    std::unique_ptr<Obelv> other = test::makeHostedInstance(otherHost);
    EditorHarness importing;
    ASSERT_TRUE(importing.open());
    const std::vector<char> ownChunk = chunkOf(importing.plugin());
    const std::vector<char> otherChunk = chunkOf(*other);

    // The host's thread, round after round until the bank is in the library.
    std::atomic<bool> imported{false};
    std::atomic<int> roundsWhileImporting{0};
    std::thread host([&] {
        const auto giveUp = std::chrono::steady_clock::now() + kImportLimit;
        for (int round = 0; !imported && std::chrono::steady_clock::now() < giveUp; ++round) {
            const bool underWay = !test::importFilesIn(save).empty();
            importing.plugin().setChunk(const_cast<char*>(ownChunk.data()), static_cast<std::int32_t>(ownChunk.size()),
                                        false);
            other->setChunk(const_cast<char*>(otherChunk.data()), static_cast<std::int32_t>(otherChunk.size()), false);
            importing.plugin().setProgram(round % 2);
            other->setProgram(round % 2);
            if (underWay && !test::importFilesIn(save).empty()) ++roundsWhileImporting;
        }
    });
    ASSERT_TRUE(test::runEditorScript(importing, kClickImport));
    imported = test::eventually(
        [&] {
            importing.idle();
            return bankNamed("Big") >= 0;
        },
        kImportLimit);
    host.join();
    ASSERT_TRUE(imported) << "the import did not end";
    EXPECT_GE(roundsWhileImporting.load(), kLeastRounds) << "the host's restores waited for the import";
    EXPECT_EQ(presetsOfBank(bankNamed("Big")), 300);

    // The same file again, stopped by the editor's close halfway through its writing.
    ASSERT_TRUE(test::runEditorScript(importing, kClickImport));
    ASSERT_TRUE(test::eventually([&] { return test::importHasWritten(save, std::filesystem::path("B1") / "I0"); },
                                 kImportLimit));
    importing.close();
    EXPECT_TRUE(test::importFilesGo(save)) << "the stopped import left its files";
    EXPECT_LT(bankNamed("Big0"), 0) << "the stopped import put its bank into the library";
    // Held for the next open of an editor.
    ASSERT_TRUE(test::eventually([] { return hasLibraryNotices(); }, kImportLimit));
    const auto notices = takeLibraryNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, "Import of Big.kvt2 stopped when the editor closed: nothing was imported.");
    other.reset();
}

}  // namespace
}  // namespace obel
