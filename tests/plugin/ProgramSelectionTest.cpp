// Program selection end to end: start-up preset, loads, saves, failures and the shared objects,
// through the built plug-in file and through the plug-in object itself.
#include "controlmaps/ControlMap.h"
#include "entry/ObelvEditorFactory.h"
#include "platform/gui/MessageThread.h"
#include "platform/vst2/EditorBase.h"
#include "platform/vst2/IObelvEdit.h"
#include "plugin/Obelv.h"
#include "parameters/ParameterIds.h"
#include "presets/CCPFileIO.h"
#include "presets/PatchFiles.h"
#include "presets/PackedPresetId.h"
#include "parameters/PatchIdentifiers.h"
#include "presets/PresetDatabase.h"
#include "presets/SubBank.h"
#include "tools/vsthost/PluginHost.h"
#include "tools/vsthost/RecordingHost.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/PresetLibraryFixture.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/plugin/MidiEventList.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/FindElement.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace obel {
namespace {

using vsthost::PluginHost;
using vsthost::RecordingHost;

const std::string kStereoPath = OBEL_STEREO_PLUGIN_PATH;
constexpr float kFileTolerance = 1e-5f;  // the patch files keep seven significant digits

float* wordOf(ProgramRecord& record, int id) { return parameterWord(record, id); }

float valueOf(const ProgramRecord& record, int id) { return *parameterWord(const_cast<ProgramRecord&>(record), id); }

// A default program with a few host parameters of its own.
ProgramRecord soundWith(float level) {
    ProgramRecord record = makeDefaultProgramRecord();
    for (int id : {3, 10, 70, 500, 522, 540}) *wordOf(record, id) = level;
    return record;
}

double rms(const std::vector<float>& samples) { return samples.empty() ? 0.0 : test::rms(samples); }

using test::threadCount;
using test::threadCountSettlingAt;

class ProgramSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("DISPLAY"); }

    // Bank "Strings", sub-bank "Pads", one preset per sound, written with our own preset code.
    void writeLibrary() {
        // The library's lock, then its creation mutex (platform/LockOrder.h), held only while the
        // library is made and released.
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        PresetDatabase& database = []() -> PresetDatabase& {
            const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
            return PresetDatabase::createIfMissing(PathSettings());
        }();
        std::string bank = "Strings", subBank = "Pads", preset = sounds.begin()->first;
        ASSERT_EQ(database.createBank(bank, subBank, preset), kPresetOk);
        const int b = database.findBank("Strings");
        for (const auto& [name, record] : sounds) {
            std::string presetName = name;
            if (name != sounds.begin()->first) {
                ASSERT_EQ(database.createPreset(presetName, b, 0), kPresetOk);
            }
            ProgramRecord written = record;
            int listenFrequency = 0;
            PatchIdentifiers identifiers(written, listenFrequency, wordOf);
            const int p = database.getBank(b)->subBankAt(0)->findPreset(name);
            ASSERT_EQ(PatchFileWriter(identifiers, {database, b, 0, p}).writeProgram("Strings", "Pads", name, nullptr),
                      0);
        }
        const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
        PresetDatabase::release();
    }

    void expectSound(const std::function<float(int)>& parameter, const ProgramRecord& expected) {
        for (int id = 0; id < kHostParameterCount; ++id)
            ASSERT_NEAR(parameter(id), valueOf(expected, id), kFileTolerance) << "parameter " << id;
    }

    std::unique_ptr<Obelv> makeInstance(EditorFactory makeEditor = makeObelvEdit) {
        RecordingHost::LoadingScope scope(host);
        auto instance = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeEditor);
        host.attach(instance->getAeffect());  // the plug-in may already call back
        return instance;
    }

    // An instance of the written library on the first preset of "Strings", at 44.1 kHz.
    std::unique_ptr<Obelv> instanceOnTheFirstPreset() {
        writeLibrary();
        auto instance = makeInstance();
        instance->selectProgram(PresetDatabase::instance()->findBank("Strings"), 0, 0);
        instance->setSampleRate(44100.0f);
        return instance;
    }

    std::filesystem::path presetFolderOf(const std::string& presetName) const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path("save")))
            if (entry.path().filename() == "NomInstrument" && test::readBytes(entry.path()).rfind(presetName, 0) == 0)
                return entry.path().parent_path();
        return {};
    }

    test::TempDataFolder folder;
    std::map<std::string, ProgramRecord> sounds{
        {"Bright", soundWith(0.25f)}, {"Glass", soundWith(0.5f)}, {"Warm", soundWith(0.75f)}};
    RecordingHost host;
    PluginHost plugin;
};

