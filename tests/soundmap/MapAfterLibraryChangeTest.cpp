// The Sound MAP over a library changed since its map was built (a bank imported whose name sorts
// first, another bank deleted, a preset renamed): every way of choosing an entry loads the preset
// whose names the entry shows, where it now is, or loads nothing and tells the player that the map
// needs a rebuild.
#include "gui/editor/ObelBar.h"
#include "gui/editor/ObelvEdit.h"
#include "platform/gui/TextEdit.h"
#include "plugin/Obelv.h"
#include "presets/CCPFileIO.h"
#include "presets/PackedPresetId.h"
#include "presets/PresetDatabase.h"
#include "soundmap/CPresetBrowser.h"
#include "soundmap/CPresetBrowserBar.h"
#include "soundmap/CPresetBrowserWindow.h"
#include "soundmap/CPresetListComponent.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapBuildSteps.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/PresetMapLookup.h"
#include "soundmap/SoundMapWindowHost.h"
#include "tests/soundmap/ScriptedModalUi.h"
#include "tests/soundmap/SyntheticMouse.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/gui/EditorScripts.h"
#include "tests/support/presets/LibraryProcess.h"
#include "tools/editorshot/EditorHarness.h"
#include "tools/smaptool/FixtureStore.h"
#include "tests/support/presets/FindElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/xattr.h>
#include <vector>

// A file system that keeps no extended attributes, for the tests that ask for one: while the flag is
// set, every read or write of one fails as such a file system answers (ENOTSUP); the program's own
// definitions stand before the C library's.
namespace {
std::atomic<bool> refuseExtendedAttributes{false};

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

template <typename Function, typename... Arguments>
auto unlessRefused(const char* name, Arguments... arguments) {
    if (refuseExtendedAttributes) {
        errno = ENOTSUP;
        return decltype(realFunction<Function>(name)(arguments...)){-1};
    }
    return realFunction<Function>(name)(arguments...);
}
}  // namespace

extern "C" {
int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept {
    return unlessRefused<decltype(&setxattr)>("setxattr", path, name, value, size, flags);
}
int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept {
    return unlessRefused<decltype(&lsetxattr)>("lsetxattr", path, name, value, size, flags);
}
int fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags) noexcept {
    return unlessRefused<decltype(&fsetxattr)>("fsetxattr", descriptor, name, value, size, flags);
}
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) noexcept {
    return unlessRefused<decltype(&getxattr)>("getxattr", path, name, value, size);
}
ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) noexcept {
    return unlessRefused<decltype(&lgetxattr)>("lgetxattr", path, name, value, size);
}
ssize_t fgetxattr(int descriptor, const char* name, void* value, size_t size) noexcept {
    return unlessRefused<decltype(&fgetxattr)>("fgetxattr", descriptor, name, value, size);
}
}

namespace obel {
namespace {

namespace fs = std::filesystem;

constexpr int kSteppedId = 4;  // differs from preset to preset of the fixture library
constexpr const char* kRebuildNotice = "message Map Needs Rebuilding";

// The folder below `parent` whose name file holds `name`; made (the next of its prefix) when none does.
fs::path childFolder(const fs::path& parent, const std::string& prefix, const std::string& nameFile,
                     const std::string& name) {
    int count = 0;
    for (const fs::directory_entry& child : fs::directory_iterator(parent)) {
        if (!child.is_directory() || child.path().filename().string().rfind(prefix, 0) != 0) continue;
        if (test::readBytes(child.path() / nameFile) == name) return child.path();
        ++count;
    }
    const fs::path made = parent / (prefix + std::to_string(count));
    fs::create_directories(made);
    test::writeBytes(made / nameFile, name);
    return made;
}

// A preset added on disk before any instance reads the library: the files of the fixture's first
// preset under a name of its own, in a bank and sub-bank that are made when missing; a preset of its
// own, so without the first one's token.
void addPreset(const test::TempDataFolder& folder, const std::string& bank, const std::string& subBank,
               const std::string& name) {
    const fs::path source =
        childFolder(childFolder(folder.path("save"), "P", "NomPreset", "Factory"), "B", "NomBanque", "Pads") / "I0";
    const fs::path preset =
        childFolder(childFolder(childFolder(folder.path("save"), "P", "NomPreset", bank), "B", "NomBanque", subBank),
                    "I", "NomInstrument", name);
    for (const fs::directory_entry& file : fs::directory_iterator(source))
        if (file.path().filename() != "NomInstrument" && !isElementIdentityFile(file.path().filename().string()))
            fs::create_hard_link(file.path(), preset / file.path().filename());
    fs::remove(folder.path("ambt.dat"));  // the name cache: the library reads its folders again
}

struct Place {
    int bank, subBank, preset;
    bool operator==(const Place& other) const {
        return bank == other.bank && subBank == other.subBank && preset == other.preset;
    }
};

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << "(" << p.bank << ", " << p.subBank << ", " << p.preset << ")";
}

// The player chooses entry k of the map by its marker or by its row in the list.
void chooseByMarker(CPresetBrowser& browser, int k) {
    test::SyntheticMouse(browser.map()->marker(k)).click({8.0f, 8.0f});
}
void chooseByRow(CPresetBrowser& browser, int k) {
    const std::vector<const PresetMapEntry*>& rows = browser.list().shownRows();
    const auto row = std::find(rows.begin(), rows.end(), &browser.map()->entries()[k]) - rows.begin();
    ASSERT_LT(row, static_cast<long>(rows.size()));
    browser.list().table().selectRow(static_cast<int>(row));
}
const struct {
    const char* way;
    void (*choose)(CPresetBrowser&, int);
} kDirectChoices[] = {{"its marker", chooseByMarker}, {"its row", chooseByRow}};

class MapAfterALibraryChange : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        setModalUi(&modal);
        ASSERT_GT(smaptool::writeFixtureStore(12), 0);
        // Names the map keeps changed, or that an older map kept so: two past 23 characters that
        // begin alike, and one holding a ',', which a plain line of the map's cache reads as the start
        // of the bank's name; a name twice in one bank, in two sub-banks of one category.
        addPreset(folder, "Big", "Pads", "AnOverlongNameThatRunsPastTheCut1");
        addPreset(folder, "Big", "Pads", "AnOverlongNameThatRunsPastTheCut2");
        addPreset(folder, "Big", "Leads", "Soft,Pad");
        addPreset(folder, "Big", "Organ", "Twin");
        addPreset(folder, "Big", "Keyboards", "Twin");
        // The bank imported later, whose name sorts first: out as a bank file, then deleted.
        addPreset(folder, "Aardvark", "Pads", "Aa0");
        addPreset(folder, "Aardvark", "Pads", "Aa1");
        addPreset(folder, "Aardvark", "Bass", "Aa2");

