// A bank import as a job of its own: what a job that was not committed leaves beside the library.
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/ImportStaging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace obel {
namespace {

// A staged job left where it is (as at a process's exit): its folder stays without its lock, and the
// next opening of the library removes it and lists no such bank. A job simply dropped removes its
// folder itself.
TEST(BankImportTest, AStagingFolderLeftBehindGoesAtTheNextOpening) {
    for (const bool leave : {true, false}) {
        SCOPED_TRACE(leave ? "left" : "dropped");
        test::TempDataFolder folder;
        const std::filesystem::path bankFile = folder.root / "Big.kvt2";
        test::writeBytes(bankFile, test::largeBankFile("Big", 12, 2));
        const PathSettings settings;
        {
            auto file = createFileIO(settings);
            ASSERT_EQ(file->open(bankFile.c_str(), "r"), kFileOk);
            BankImport job(settings);
            ASSERT_EQ(job.stage(*file, [] { return false; }), BankImportResult::imported);
            if (leave) job.leaveStaging();
        }
        const auto save = folder.path("save");
        EXPECT_EQ(test::importFilesIn(save).size(), leave ? 1u : 0u) << "the staging folder alone, its lock gone";

        PresetDatabase database(settings);
        EXPECT_EQ(test::importFilesIn(save), std::vector<std::string>{});
        EXPECT_LT(database.findBank("Big"), 0);
    }
}

}  // namespace
}  // namespace obel