TEST_F(ProgramSelectionTest, StartupPresetIsAppliedAndTheChunkNamesIt) {
    writeLibrary();
    std::string error;
    ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;

    const std::vector<char> chunk = plugin.getChunk();
    ASSERT_EQ(chunk.size(), kProgramRecordSize);
    ProgramRecord state{};
    std::memcpy(&state, chunk.data(), sizeof state);
    const std::string path = state.programPath;
    ASSERT_EQ(path.rfind("All/Pads/", 0), 0u) << path;
    // Sub-bank 8, preset 19 wrapped to 0 in this small library; the positions say so too, so
    // re-applying the record stays on this preset.
    EXPECT_EQ(state.BANQUE_MENU, 0.0f);
    EXPECT_EQ(state.INSTRUMENT_MENU, 0.0f);
    EXPECT_EQ(state.FICHIER_MENU, 1.0f / 2.0f) << "the last of two banks";
    const std::string presetName = path.substr(path.rfind('/') + 1);
    ASSERT_EQ(sounds.count(presetName), 1u) << path;
    expectSound([&](int id) { return plugin.getParameter(id); }, sounds[presetName]);
}

// The Sound MAP knows every preset by the place of its files: the start-up preset of the "All" bank
// is shown there by its own bank; a preset of a stored bank keeps its position.
TEST_F(ProgramSelectionTest, MapPresetIdNamesThePlaceOfThePresetsFiles) {
    writeLibrary();
    auto instance = makeInstance();
    const int allBank = instance->getBankCount() - 1;
    ASSERT_EQ(instance->getCurrentBank(), allBank);
    const std::int32_t shown = packPresetId(allBank, instance->getCurrentSubBank(), instance->getCurrentPreset());
    const std::int32_t mapped = instance->soundMap().currentMapPresetId();
    EXPECT_EQ(instance->soundMap().getBankName(mapped), "Strings");
    EXPECT_EQ(instance->soundMap().getPresetName(mapped), instance->soundMap().getPresetName(shown));
    EXPECT_EQ(std::string(instance->programs().programRecord().programPath),
              "All/Pads/" + instance->soundMap().getPresetName(mapped));

    instance->selectProgram(unpackPresetId(mapped).bank, unpackPresetId(mapped).subBank, unpackPresetId(mapped).preset);
    EXPECT_EQ(instance->soundMap().currentMapPresetId(), mapped);
    EXPECT_EQ(instance->soundMap().currentMapPresetId(),
              packPresetId(instance->getCurrentBank(), instance->getCurrentSubBank(), instance->getCurrentPreset()));
}

std::string presetOfChunk(PluginHost& plugin) {
    const std::vector<char> chunk = plugin.getChunk();
    ProgramRecord state{};
    std::memcpy(&state, chunk.data(), std::min(chunk.size(), sizeof state));
    const std::string path(state.programPath, strnlen(state.programPath, sizeof state.programPath));
    return path.substr(path.rfind('/') + 1);
}

// The load happens on the message thread after the render: wait for it, generously.
using test::eventually;

TEST_F(ProgramSelectionTest, MidiProgramChangeInARenderSwitchesPreset) {
    writeLibrary();
    std::string error;
    ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
    const std::string startup = presetOfChunk(plugin);
    plugin.start(44100.0, 256);

    for (const int program : {1, 2, 0}) {
        SCOPED_TRACE(program);
        const std::string before = presetOfChunk(plugin);
        plugin.render({{100, {0xC0, static_cast<uint8_t>(program)}}}, 512, 256);
        // Keep processing while waiting, as a host does: a change that met the engine busy is
        // replayed by a later callback.
        ASSERT_TRUE(eventually([&] {
            plugin.render({}, 256, 256);
            return presetOfChunk(plugin) != before;
        })) << "still "
            << before;
        const std::string now = presetOfChunk(plugin);
        ASSERT_EQ(sounds.count(now), 1u) << now;
        expectSound([&](int id) { return plugin.getParameter(id); }, sounds[now]);
    }
    EXPECT_EQ(presetOfChunk(plugin), startup) << "program 0 is the first preset of the sub-bank again";
}

// What a host hears while it changes the instrument itself: at creation (a fresh data folder and a
// library), after a chunk restore, a program choice and a MIDI program change it gets no automation
// (it made the change; a host writing automation would record every value) and is asked to read
// the values again.
TEST_F(ProgramSelectionTest, TheHostsOwnChangesAreNotReportedBackAsAutomation) {
    using vst2::HostOpcode;
    auto expectHostMade = [&](PluginHost& instance, const char* what) {
        EXPECT_TRUE(instance.host().callsWith(HostOpcode::Automate).empty()) << what;
        EXPECT_GE(instance.host().callsWith(HostOpcode::UpdateDisplay).size(), 1u) << what;
        instance.host().clearCalls();
    };
    std::string error;
    {
        PluginHost fresh;
        ASSERT_TRUE(fresh.load(kStereoPath, error)) << error;
        expectHostMade(fresh, "creation on a fresh data folder");
    }
    writeLibrary();
    ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
    expectHostMade(plugin, "creation with a library");

    std::vector<char> chunk = plugin.getChunk();
    plugin.setChunk(chunk);
    expectHostMade(plugin, "effSetChunk");
    plugin.dispatch(vst2::EffectOpcode::SetProgram, 0, 0);
    expectHostMade(plugin, "effSetProgram");

    plugin.start(44100.0, 256);
    plugin.host().clearCalls();
    const std::string before = presetOfChunk(plugin);
    plugin.render({{100, {0xC0, 1}}}, 512, 256);
    ASSERT_TRUE(eventually([&] {
        plugin.render({}, 256, 256);
        return presetOfChunk(plugin) != before && !plugin.host().callsWith(HostOpcode::UpdateDisplay).empty();
    })) << "the program change loaded nothing";
    expectHostMade(plugin, "a MIDI program change");
}