        harness = std::make_unique<EditorHarness>();
        ASSERT_TRUE(harness->open());
        const int aardvark = bankNamed("Aardvark");
        ASSERT_GE(aardvark, 0);
        plugin().selectProgram(aardvark, 0, 0);
        {
            auto io = createFileIO(plugin().getPathSettings());
            ASSERT_EQ(io->open(bankFile().c_str(), "wb"), kFileOk);
            ASSERT_EQ(plugin().exportBank(io.get()), 0);
            io->close();
        }
        ASSERT_EQ(plugin().deleteBank(aardvark), kPresetOk);
        plugin().selectProgram(0, 0, 0);

        openTheMap();
        ASSERT_EQ(map.size(), 13 + 12 + 5) << "the fixture's presets, those of \"Big\" and the five added";
    }
    void TearDown() override {
        harness.reset();
        setModalUi(nullptr);
    }

    // The map built over the library as it is, and its window opened (by the toolbar's MAP switch).
    void openTheMap() {
        ASSERT_TRUE(runMapBuild(support(), {}).completed());
        showTheMap();
    }
    // The map's window opened over the map as its cache holds it.
    void showTheMap() {
        ASSERT_TRUE(test::runEditorScript(*harness, "click 830 10\n"));
        idle();
        onBrowser([&](CPresetBrowser& browser) { ASSERT_NE(browser.map(), nullptr); });
        map = entriesOfTheMap();
    }

    Obelv& plugin() { return harness->plugin(); }
    ISoundMapSupport& support() { return plugin().soundMap(); }
    fs::path bankFile() const { return folder.root / "aardvark.kvt2"; }
    void idle() {
        for (int k = 0; k < 4; ++k) harness->idle();
    }
    // Idles until the editor has looked for another process's changes, as it does every so many idles.
    void idleUntilTheLibraryIsLookedAt() {
        int looks = 0;
        harness->editor().withEditor([&](ObelvEdit& editor) { looks = editor.getDatabaseSyncCount(); });
        for (int k = 0; k < 100; ++k) {
            harness->idle();
            int now = 0;
            harness->editor().withEditor([&](ObelvEdit& editor) { now = editor.getDatabaseSyncCount(); });
            if (now > looks) break;
        }
        idle();
    }
    template <typename F>
    void onBrowser(F action) {
        harness->editor().withEditor([&](ObelvEdit& editor) {
            SoundMapWindowHost* host = editor.getToolbar()->soundMapHost();
            ASSERT_TRUE(host != nullptr && host->window() != nullptr && host->window()->browser() != nullptr);
            action(*host->window()->browser());
        });
    }
    PresetMapData entriesOfTheMap() {
        PresetMapData entries;
        onBrowser([&](CPresetBrowser& browser) { entries = browser.map()->entries(); });
        return entries;
    }
    static int bankNamed(const std::string& name) {
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        return PresetDatabase::instance()->findBank(name);
    }

    // The import of the bank file, a delete of the bank "Factory" and a rename of "Wind", made as the
    // toolbar's menus make them; then the toolbar's idles.
    void changeTheLibrary() {
        auto io = createFileIO(plugin().getPathSettings());
        ASSERT_EQ(io->open(bankFile().c_str(), "rb"), kFileOk);
        ASSERT_EQ(plugin().importBank(io.get()), BankImportResult::imported);
        io->close();
        ASSERT_EQ(bankNamed("Aardvark"), 0) << "the imported bank sorts first";
        ASSERT_EQ(plugin().deleteBank(bankNamed("Factory")), kPresetOk);
        {
            const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
            PresetDatabase& database = *PresetDatabase::instance();
            const int user = database.findBank("User");
            const int sfx = database.getBank(user)->findSubBank("SFX");
            const int wind = database.getBank(user)->subBankAt(sfx)->findPreset("Wind");
            ASSERT_EQ(database.renamePreset("Gale", user, sfx, wind), kPresetOk);
        }
        idle();
        rebuilt = rebuiltMap();
    }

    // The map a rebuild would make of the library as it is now, as its cache reads back.
    PresetMapData rebuiltMap() {
        PresetMapData now;
        std::vector<FeatureVector> vectors;
        now.gather(support(), vectors);
        const PathSettings& settings = support().getPathSettings();
        const std::string path = settings.getSaveFolder() + settings.getSeparator() + "libraryNow.dat";
        EXPECT_TRUE(now.writeCache(path, settings));
        PresetMapData read;
        read.loadCache(path, settings);
        EXPECT_EQ(read.size(), now.size());
        return read;
    }

    // The preset an entry of the old map names in the rebuilt one, once the library changed: the only
    // one shown with its names and category, when no other entry of the old map shows them too;
    // kNoPresetId otherwise.
    std::int32_t namedBy(const PresetMapEntry& entry) const {
        const auto alike = [&entry](const PresetMapEntry& other) {
            return std::strcmp(other.name, entry.name) == 0 && std::strcmp(other.bankName, entry.bankName) == 0 &&
                   other.category == entry.category;
        };
        if (std::count_if(map.begin(), map.end(), alike) > 1) return kNoPresetId;
        std::vector<std::int32_t> shownAlike;
        for (const PresetMapEntry& now : rebuilt)
            if (alike(now)) shownAlike.push_back(now.presetId);
        return shownAlike.size() == 1 ? shownAlike.front() : kNoPresetId;
    }
    // The entry of the map read from the preset at this place when the map was built.
    int entryBuiltFrom(const std::string& bank, const std::string& subBank, const std::string& preset) {
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        PresetDatabase& database = *PresetDatabase::instance();
        int b = -1, s = -1, p = -1;
        EXPECT_TRUE(test::findElement(database, {bank, subBank, preset}, b, s, p));
        const PresetMapEntry* entry = map.findEntry(packPresetId(b, s, p));
        return entry != nullptr ? static_cast<int>(entry - &map[0]) : -1;
    }
    const PresetMapEntry& entryNamed(const char* name, const char* bankName) const {
        for (const PresetMapEntry& entry : map)
            if (std::strcmp(entry.name, name) == 0 && std::strcmp(entry.bankName, bankName) == 0) return entry;
        throw std::runtime_error(std::string("no entry ") + name + " of " + bankName);
    }

    Place place() { return {plugin().getCurrentBank(), plugin().getCurrentSubBank(), plugin().getCurrentPreset()}; }
    static Place placeOf(std::int32_t id) {
        const PresetPosition at = unpackPresetId(id);
        return {at.bank, at.subBank, at.preset};
    }
    float steppedValue() { return support().getParameterValue(kSteppedId, nullptr); }
    float steppedValueOf(std::int32_t id) {
        ProgramRecord block{};
        return support().getParameterValue(kSteppedId, support().getPresetProgram(id, &block));
    }
    std::string toolbarNames() {
        std::string text;
        harness->editor().withEditor([&](ObelvEdit& editor) {
            for (int tag : {ObelBar::kBankNameTag, ObelBar::kSubBankNameTag, ObelBar::kPresetNameTag})
                text += static_cast<gui::TextEdit*>(editor.getToolbar()->findControl(tag))->getShownText() + "|";
        });
        return text;
    }

    // What the browser shows: its current entry and the list's selected one (as indices of the map),
    // its field and its histories.
    struct Shown {
        int current, listed;
        std::string field;
        std::vector<int> back, forward;
    };
    Shown shown() {
        Shown s;
        onBrowser([&](CPresetBrowser& browser) {
            const PresetMapEntry* first = &browser.map()->entries()[0];
            const auto indexOf = [first](const PresetMapEntry* entry) {
                return entry == nullptr ? -1 : static_cast<int>(entry - first);
            };
            s.current = indexOf(browser.currentPreset());
            s.listed = indexOf(browser.list().selectedEntry());
            s.field = browser.bar().presetNameDisplay().getText().toStdString();
            for (const PresetMapEntry* entry : browser.backHistory()) s.back.push_back(indexOf(entry));
            for (const PresetMapEntry* entry : browser.forwardHistory()) s.forward.push_back(indexOf(entry));
        });
        return s;
    }
    std::size_t noticesShown() {
        std::size_t count = 0;
        harness->editor().withEditor([&](ObelvEdit&) {
            for (const std::string& asked : modal.asked) count += asked == kRebuildNotice;
        });
        return count;
    }
    std::string lastMessage() {
        std::string text;
        harness->editor().withEditor([&](ObelvEdit&) {
            if (!modal.messages.empty()) text = modal.messages.back();
        });
        return text;
    }

    // A choice that loads: the preset the entry names, where it now is, in the plug-in and its toolbar,
    // and the entry current in the browser after the toolbar's echo; no notice, but one for entries
    // passed over on the way. A choice that loads nothing: the plug-in and the browser as before, and
    // one notice.
    void expectChoice(int index, std::int32_t named, const Place& before, const Shown& shownBefore,
                      std::size_t noticesBefore, bool passedOver = false) {
        const PresetMapEntry& entry = map[index];
        const Shown after = shown();
        EXPECT_EQ(after.listed, after.current) << "the list selects the current entry";
        if (named != kNoPresetId) {
            EXPECT_EQ(place(), placeOf(named)) << "the preset the entry names, where it now is";
            EXPECT_EQ(steppedValue(), steppedValueOf(named)) << "its sound";
            EXPECT_EQ(after.current, index);
            EXPECT_EQ(after.field, entry.name);
            EXPECT_EQ(noticesShown(), noticesBefore + (passedOver ? 1 : 0));
            if (passedOver) {
                EXPECT_EQ(lastMessage(), mapNeedsRebuildMessage(UntoldPreset::passedOver)) << "a preset was loaded";
            }
        } else {
            EXPECT_EQ(place(), before) << "nothing loaded";
            EXPECT_EQ(after.current, shownBefore.current);
            EXPECT_EQ(after.field, shownBefore.field);
            EXPECT_EQ(noticesShown(), noticesBefore + 1) << "the player is told the map needs a rebuild";
            EXPECT_EQ(lastMessage(), mapNeedsRebuildMessage(UntoldPreset::chosen));
        }
    }

    // A press and release on the canvas `below` pixels below the marker of entry v's centre; answers
    // the morph's ends (entries of the map) and the stepped value of each end's program as read.
    void pressBeside(CPresetMapComponent& canvas, int v, std::vector<int>& ends, std::vector<float>& endValues,
                     float below = 12.0f) {
        const juce::Point<float> at = canvas.marker(v).getBounds().getCentre().toFloat() + juce::Point<float>(0, below);
        test::SyntheticMouse mouse(canvas);  // to the canvas itself, whatever marker lies there
        mouse.press(at);
        for (std::size_t slot = 0; slot < canvas.sources.size(); ++slot)
            if (canvas.sources[slot] != nullptr) {
                ends.push_back(static_cast<int>(canvas.sources[slot] - &canvas.entries()[0]));
                endValues.push_back(support().getParameterValue(kSteppedId, &canvas.blocks[slot]));
            }
        mouse.release(at);
    }

    // Twin in Organ and in Keyboards of one bank: two entries that show the same names and category.
    static constexpr const char* kTwinsSubBanks[2] = {"Organ", "Keyboards"};
    int twinEntry(int t) {
        const int entry = entryBuiltFrom("Big", kTwinsSubBanks[t], "Twin");
        EXPECT_GE(entry, 0);
        return entry;
    }
    void chooseEntry(int k) {
        onBrowser([&](CPresetBrowser& browser) { test::SyntheticMouse(browser.map()->marker(k)).click({8, 8}); });
        idle();
    }
    // Each Twin's entry chosen by its marker and by its row, from another preset: the Twin of its own
    // sub-bank loads, with no notice; with `sounds`, each Twin's stepped value (NaN: not looked at).
    void expectEachTwinLoadsItsOwn(const float* sounds = nullptr) {
        const int twins[] = {twinEntry(0), twinEntry(1)};
        ASSERT_TRUE(twins[0] >= 0 && twins[1] >= 0 && twins[0] != twins[1]);
        const int horn = static_cast<int>(&entryNamed("Horn", "User") - &map[0]);
        for (const auto& w : kDirectChoices)
            for (int t = 0; t < 2; ++t) {
                SCOPED_TRACE(std::string(w.way) + " of the Twin of " + kTwinsSubBanks[t]);
                chooseEntry(horn);
                ASSERT_EQ(shown().current, horn);
                const std::size_t noticesBefore = noticesShown();
                onBrowser([&](CPresetBrowser& browser) { w.choose(browser, twins[t]); });
                idle();
                EXPECT_EQ(toolbarNames(), std::string("Big|") + kTwinsSubBanks[t] + "|Twin|");
                EXPECT_EQ(shown().current, twins[t]);
                EXPECT_EQ(noticesShown(), noticesBefore);
                if (sounds != nullptr && !std::isnan(sounds[t])) {
                    EXPECT_NEAR(steppedValue(), sounds[t], 1e-6f) << "the sound saved there";
                }
            }
    }

    test::TempDataFolder folder;
    test::ScriptedModalUi modal;
    std::unique_ptr<EditorHarness> harness;
    PresetMapData map;      // the map's entries, as its window read them
    PresetMapData rebuilt;  // the library after the change, as a rebuilt map shows it
};

