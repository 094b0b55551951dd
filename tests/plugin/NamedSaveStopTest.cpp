// A save that gives its preset a new name (typed into a toolbar field) or makes a new preset, stopped
// at each of its steps by a kill or by a disk that fails from then on: the next start lists each preset
// under its old name with its old sound, or under its new name with the new sound, never a new name on
// the old sound.
#include "parameters/ParameterIds.h"
#include "plugin/Obelv.h"
#include "presets/PresetDatabase.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/plugin/HostedInstance.h"
#include "tests/support/presets/StoppedChanges.h"
#include "tests/support/presets/FindElement.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>

namespace obel {
namespace {

using test::StoppingFileIO;

// Three user banks; a name typed at each level sorts its element first, and a new element sorts between
// two others.
void writeLibrary(const test::TempDataFolder& folder) {
    std::vector<test::FileContent> files;
    const auto preset = [&](const std::string& path, const std::string& name, int patches) {
        test::addPresetFiles(files, path, name, patches);
    };
    files.push_back({"save/P0/NomPreset", "Alpha"});
    files.push_back({"save/P0/B0/NomBanque", "Leads"});
    preset("save/P0/B0/I0", "Lead", 1);
    files.push_back({"save/P1/NomPreset", "Mine"});
    files.push_back({"save/P1/B0/NomBanque", "Keys"});
    preset("save/P1/B0/I0", "Ep", 2);
    files.push_back({"save/P1/B1/NomBanque", "Pads"});
    preset("save/P1/B1/I0", "Bright", 3);
    preset("save/P1/B1/I1", "Soft", 1);
    files.push_back({"save/P2/NomPreset", "Zeta"});
    files.push_back({"save/P2/B0/NomBanque", "Bass"});
    preset("save/P2/B0/I0", "Sub", 2);
    test::writeFiles(folder.dataFolder(), files);
}

// What the toolbar asks of the instance, with Mine / Pads / Bright current and its sound changed.
struct NamedSave {
    const char* name;
    std::function<void(Obelv&)> save;
};

void saveUnder(Obelv& instance, const char* bank, const char* subBank, const char* preset) {
    instance.setSavedNames(bank, subBank, preset);  // what a name typed into a field sets
    instance.saveProgram();
}

const NamedSave kSaves[] = {
    {"PresetNameTyped", [](Obelv& i) { saveUnder(i, "Mine", "Pads", "Aaa"); }},
    {"SubBankNameTyped", [](Obelv& i) { saveUnder(i, "Mine", "Airy", "Bright"); }},
    {"BankNameTyped", [](Obelv& i) { saveUnder(i, "Aaa", "Pads", "Bright"); }},
    {"NewPreset", [](Obelv& i) { i.programs().saveProgram(SaveTarget::NewPreset); }},
    {"NewSubBank", [](Obelv& i) { i.programs().saveProgram(SaveTarget::NewSubBank); }},
    {"NewBank", [](Obelv& i) { i.programs().saveProgram(SaveTarget::NewBank); }},
};

void PrintTo(const NamedSave& save, std::ostream* out) { *out << save.name; }

class NamedSaveStopTest : public ::testing::TestWithParam<NamedSave> {
protected:
    void SetUp() override { setFileIOFactory(nullptr); }
    void TearDown() override { setFileIOFactory(nullptr); }

    // In the child: an instance on Mine / Pads / Bright, whose sound then changes.
    static void openBright(vsthost::RecordingHost& host, std::unique_ptr<Obelv>& instance) {
        instance = test::makeHostedInstance(host);
        int b = -1, s = -1, p = -1;
        {
            const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
            ASSERT_TRUE(test::findElement(*PresetDatabase::instance(), {"Mine", "Pads", "Bright"}, b, s, p));
        }
        instance->selectProgram(b, s, p);
        instance->setParameter(3, 0.875f);
        // Voices on two patches: two Patch files, where Bright's folder holds three.
        for (int voice = 0; voice < kProgramVoiceCount; ++voice)
            instance->soundMap().setParameterValue(kPatchNumberFirstId + voice, nullptr, voice < 4 ? 0.0f : 1.0f);
    }

    test::StoppedOutcome saveInChild(int budget, StoppingFileIO::Stop stop) {
        vsthost::RecordingHost host;
        std::unique_ptr<Obelv> instance;
        return test::runStoppedInChild([&] { openBright(host, instance); }, [&] { GetParam().save(*instance); }, budget,
                                       stop);
    }

    test::TempDataFolder folder;
};

TEST_P(NamedSaveStopTest, TheNextStartListsTheOldNameWithTheOldSoundOrTheNewNameWithTheNewSound) {
    const DeferredFileSync flushLater;  // no step of a save: they would only cost time
    writeLibrary(folder);
    const test::LibraryListing before = test::openLibrary(folder);
    ASSERT_EQ(saveInChild(1 << 30, StoppingFileIO::Stop::fail), test::StoppedOutcome::ranToTheEnd);
    const test::LibraryListing after = test::openLibrary(folder);
    ASSERT_NE(before, after) << "the save changes nothing";
    for (const auto stop : {StoppingFileIO::Stop::kill, StoppingFileIO::Stop::fail}) {
        SCOPED_TRACE(stop == StoppingFileIO::Stop::kill ? "killed" : "the disk fails");
        for (int step = 0;; ++step) {
            SCOPED_TRACE("stopped at change " + std::to_string(step) + " of the disk");
            std::filesystem::remove_all(folder.dataFolder());
            writeLibrary(folder);
            const test::StoppedOutcome outcome = saveInChild(step, stop);
            test::expectBeforeOrAfter(folder, before, after);
            if (outcome == test::StoppedOutcome::ranToTheEnd || HasFailure()) break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EverySave, NamedSaveStopTest, testing::ValuesIn(kSaves),
                         [](const testing::TestParamInfo<NamedSave>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace obel