// One instance saves presets in a loop on its own thread (each save rewrites files and rebuilds
// "All") while another receives program changes and bank selects in its audio callbacks: the
// callbacks only post the selections, the loads run on the message thread, and every access to
// the library is serialised. Under the address and thread sanitizers this runs clean.
TEST_F(ProgramSelectionTest, SavesOnOneThreadAndMidiSelectionsOnTheAudioThread) {
    writeLibrary();
    auto player = makeInstance();
    auto saver = makeInstance();
    const int strings = PresetDatabase::instance()->findBank("Strings");
    player->selectProgram(strings, 0, 0);
    saver->selectProgram(strings, 0, 1);
    player->setSampleRate(44100.0f);
    player->resume();

    std::atomic<bool> done{false};
    std::thread saving([&] {
        for (int round = 0; round < 40; ++round) {
            saver->setParameter(7, static_cast<float>(round % 8) / 8.0f);
            EXPECT_EQ(round % 4 == 3 ? saver->programs().saveProgram(SaveTarget::NewPreset) : saver->saveProgram(), 0);
        }
        done = true;
    });

    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};
    int callbacks = 0;
    for (int step = 0; !done || step < 200; ++step) {
        // bank select (to "Strings" or the next bank), sub-bank select, then a program change
        test::MidiEventList events;
        events.add(0xB0, 0, 1 + (step / 3) % 2).add(0xB0, 32, 1).add(0xC0, step % 3);
        player->processEvents(events.get());
        player->processReplacing(nullptr, outputs, 256);
        ++callbacks;
        for (float sample : left) ASSERT_TRUE(std::isfinite(sample));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    saving.join();
    EXPECT_GT(callbacks, 0);

    // The last selection is loaded on the message thread, as after every change before it; a load
    // holds the library's access mutex to its end.
    ASSERT_TRUE(eventually([&] { return !player->programs().isProgramLoadPending(); }));
    std::lock_guard<RankedRecursiveMutex> loadsDone(PresetDatabase::accessMutex());
    EXPECT_EQ(player->programs().getLastLoadResult(), 0);
    const std::string path = player->programs().programRecord().programPath;
    EXPECT_NE(path.find('/'), std::string::npos) << path;
}

// Every fresh install starts with no library: the instrument must still play its default sound.
TEST_F(ProgramSelectionTest, EmptyOrBrokenLibraryStillPlaysTheDefaultProgram) {
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "presets without Parametres" : "no library");
        if (broken) {
            writeLibrary();
            for (const auto& [name, record] : sounds) std::filesystem::remove(presetFolderOf(name) / "Parametres");
        }
        std::string error;
        ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
        expectSound([&](int id) { return plugin.getParameter(id); }, makeDefaultProgramRecord());

        plugin.start(44100.0, 256);
        const auto outputs = plugin.render({{0, {0x90, 60, 100}}}, 8192, 256);
        EXPECT_GT(rms(outputs[0]), 1e-4) << "a note sounds";
        plugin.unload();
    }
}

TEST_F(ProgramSelectionTest, LoadsAndUnloadsRepeatedlyLeavingNoThread) {
    writeLibrary();
    const std::size_t before = threadCount();
    for (int round = 0; round < 3; ++round) {
        std::string error;
        ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
        PluginHost second;
        ASSERT_TRUE(second.load(kStereoPath, error)) << error;
        second.unload();
        plugin.unload();
        EXPECT_EQ(threadCountSettlingAt(before), before) << "round " << round;
    }
}