// Every entry chosen in turn on the map and in the list: each loads the preset it names, where the
// import and the delete moved it, or nothing, with the notice. The entries of the bank deleted, of
// the renamed preset and those whose names the map keeps alike load nothing.
TEST_F(MapAfterALibraryChange, EveryEntryLoadsThePresetItsNamesNameOrNothing) {
    changeTheLibrary();
    const struct {
        const char* name;
        const char* bank;
        const char* toolbar;  // what the toolbar shows after the choice; null: nothing loads
    } named[] = {
        {"Horn", "User", "User|Brass|Horn|"},
        {"Noise", "User", "User|SFX|Noise|"},         // moved within its sub-bank by the rename
        {"P0003", "Big", "Big|Leads|P0003|"},         // its bank moved by the import and the delete
        {"Soft,Pad", "Big", "Big|Leads|Soft,Pad|"},   // its ',' kept in its name
        {"Deep", "Factory", nullptr},                 // its bank deleted
        {"Wind", "User", nullptr},                    // renamed
        {"Twin", "Big", nullptr},                     // two of the bank's presets
        {"AnOverlongNameThatRunsP", "Big", nullptr},  // two names that begin so
    };
    for (const auto& n : named)
        ASSERT_EQ(namedBy(entryNamed(n.name, n.bank)) != kNoPresetId, n.toolbar != nullptr) << n.name;

    for (const auto& w : kDirectChoices) {
        int refused = 0;
        for (int k = 0; k < map.size(); ++k) {
            SCOPED_TRACE(std::string(w.way) + " of " + map[k].name + " (" + map[k].bankName + ")");
            const Place before = place();
            const Shown shownBefore = shown();
            const std::size_t noticesBefore = noticesShown();
            onBrowser([&](CPresetBrowser& browser) { w.choose(browser, k); });
            idle();
            const std::int32_t presetNamed = namedBy(map[k]);
            expectChoice(k, presetNamed, before, shownBefore, noticesBefore);
            refused += presetNamed == kNoPresetId;
            for (const auto& n : named) {
                if (n.toolbar != nullptr && std::strcmp(map[k].name, n.name) == 0 &&
                    std::strcmp(map[k].bankName, n.bank) == 0) {
                    EXPECT_EQ(toolbarNames(), n.toolbar);
                }
            }
        }
        EXPECT_EQ(refused, 14) << "Factory's nine, Wind, the two Twins and the two long names";
    }
}

// Entries visited and stored as snapshots before the change, then stepped back and forward to,
// recalled, and pressed near on the map as the ends of a morph: each loads the preset it names, or
// nothing, leaving the histories as they were, with the notice. A step back or forward passes over
// the entries that name no preset to the next one that does (with the notice), and stays where it
// is when there is none.
TEST_F(MapAfterALibraryChange, HistorySnapshotsAndMorphEndsGoByTheEntrysNames) {
    const PresetMapEntry* visited[] = {&entryNamed("Deep", "Factory"), &entryNamed("Horn", "User"),
                                       &entryNamed("P0000", "Big"), &entryNamed("Twin", "Big")};
    const char* const stores[] = {"fn", "fe", "fs", "fw"};
    int deep = 0, horn = 0, p0000 = 0, twin = 0;
    int* const indices[] = {&deep, &horn, &p0000, &twin};
    const int start = shown().current;  // the toolbar's preset, shown when the window opened
    ASSERT_GE(start, 0);
    for (int v = 0; v < 4; ++v) {
        *indices[v] = static_cast<int>(visited[v] - &map[0]);
        onBrowser([&](CPresetBrowser& browser) {
            test::SyntheticMouse(browser.map()->marker(*indices[v])).click({8.0f, 8.0f});
            browser.actionListenerCallback(stores[v]);
        });
        idle();
        ASSERT_EQ(shown().current, *indices[v]) << "before the change every entry loads";
    }
    changeTheLibrary();
    ASSERT_NE(namedBy(map[start]), kNoPresetId);
    ASSERT_EQ(namedBy(map[deep]), kNoPresetId);
    ASSERT_NE(namedBy(map[horn]), kNoPresetId);
    ASSERT_NE(namedBy(map[p0000]), kNoPresetId);
    ASSERT_EQ(namedBy(map[twin]), kNoPresetId);

    const struct {
        const char* action;
        int chosen;                      // the entry the action goes to
        bool passedOver;                 // an entry that names no preset on the way
        std::vector<int> back, forward;  // afterwards
    } steps[] = {
        {"<", p0000, false, {start, deep, horn}, {twin}},
        {"<", horn, false, {start, deep}, {twin, p0000}},
        {"<", start, true, {}, {twin, p0000, horn, deep}},  // over Deep
        {">", horn, true, {start, deep}, {twin, p0000}},    // over Deep
        {">", p0000, false, {start, deep, horn}, {twin}},
        {">", twin, false, {start, deep, horn}, {twin}},  // none further: nothing moves
        {"FN", deep, false, {start, deep, horn}, {twin}},
        {"FE", horn, false, {start, deep, horn}, {twin}},
        {"FW", twin, false, {start, deep, horn}, {twin}},
        {"FS", p0000, false, {start, deep, horn}, {twin}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.action) + " to " + map[step.chosen].name);
        const Place before = place();
        const Shown shownBefore = shown();
        const std::size_t noticesBefore = noticesShown();
        onBrowser([&](CPresetBrowser& browser) { browser.actionListenerCallback(step.action); });
        idle();
        expectChoice(step.chosen, namedBy(map[step.chosen]), before, shownBefore, noticesBefore, step.passedOver);
        EXPECT_EQ(shown().back, step.back);
        EXPECT_EQ(shown().forward, step.forward);
    }

    // Presses beside Deep and Twin: among the four nearest presets, the morph's ends, is one that names
    // no preset, and nothing loads. Then, with the markers of the entries that name no preset hidden, as a category
    // filter hides them, presses beside Horn and P0000: each end is loaded and read as the preset it
    // names.
    for (const bool hidden : {false, true}) {
        if (hidden)
            onBrowser([&](CPresetBrowser& browser) {
                for (int k = 0; k < map.size(); ++k)
                    if (namedBy(map[k]) == kNoPresetId) browser.map()->marker(k).setVisible(false);
            });
        for (const int v : hidden ? std::vector<int>{horn, p0000} : std::vector<int>{deep, twin}) {
            SCOPED_TRACE(std::string("a press beside ") + map[v].name);
            const Place before = place();
            const std::size_t noticesBefore = noticesShown();
            std::vector<int> ends;
            std::vector<float> endValues;
            onBrowser([&](CPresetBrowser& browser) { pressBeside(*browser.map(), v, ends, endValues); });
            idle();
            ASSERT_GE(ends.size(), 2u);
            if (!hidden) {
                EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [&](int e) {
                    return namedBy(map[e]) == kNoPresetId;
                })) << "an end names no preset";
                EXPECT_EQ(place(), before) << "nothing loaded";
                EXPECT_EQ(noticesShown(), noticesBefore + 1);
                continue;
            }
            for (std::size_t e = 0; e < ends.size(); ++e) {
                ASSERT_NE(namedBy(map[ends[e]]), kNoPresetId);
                EXPECT_EQ(endValues[e], steppedValueOf(namedBy(map[ends[e]]))) << "the end " << map[ends[e]].name;
            }
            EXPECT_EQ(noticesShown(), noticesBefore);
        }
    }
}