TEST_F(ProgramSelectionTest, SelectionWrapsAndSaveAsNewPresetReloadsTheSameRecord) {
    writeLibrary();
    auto instance = makeInstance();
    const int strings = PresetDatabase::instance()->findBank("Strings");

    instance->selectProgram(-1, -1, -1);  // the last bank ("All"), its last sub-bank and preset
    EXPECT_EQ(instance->getCurrentBank(), instance->getBankCount() - 1);
    instance->selectProgram(instance->getBankCount(), 0, 0);
    EXPECT_EQ(instance->getCurrentBank(), 0);

    // Keep-sound: the selection renames and repositions, the sound stays.
    const SubBank* pads = PresetDatabase::instance()->getBank(strings)->subBankAt(0);
    instance->selectProgram(strings, 0, pads->findPreset("Warm"));
    instance->programs().setKeepSoundOnSelect(true);
    instance->selectProgram(strings, 0, pads->findPreset("Glass"));
    instance->programs().setKeepSoundOnSelect(false);
    expectSound([&](int id) { return instance->getParameter(id); }, sounds["Warm"]);
    EXPECT_STREQ(instance->programs().programRecord().programPath, "Strings/Pads/Glass");

    instance->selectProgram(strings, 0, 0);
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    for (int id : {5, 77, 501}) instance->setParameter(id, 0.125f);
    ASSERT_EQ(instance->programs().saveProgram(SaveTarget::NewPreset), 0);
    const ProgramRecord saved = instance->programs().programRecord();
    const int newPreset = instance->getCurrentPreset();
    EXPECT_EQ(instance->getCurrentPresetCount(), 4);
    EXPECT_FLOAT_EQ(saved.INSTRUMENT_MENU, static_cast<float>(newPreset) / 4.0f);

    instance.reset();  // the library is read again from disk by the next instance
    instance = makeInstance();
    instance->selectProgram(PresetDatabase::instance()->findBank("Strings"), 0, newPreset);
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    expectSound([&](int id) { return instance->getParameter(id); }, saved);
    EXPECT_STREQ(instance->programs().programRecord().programPath, saved.programPath);
    for (int id = kExtendedBase; id <= kExtendedLast; ++id)
        ASSERT_NEAR(instance->getParameter(id), valueOf(saved, id), kFileTolerance) << id;
}

TEST_F(ProgramSelectionTest, FailedLoadLeavesTheSoundAndTheRecordUntouched) {
    writeLibrary();
    std::filesystem::remove(presetFolderOf("Glass") / "Parametres");
    auto instance = makeInstance();
    const int strings = PresetDatabase::instance()->findBank("Strings");
    const SubBank* pads = PresetDatabase::instance()->getBank(strings)->subBankAt(0);

    instance->selectProgram(strings, 0, pads->findPreset("Warm"));
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    instance->setSampleRate(44100.0f);
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    test::MidiEventList noteOn;
    noteOn.add(0x90, 60, 100);
    instance->processEvents(noteOn.get());
    for (int block = 0; block < 8; ++block) instance->processReplacing(nullptr, outputs, 512);
    ASSERT_GT(rms(left), 1e-4);
    const ProgramRecord before = instance->programs().programRecord();

    instance->selectPreset(pads->findPreset("Glass"));
    EXPECT_EQ(instance->programs().getLastLoadResult(), 1);
    ProgramRecord after = instance->programs().programRecord();
    // The selection itself moved, and the check of the place words that covers it.
    after.INSTRUMENT_MENU = before.INSTRUMENT_MENU;
    std::copy(std::begin(before.reserved5180), std::end(before.reserved5180), std::begin(after.reserved5180));
    EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
    char bankName[32], subBankName[32], presetName[32];
    instance->getSavedNames(bankName, subBankName, presetName);
    EXPECT_STREQ(presetName, "Warm");

    instance->processReplacing(nullptr, outputs, 512);
    EXPECT_GT(rms(left), 1e-4) << "the held note still sounds: the engine was not reset";
}

// Another process imports a bank that sorts before Strings while this instance has Strings / Pads /
// Glass current, so Strings' folder number goes to the import: the next save writes Glass, found again by
// name, and a delete from the view before another such import deletes Glass, never the imported preset
// that took its old place.
TEST_F(ProgramSelectionTest, ASaveAndADeleteAfterAnotherProcessImportedTouchOnlyTheirOwnPreset) {
    writeLibrary();
    auto instance = makeInstance();
    PresetDatabase& database = *PresetDatabase::instance();
    const auto findGlass = [&](int& b, int& s, int& p) {
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        return test::findElement(database, {"Strings", "Pads", "Glass"}, b, s, p);
    };
    int b = -1, s = -1, p = -1;
    ASSERT_TRUE(findGlass(b, s, p));
    instance->selectProgram(b, s, p);
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);

    const auto importInAnotherProcess = [&](const std::string& bankName) {
        std::string bytes = test::chunk("OBEL", "0000") + test::chunk("BANK", bankName) + test::chunk("NBSB", "01") +
                            test::chunk("SBNK", "Pads") + test::chunk("NBPR", "03");
        for (const char* preset : {"A0", "A1", "A2"})
            bytes += test::chunk("PRST", preset) + test::chunk("NBPA", "01") + test::chunk("PARA", "NAME") +
                     test::chunk("PARV", bankName + preset) + test::chunk("NBPT", "00");
        const auto file = folder.root / (bankName + ".kvt2");
        test::writeBytes(file, bytes);
        const std::string command = std::string("\"") + OBEL_LIBRARY_PROCESS + "\" import \"" + file.string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    const auto importedPresetsStayAsTheyCame = [&](const std::string& bankName) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path("save"))) {
            if (entry.path().filename() != "NomInstrument") continue;
            const std::string name = test::readBytes(entry.path());
            const auto presetFolder = entry.path().parent_path();
            const std::string bank = test::readBytes(presetFolder.parent_path().parent_path() / "NomPreset");
            if (name.rfind("A", 0) != 0 || bank.rfind(bankName, 0) != 0) continue;
            EXPECT_EQ(test::readBytes(presetFolder / "Parametres"), "NAME " + bankName + name.substr(0, 2) + "\n");
        }
    };

    importInAnotherProcess("Alpha");
    instance->setParameter(7, 0.375f);
    ASSERT_EQ(instance->saveProgram(), 0);
    importedPresetsStayAsTheyCame("Alpha");
    ASSERT_TRUE(findGlass(b, s, p));
    instance->selectProgram(b, s, p);
    EXPECT_EQ(instance->getParameter(7), 0.375f) << "Glass holds the saved sound";

    importInAnotherProcess("Aardvark");
    EXPECT_EQ(instance->deletePreset(b, s, p), kPresetOk);
    EXPECT_FALSE(findGlass(b, s, p));
    importedPresetsStayAsTheyCame("Alpha");
    importedPresetsStayAsTheyCame("Aardvark");
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    for (const char* bank : {"Alpha", "Aardvark"})
        for (const char* preset : {"A0", "A1", "A2"})
            EXPECT_TRUE(test::findElement(database, {bank, "Pads", preset}, b, s, p));
}

TEST_F(ProgramSelectionTest, SavingInTheAllBankWritesTheOriginAndSaveAsNewBankMovesThere) {
    writeLibrary();
    auto instance = makeInstance();
    PresetDatabase& database = *PresetDatabase::instance();
    const int all = database.storedBankCount();
    const SubBank* allPads = database.getBank(all)->subBankAt(0);
    ASSERT_NE(allPads, nullptr);
    instance->selectProgram(all, 0, allPads->findPreset("Glass"));
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    expectSound([&](int id) { return instance->getParameter(id); }, sounds["Glass"]);

    instance->setParameter(7, 0.375f);
    ASSERT_EQ(instance->saveProgram(), 0);
    EXPECT_TRUE(instance->hasBankNamed("Strings")) << "the origin bank keeps its name";
    const int strings = database.findBank("Strings");
    instance->selectProgram(strings, 0, database.getBank(strings)->subBankAt(0)->findPreset("Glass"));
    EXPECT_EQ(instance->getParameter(7), 0.375f) << "the origin preset holds the saved sound";

    const int storedBefore = database.storedBankCount();
    ASSERT_EQ(instance->programs().saveProgram(SaveTarget::NewBank), 0);
    EXPECT_EQ(database.storedBankCount(), storedBefore + 1);
    char bankName[32], subBankName[32], presetName[32];
    instance->getSavedNames(bankName, subBankName, presetName);
    EXPECT_STRNE(bankName, "Strings");
    EXPECT_EQ(database.findBank(bankName), instance->getCurrentBank());
    instance->selectProgram(0, 0, 0);
    instance->selectProgram(database.findBank(bankName), 0, 0);
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    EXPECT_EQ(instance->getParameter(7), 0.375f) << "the new bank's first preset holds the sound";
}

// A preset's "@ATTR" lines survive a load and a save, byte for byte, and a bank export and import.
// A save as new that writes nothing leaves no "new" behind: the next plain save writes the
// current preset and creates nothing.
TEST_F(ProgramSelectionTest, RefusedSaveAsNewLeavesTheNextSaveAPlainOne) {
    writeLibrary();
    auto instance = makeInstance();
    const int strings = PresetDatabase::instance()->findBank("Strings");
    instance->selectProgram(strings, 0, 0);
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    const PresetDatabase& database = *PresetDatabase::instance();
    const int banks = database.storedBankCount();
    const int subBanks = database.subBankCount(strings);
    const int presets = instance->getCurrentPresetCount();
    char bankName[32], subBankName[32], presetName[32];
    instance->getSavedNames(bankName, subBankName, presetName);

    for (SaveTarget target : {SaveTarget::NewPreset, SaveTarget::NewSubBank, SaveTarget::NewBank}) {
        instance->setSavedNames(bankName, subBankName, "no/slash");
        EXPECT_EQ(instance->programs().saveProgram(target), 1);
        instance->setSavedNames(bankName, subBankName, presetName);
        ASSERT_EQ(instance->saveProgram(), 0);
        EXPECT_EQ(database.storedBankCount(), banks);
        EXPECT_EQ(database.subBankCount(strings), subBanks);
        EXPECT_EQ(instance->getCurrentPresetCount(), presets);
        EXPECT_EQ(instance->getCurrentBank(), strings);
    }
}