// The player's bank deleted: the plug-in goes on with the first preset of the library, and the map
// shows it when an entry names it, otherwise no preset; never the preset that is gone.
TEST_F(MapAfterALibraryChange, AfterTheCurrentBankIsDeletedTheMapShowsNoPresetThatIsGone) {
    const struct {
        const char* chosen;  // an entry of the bank deleted
        const char* bank;
        bool importFirst;     // a bank that sorts first and is not on the map
        const char* shownAs;  // the map's field afterwards; null: the entry of the first preset's names
    } cases[] = {
        {"Horn", "User", false, nullptr},
        {"Deep", "Factory", true, CPresetBrowserBar::kNoPresetName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("the bank of ") + c.chosen + " deleted");
        const int chosen = static_cast<int>(&entryNamed(c.chosen, c.bank) - &map[0]);
        onBrowser([&](CPresetBrowser& browser) { test::SyntheticMouse(browser.map()->marker(chosen)).click({8, 8}); });
        idle();
        ASSERT_EQ(shown().field, c.chosen);
        if (c.importFirst) {
            auto io = createFileIO(plugin().getPathSettings());
            ASSERT_EQ(io->open(bankFile().c_str(), "rb"), kFileOk);
            ASSERT_EQ(plugin().importBank(io.get()), BankImportResult::imported);
            io->close();
        }
        const std::size_t noticesBefore = noticesShown();
        ASSERT_EQ(plugin().deleteBank(bankNamed(c.bank)), kPresetOk);
        idle();
        rebuilt = rebuiltMap();
        ASSERT_EQ(place(), (Place{0, 0, 0}));
        const PresetMapEntry* first = nullptr;
        for (const PresetMapEntry& entry : map)
            if (namedBy(entry) == packPresetId(0, 0, 0)) first = &entry;
        ASSERT_EQ(first == nullptr, c.shownAs != nullptr) << "the first preset is on the map";
        const Shown after = shown();
        EXPECT_EQ(after.field, c.shownAs != nullptr ? c.shownAs : first->name);
        EXPECT_EQ(after.current, first != nullptr ? static_cast<int>(first - &map[0]) : -1);
        EXPECT_EQ(after.listed, after.current);
        EXPECT_EQ(noticesShown(), noticesBefore);
    }
}