TEST_F(ProgramSelectionTest, AttributeLinesSurviveLoadSaveAndBankExchange) {
    writeLibrary();
    const std::filesystem::path glass = presetFolderOf("Glass");
    ASSERT_FALSE(glass.empty());
    // the attribute lines follow the three header lines
    std::string text = test::readBytes(glass / "Parametres");
    size_t afterHeader = 0;
    for (int line = 0; line < 3; ++line) afterHeader = text.find('\n', afterHeader) + 1;
    const std::string attributeLines = "@ATTR author=Mira\n@ATTR character=dark,slow\n";
    text.insert(afterHeader, attributeLines);
    test::writeBytes(glass / "Parametres", text);

    auto instance = makeInstance();
    PresetDatabase& database = *PresetDatabase::instance();
    const int strings = database.findBank("Strings");
    instance->selectProgram(strings, 0, database.getBank(strings)->subBankAt(0)->findPreset("Glass"));
    ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
    ASSERT_EQ(instance->saveProgram(), 0);
    EXPECT_EQ(test::readBytes(glass / "Parametres"), text);

    // out as a bank file and back in as a new bank: the imported preset carries the same lines
    const std::filesystem::path bankFile = folder.root / "strings.kvt2";
    {
        auto io = createFileIO(instance->getPathSettings());
        ASSERT_EQ(io->open(bankFile.c_str(), "wb"), kFileOk);
        ASSERT_EQ(instance->exportBank(io.get()), 0);
        io->close();
    }
    const int banksBefore = database.storedBankCount();
    {
        auto io = createFileIO(instance->getPathSettings());
        ASSERT_EQ(io->open(bankFile.c_str(), "rb"), kFileOk);
        ASSERT_EQ(instance->importBank(io.get()), BankImportResult::imported);
        io->close();
    }
    ASSERT_EQ(database.storedBankCount(), banksBefore + 1);
    bool found = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path("save")))
        if (entry.path().filename() == "Parametres" && entry.path().parent_path() != glass) {
            const std::string imported = test::readBytes(entry.path());
            if (imported.find("@ATTR author=Mira") == std::string::npos) continue;
            found = true;
            EXPECT_NE(imported.find(attributeLines), std::string::npos) << imported.substr(0, 200);
        }
    EXPECT_TRUE(found) << "no imported preset carries the attribute lines";

    // and the imported preset, loaded and saved, keeps them as well
    const int imported = database.storedBankCount() - 1;
    for (int p = 0; p < database.getBank(imported)->subBankAt(0)->presetCount(); ++p) {
        instance->selectProgram(imported, 0, p);
        ASSERT_EQ(instance->programs().getLastLoadResult(), 0);
        ASSERT_EQ(instance->saveProgram(), 0);
    }
    int carrying = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path("save")))
        if (entry.path().filename() == "Parametres" &&
            test::readBytes(entry.path()).find(attributeLines) != std::string::npos)
            ++carrying;
    EXPECT_EQ(carrying, 2) << "the original and its imported copy";
}

// A host restoring its project hands back the chunk; the selection finds the named preset again.
TEST_F(ProgramSelectionTest, ChunkPathSelectsItsPresetAgain) {
    writeLibrary();
    auto instance = makeInstance();
    const int strings = PresetDatabase::instance()->findBank("Strings");
    const int glass = PresetDatabase::instance()->getBank(strings)->subBankAt(0)->findPreset("Glass");

    ProgramRecord chunk = sounds["Glass"];
    setProgramPath(chunk, "Strings/Pads/Glass");
    chunk.FICHIER_MENU = float(strings) / float(instance->getBankCount());
    chunk.BANQUE_MENU = 0.0f;
    chunk.INSTRUMENT_MENU = float(glass) / float(instance->getPresetCount(strings, 0));
    instance->setChunk(&chunk, sizeof chunk, false);
    EXPECT_EQ(instance->getCurrentBank(), strings);
    EXPECT_EQ(instance->getCurrentSubBank(), 0);
    EXPECT_EQ(instance->getCurrentPreset(), glass);
    char bankName[32], subBankName[32], presetName[32];
    instance->getSavedNames(bankName, subBankName, presetName);
    EXPECT_STREQ(presetName, "Glass");
}

// A program change to the preset already selected loads nothing, now or at a later chunk restore.
TEST_F(ProgramSelectionTest, ProgramChangeToTheCurrentPresetLeavesNothingPending) {
    auto instance = instanceOnTheFirstPreset();
    test::MidiEventList programChange;
    programChange.add(0xC0, 0);
    instance->processEvents(programChange.get());
    EXPECT_FALSE(instance->audio().isProgramChangePending());

    ProgramRecord restored = soundWith(0.875f);
    restored.FICHIER_MENU = instance->programs().programRecord().FICHIER_MENU;
    instance->setChunk(&restored, sizeof restored, false);
    EXPECT_FALSE(instance->programs().isProgramLoadPending());
    expectSound([&](int id) { return instance->getParameter(id); }, restored);
}

TEST_F(ProgramSelectionTest, ChunkRemembersTheControlConfiguration) {
    auto instance = makeInstance();
    ControlMapBinding& binding = instance->getControlManager().binding();
    binding.createConfiguration("Live");
    ASSERT_NE(binding.currentMap(), nullptr);
    const int liveId = binding.currentMap()->getId();

    void* data = nullptr;
    const std::int32_t size = instance->getChunk(&data, false);
    ASSERT_EQ(size, static_cast<std::int32_t>(kProgramRecordSize));
    ProgramRecord saved{};
    std::memcpy(&saved, data, sizeof saved);
    EXPECT_EQ(saved.configurationId, liveId);

    binding.createConfiguration("Studio");
    ASSERT_NE(binding.currentMap()->getId(), liveId);
    instance->setChunk(&saved, sizeof saved, false);
    EXPECT_EQ(binding.currentMap()->getName(), "Live");
}