// The twins' entries. The player saves a changed sound over one Twin with SAVE, which moves, renames
// and deletes nothing: each entry, however chosen, still loads its own Twin, the saved one with its
// new sound.
TEST_F(MapAfterALibraryChange, AfterASaveOverOneTwinEachTwinsEntryLoadsItsOwn) {
    // The bank's sub-banks sorted, as any change of the bank leaves them (a SAVE there too), and the
    // map built again over that.
    {
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        PresetDatabase& database = *PresetDatabase::instance();
        const int big = database.findBank("Big");
        ASSERT_EQ(database.renameSubBank("Keyboards", big, database.getBank(big)->findSubBank("Keyboards")), kPresetOk);
    }
    support().closeMapWindow();
    openTheMap();
    float sounds[] = {std::nanf(""), std::nanf("")};
    for (int saved = 0; saved < 2; ++saved) {
        SCOPED_TRACE(std::string("SAVE over the Twin of ") + kTwinsSubBanks[saved]);
        chooseEntry(twinEntry(saved));
        ASSERT_EQ(toolbarNames(), std::string("Big|") + kTwinsSubBanks[saved] + "|Twin|");
        sounds[saved] = 0.125f + 0.25f * static_cast<float>(saved);
        support().setParameterValue(kSteppedId, nullptr, sounds[saved]);
        harness->editor().withEditor([](ObelvEdit& editor) {
            ObelBar& bar = *editor.getToolbar();
            gui::Control* save = bar.findControl(ObelBar::kSaveTag);
            save->setValue(1.0f);  // pressed and let go, as a click does
            bar.valueChanged(save);
            save->setValue(0.0f);
            bar.valueChanged(save);
        });
        idle();
        expectEachTwinLoadsItsOwn(sounds);
    }
}