TEST_F(ProgramSelectionTest, TuningAndPopupSettingsOutliveTheInstances) {
    auto instance = makeInstance();
    EXPECT_EQ(instance->getParameter(kVoiceTuneFirstId + 2), 0.5f);
    instance->setParameter(kVoiceTuneFirstId + 2, 0.75f);
    instance->setParameter(kMasterTuneId, 0.25f);
    instance->setParameter(kPopupOverId + 1, 1.0f);  // the "popupclic" option
    instance->programs().saveTuningPreferences();
    instance->setParameter(kVoiceTuneFirstId + 7, 0.625f);  // saved by the destructor: a tuning changed
    instance.reset();
    EXPECT_NE(test::readBytes(folder.path("Obel V2.prefs")).find("detune3:0.75\r\n"), std::string::npos);

    instance = makeInstance();
    EXPECT_EQ(instance->programs().programRecord().voiceTune[2], 0.75f);
    EXPECT_EQ(instance->programs().programRecord().masterTune, 0.25f);
    EXPECT_EQ(instance->programs().programRecord().voiceTune[3], 0.5f);
    EXPECT_EQ(instance->programs().programRecord().voiceTune[7], 0.625f);
    EXPECT_EQ(instance->programs().programRecord().popupClick, 1.0f);
}

// The tuning a project's chunk carries plays in that instance only; the player's own tuning stays in
// the preferences for every later instance.
TEST_F(ProgramSelectionTest, ChunkTuningDoesNotBecomeThePlayersTuning) {
    auto instance = makeInstance();
    instance->setParameter(kVoiceTuneFirstId + 1, 0.625f);  // the player's own tuning
    instance.reset();

    instance = makeInstance();
    ProgramRecord chunk = instance->programs().programRecord();
    chunk.masterTune = 0.25f;
    chunk.voiceTune[1] = 0.375f;
    instance->setChunk(&chunk, sizeof chunk, false);
    EXPECT_EQ(instance->programs().programRecord().masterTune, 0.25f);
    instance->setProgram(0);
    instance.reset();
    const std::string preferences = test::readBytes(folder.path("Obel V2.prefs"));
    EXPECT_EQ(preferences.find("mastertune:0.25"), std::string::npos) << preferences;

    instance = makeInstance();
    EXPECT_EQ(instance->programs().programRecord().masterTune, 0.5f);
    EXPECT_EQ(instance->programs().programRecord().voiceTune[1], 0.625f);
}

// ---- Chunks, restores and program loads on several threads ----

// A chunk without its three selection words: a MIDI program change stores them on the audio thread
// before the message thread loads the preset they point at, so they may run ahead of the sound.
std::vector<char> withoutSelectionWords(std::vector<char> chunk) {
    for (std::size_t offset : {offsetof(ProgramRecord, FICHIER_MENU), offsetof(ProgramRecord, BANQUE_MENU),
                               offsetof(ProgramRecord, INSTRUMENT_MENU)})
        if (offset + sizeof(float) <= chunk.size()) std::memset(chunk.data() + offset, 0, sizeof(float));
    return chunk;
}

TEST_F(ProgramSelectionTest, ChunksTakenDuringMidiProgramChangesAreWholeRecords) {
    writeLibrary();
    std::string error;
    ASSERT_TRUE(plugin.load(kStereoPath, error)) << error;
    plugin.start(44100.0, 256);

    // Program change p, rendered until its preset's sound is loaded (read back through a parameter
    // in which the three presets differ: only one thread takes chunks while they are compared).
    const std::vector<float> soundOf = {valueOf(sounds["Bright"], 3), valueOf(sounds["Glass"], 3),
                                        valueOf(sounds["Warm"], 3)};
    auto changeTo = [&](int program) {
        plugin.render({{0, {0xC0, static_cast<uint8_t>(program)}}}, 256, 256);
        EXPECT_TRUE(eventually([&] {
            plugin.render({}, 256, 256);
            return plugin.getParameter(3) == soundOf[program];
        }));
    };
    std::vector<std::vector<char>> wholeRecords;
    for (int program : {1, 2, 0}) {
        changeTo(program);
        wholeRecords.push_back(withoutSelectionWords(plugin.getChunk()));
    }

    std::atomic<bool> changing{true};
    std::atomic<int> chunksTaken{0};
    std::vector<std::vector<char>> mixed;
    std::thread saver([&] {
        while (changing.load()) {
            const std::vector<char> chunk = withoutSelectionWords(plugin.getChunk());
            chunksTaken.fetch_add(1);
            if (std::find(wholeRecords.begin(), wholeRecords.end(), chunk) == wholeRecords.end() && mixed.size() < 4)
                mixed.push_back(chunk);
        }
    });
    for (int round = 0; round < 30; ++round) changeTo((round + 1) % 3);
    changing.store(false);
    saver.join();

    EXPECT_GT(chunksTaken.load(), 20);
    for (const std::vector<char>& chunk : mixed) {
        ProgramRecord state{};
        std::memcpy(&state, chunk.data(), std::min(chunk.size(), sizeof state));
        ADD_FAILURE() << "a chunk that is no whole record: path "
                      << std::string(state.programPath, strnlen(state.programPath, sizeof state.programPath))
                      << ", parameter 3 = " << valueOf(state, 3);
    }
}