// Where the map's cache file can keep no extended attribute: on a file system that keeps none, and
// in a library copied without them. The map, read back from its cache, knows the library's version
// it was built from, and each twin's entry loads its own Twin.

TEST_F(MapAfterALibraryChange, OnAFileSystemWithoutExtendedAttributesEachTwinsEntryLoadsItsOwn) {
    struct Refused {
        Refused() { refuseExtendedAttributes = true; }
        ~Refused() { refuseExtendedAttributes = false; }
    } refused;
    support().closeMapWindow();
    idle();
    openTheMap();
    support().closeMapWindow();
    idle();
    showTheMap();
    expectEachTwinLoadsItsOwn();
}

TEST_F(MapAfterALibraryChange, InALibraryCopiedWithoutExtendedAttributesEachTwinsEntryLoadsItsOwn) {
    harness.reset();
    test::TempDataFolder copy;  // the user's data folder from now on
    fs::copy(folder.root / "xdg", copy.root / "xdg",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    harness = std::make_unique<EditorHarness>();
    ASSERT_TRUE(harness->open());
    showTheMap();
    expectEachTwinLoadsItsOwn();
    harness.reset();
}

// The player's preset deleted or renamed by another process: the map's field follows as it does a
// change of this process, and shows no preset rather than the one that is gone.
TEST_F(MapAfterALibraryChange, AfterAnotherProcessDeletesOrRenamesTheCurrentPresetTheFieldShowsNone) {
    const struct {
        const char* name;  // of the User bank
        std::vector<std::string> change;
    } cases[] = {
        {"Horn", {"delete", "User", "Brass", "Horn"}},
        {"Noise", {"rename", "User", "SFX", "Noise", "Hiss"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.front() + " of " + c.name);
        const int chosen = static_cast<int>(&entryNamed(c.name, "User") - &map[0]);
        onBrowser([&](CPresetBrowser& browser) { test::SyntheticMouse(browser.map()->marker(chosen)).click({8, 8}); });
        idle();
        ASSERT_EQ(shown().field, c.name);
        ASSERT_EQ(shown().current, chosen);
        test::runLibraryProcess(OBEL_LIBRARY_PROCESS, c.change);
        idleUntilTheLibraryIsLookedAt();
        EXPECT_EQ(shown().field, CPresetBrowserBar::kNoPresetName);
        EXPECT_EQ(shown().current, -1);
        EXPECT_EQ(shown().listed, -1);
    }
}

// Twin in Keyboards and in Organ of one bank: two entries show the same names and category. While the
// library is as the map was built, each loads its own Twin. After a rename sorts the two sub-banks
// again (and changes the category of the renamed one), the names tell neither entry which Twin it
// names: whichever way it is chosen, each loads its own or nothing, with the notice, never the other.
struct SubBankRename {
    const char* subBank;
    const char* renamedTo;
};

void PrintTo(const SubBankRename& rename, std::ostream* out) { *out << rename.subBank << " to " << rename.renamedTo; }

class MapAfterATwinsSubBankIsRenamed : public MapAfterALibraryChange,
                                       public ::testing::WithParamInterface<SubBankRename> {};

TEST_P(MapAfterATwinsSubBankIsRenamed, EachTwinsEntryLoadsItsOwnTwinOrNothing) {
    const char* const subBanks[] = {"Keyboards", "Organ"};
    // Each Twin alone in its sub-bank, so that a rename may put one where the other was, and the added
    // sub-bank Keyboards sorted among the others, as any change of the bank sorts it; the map built
    // again over that.
    {
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        PresetDatabase& database = *PresetDatabase::instance();
        const int big = database.findBank("Big");
        for (const char* subBank : subBanks) {
            const int s = database.getBank(big)->findSubBank(subBank);
            while (database.presetCount(big, s) > 1)
                ASSERT_EQ(database.deletePreset(big, s, std::strcmp(database.presetName(big, s, 0), "Twin") == 0),
                          kPresetOk);
        }
        ASSERT_EQ(database.renameSubBank(subBanks[0], big, database.getBank(big)->findSubBank(subBanks[0])), kPresetOk);
    }
    support().closeMapWindow();
    openTheMap();
    const int twins[] = {entryBuiltFrom("Big", "Keyboards", "Twin"), entryBuiltFrom("Big", "Organ", "Twin")};
    ASSERT_TRUE(twins[0] >= 0 && twins[1] >= 0 && twins[0] != twins[1]);
    const struct {
        const char* way;
        std::function<void(CPresetBrowser&, int t)> choose;  // chooses twin t (0 or 1)
    } ways[] = {
        {"its marker",
         [&](CPresetBrowser& b, int t) {
             test::SyntheticMouse(b.map()->marker(twins[t])).click({8, 8});
         }},
        {"its row",
         [&](CPresetBrowser& b, int t) {
             const std::vector<const PresetMapEntry*>& rows = b.list().shownRows();
             const auto row = std::find(rows.begin(), rows.end(), &b.map()->entries()[twins[t]]) - rows.begin();
             b.list().table().selectRow(static_cast<int>(row));
         }},
        {"its snapshot", [](CPresetBrowser& b, int t) { b.actionListenerCallback(t == 0 ? "FN" : "FE"); }},
    };

    for (const auto& w : ways)
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE(std::string("before the rename, ") + w.way + " of the Twin of " + subBanks[t]);
            onBrowser([&](CPresetBrowser& browser) {
                w.choose(browser, t);
                if (std::strcmp(w.way, "its marker") == 0) browser.actionListenerCallback(t == 0 ? "fn" : "fe");
            });
            idle();
            EXPECT_EQ(toolbarNames(), std::string("Big|") + subBanks[t] + "|Twin|");
            EXPECT_EQ(shown().current, twins[t]);
            EXPECT_EQ(noticesShown(), 0u);
        }

    {
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        PresetDatabase& database = *PresetDatabase::instance();
        const int big = database.findBank("Big");
        const char* const other = std::strcmp(GetParam().subBank, subBanks[0]) == 0 ? subBanks[1] : subBanks[0];
        const int renamed = database.getBank(big)->findSubBank(GetParam().subBank);
        const bool firstBefore = renamed < database.getBank(big)->findSubBank(other);
        ASSERT_EQ(database.renameSubBank(GetParam().renamedTo, big, renamed), kPresetOk);
        const bool firstAfter =
            database.getBank(big)->findSubBank(GetParam().renamedTo) < database.getBank(big)->findSubBank(other);
        ASSERT_NE(firstBefore, firstAfter) << "the two sub-banks sorted again";
    }
    idle();
    rebuilt = rebuiltMap();
    ASSERT_EQ(namedBy(map[twins[0]]), kNoPresetId);
    ASSERT_EQ(namedBy(map[twins[1]]), kNoPresetId);

    // Each choice from another preset than either Twin (the current entry chosen again does nothing).
    const int horn = static_cast<int>(&entryNamed("Horn", "User") - &map[0]);
    const auto chooseAndExpect = [&](int t, const std::function<void(CPresetBrowser&)>& choose) {
        onBrowser([&](CPresetBrowser& browser) { test::SyntheticMouse(browser.map()->marker(horn)).click({8, 8}); });
        idle();
        ASSERT_EQ(shown().current, horn);
        const Place before = place();
        const Shown shownBefore = shown();
        const std::size_t noticesBefore = noticesShown();
        onBrowser(choose);
        idle();
        expectChoice(twins[t], kNoPresetId, before, shownBefore, noticesBefore);
    };
    for (const auto& w : ways)
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE(std::string("after the rename, ") + w.way + " of the Twin of " + subBanks[t]);
            chooseAndExpect(t, [&](CPresetBrowser& browser) { w.choose(browser, t); });
        }
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(std::string("after the rename, a press beside the Twin of ") + subBanks[t]);
        chooseAndExpect(t, [&](CPresetBrowser& browser) {
            std::vector<int> ends;
            std::vector<float> endValues;
            pressBeside(*browser.map(), twins[t], ends, endValues, 1.0f);  // presets of one sound lie near
            EXPECT_NE(std::find(ends.begin(), ends.end(), twins[t]), ends.end()) << "the Twin is an end of the morph";
        });
    }
}

INSTANTIATE_TEST_SUITE_P(SortedAgain, MapAfterATwinsSubBankIsRenamed,
                         // Organ's Twin then at the place of Keyboards', or elsewhere, shown alike or
                         // not.
                         ::testing::Values(SubBankRename{"Keyboards", "Zeds"}, SubBankRename{"Organ", "KX_Keyboards"}),
                         [](const ::testing::TestParamInfo<SubBankRename>& info) {
                             std::string name = std::string(info.param.subBank) + "To" + info.param.renamedTo;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace obel