// The host restores its project right after a program change reached the plug-in, while the
// message thread is still busy: the load the change asked for must not overwrite the restored sound
// when the message thread comes to it.
TEST_F(ProgramSelectionTest, ChunkRestoredAfterAMidiProgramChangeStands) {
    auto instance = instanceOnTheFirstPreset();
    test::MidiEventList programChange;
    programChange.add(0xC0, 2);

    // A sound of its own under the name of a preset that exists, so that a stale load would find
    // something to load.
    ProgramRecord restored = soundWith(0.875f);
    setProgramPath(restored, "Strings/Pads/Glass");

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(MessageThread::post([released] { released.wait(); }));  // the message thread is busy
    instance->processEvents(programChange.get());
    ASSERT_TRUE(instance->programs().isProgramLoadPending());
    instance->setChunk(&restored, sizeof restored, false);
    release.set_value();
    // Longer than many polls of the message thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(instance->programs().isProgramLoadPending());
    expectSound([&](int id) { return instance->getParameter(id); }, restored);
}

// CPU time a thread has used, in seconds.
double cpuSecondsOf(pthread_t thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0) return -1.0;
    timespec used{};
    clock_gettime(clock, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// The host holds the instance's UI operations (it takes a chunk, say) when a MIDI program change
// arrives: the message thread waits for it without spinning, and the load runs once the host lets go.
TEST_F(ProgramSelectionTest, AProgramChangeWaitsForABusyHostWithoutSpinning) {
    auto instance = instanceOnTheFirstPreset();
    pthread_t messageThread{};
    ASSERT_TRUE(MessageThread::callAndWait([&] { messageThread = pthread_self(); }));
    test::MidiEventList programChange;
    programChange.add(0xC0, 2);

    constexpr auto kHeld = std::chrono::milliseconds(400);
    double used = 0.0;
    {
        std::lock_guard<RankedRecursiveMutex> hostBusy(instance->programs().uiOperationMutex());
        const double before = cpuSecondsOf(messageThread);
        instance->processEvents(programChange.get());
        std::this_thread::sleep_for(kHeld);
        used = cpuSecondsOf(messageThread) - before;
        EXPECT_TRUE(instance->programs().isProgramLoadPending());
    }
    // A thread that retries at once burns the whole time; one that waits between tries next to none.
    EXPECT_LT(used, 0.1 * std::chrono::duration<double>(kHeld).count()) << "seconds of CPU on the message thread";

    ASSERT_TRUE(eventually([&] { return !instance->programs().isProgramLoadPending(); }));
    EXPECT_EQ(instance->getCurrentPreset(), 2);
    const std::string loaded = instance->getCurrentPresetName();
    ASSERT_EQ(sounds.count(loaded), 1u) << loaded;
    expectSound([&](int id) { return instance->getParameter(id); }, sounds.at(loaded));
}

// Counts what reaches an editor while it is being destroyed.
std::atomic<int> callsOnADepartingEditor{0};

// As it goes, this editor asks for a program load (a program change the host sent just before it
// closed the instance) and gives the message thread time to run it.
class DepartingEditor : public vst2::EditorBase, public IObelvEdit {
public:
    explicit DepartingEditor(Obelv& plugin) : EditorBase(&plugin), plugin(plugin) {}
    ~DepartingEditor() override {
        departing = true;
        plugin.programs().requestProgramLoad();
        eventually([&] { return !plugin.programs().isProgramLoadPending(); }, std::chrono::milliseconds(500));
        MessageThread::callAndWait([] {});  // a load under way has ended
    }

    void setParameter(int, float) override { countIfDeparting(); }
    void noteOn(int) override { countIfDeparting(); }
    void noteOff(int) override { countIfDeparting(); }
    void refreshPresetDisplay() override { countIfDeparting(); }
    void closeSoundMapWindow() override { countIfDeparting(); }

    static vst2::EditorBase* make(Obelv& plugin) { return new DepartingEditor(plugin); }

private:
    void countIfDeparting() {
        if (departing) ++callsOnADepartingEditor;
    }

    Obelv& plugin;
    std::atomic<bool> departing{false};
};

TEST_F(ProgramSelectionTest, AClosingInstanceCallsNoEditorThatIsGoing) {
    writeLibrary();
    callsOnADepartingEditor = 0;
    auto instance = makeInstance(&DepartingEditor::make);
    ASSERT_NE(instance->getObelvEditor(), nullptr);
    instance.reset();
    EXPECT_EQ(callsOnADepartingEditor.load(), 0);
}

}  // namespace
}  // namespace obel
