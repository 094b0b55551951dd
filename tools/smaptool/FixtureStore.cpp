// The fixture library written with the instrument's own preset code.
#include "tools/smaptool/FixtureStore.h"

#include "parameters/ParameterIds.h"
#include "presets/Bank.h"
#include "presets/CCPFileIO.h"
#include "presets/PatchFiles.h"
#include "parameters/PatchIdentifiers.h"
#include "presets/PresetDatabase.h"
#include "presets/SubBank.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace obel::smaptool {

namespace {

struct FixturePreset {
    std::string bank, subBank, preset;
};

constexpr int kSteppedId = 4;       // oscillator level of patch 0: weighs 18 on the map
constexpr int kSubBankToneId = 10;  // one more value that differs per sub-bank

std::vector<FixturePreset> fixtureList(int extraPresets) {
    std::vector<FixturePreset> list = {
        {"Factory", "Pads", "Warm"},    {"Factory", "Pads", "Glass"},   {"Factory", "Pads", "Air"},
        {"Factory", "Bass", "Deep"},    {"Factory", "Bass", "Round"},   {"Factory", "Leads", "Saw"},
        {"Factory", "Leads", "Square"}, {"Factory", "Keyboards", "EP"}, {"Factory", "Keyboards", "Organ"},
        {"User", "Brass", "Horn"},      {"User", "SFX", "Wind"},        {"User", "SFX", "Noise"},
        {"User", "Misc", "Odd"},
    };
    static const char* const kCategoryNames[] = {"Misc",  "Pads",       "Bass",     "Leads",  "EFX",    "Synth",
                                                 "Brass", "Percussion", "Arpeggio", "Tarvik", "Guitar", "Organ"};
    for (int k = 0; k < extraPresets; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "P%04d", k);
        list.push_back({"Big", kCategoryNames[k % 12], name});
    }
    return list;
}

float* wordOf(ProgramRecord& record, int id) { return parameterWord(record, id); }

int subBankIndex(const PresetDatabase& database, int b, const std::string& name) {
    const Bank* bank = database.getBank(b);
    return bank != nullptr ? bank->findSubBank(name) : -1;
}

int presetIndex(const PresetDatabase& database, int b, int s, const std::string& name) {
    const Bank* bank = database.getBank(b);
    const SubBank* subBank = bank != nullptr ? bank->subBankAt(s) : nullptr;
    return subBank != nullptr ? subBank->findPreset(name) : -1;
}

// Places the preset in the tree; answers its position through the out arguments.
bool createPreset(PresetDatabase& database, const FixturePreset& entry, int& b, int& s, int& p) {
    std::string bank = entry.bank, subBank = entry.subBank, preset = entry.preset;
    b = database.findBank(bank);
    if (b < 0) {
        if (database.createBank(bank, subBank, preset) != kPresetOk) return false;
        b = database.findBank(bank);
    } else if (subBankIndex(database, b, subBank) < 0) {
        if (database.createSubBank(subBank, preset, b) != kPresetOk) return false;
    } else if (database.createPreset(preset, b, subBankIndex(database, b, subBank)) != kPresetOk)
        return false;
    s = subBankIndex(database, b, subBank);
    p = presetIndex(database, b, s, preset);
    return b >= 0 && s >= 0 && p >= 0;
}

}  // namespace

int writeFixtureStore(int extraPresets) {
    const std::vector<FixturePreset> list = fixtureList(extraPresets);
    if (PathSettings().dataFolder(true).empty()) return -1;
    // The tree operations below take the library's lock again; its creation mutex, a leaf taken inside
    // it (platform/LockOrder.h), is held only while the library is made and released.
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    PresetDatabase& database = []() -> PresetDatabase& {
        const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
        return PresetDatabase::createIfMissing(PathSettings());
    }();
    // Written twice, the library would hold renamed copies of every preset.
    if (database.findBank(list.front().bank) >= 0) {
        std::fprintf(stderr, "the store already holds the library\n");
        return -1;
    }
    int written = 0;
    bool ok = true;
    // A fixture of thousands of presets reaches the disk once at the end, not file by file.
    DeferredFileSync flushAtTheEnd;
    for (std::size_t k = 0; k < list.size() && ok; ++k) {
        int b = -1, s = -1, p = -1;
        if (!createPreset(database, list[k], b, s, p)) {
            std::fprintf(stderr, "cannot place %s/%s/%s\n", list[k].bank.c_str(), list[k].subBank.c_str(),
                         list[k].preset.c_str());
            ok = false;
            break;
        }
        ProgramRecord sound = makeDefaultProgramRecord();
        *wordOf(sound, kSteppedId) =
            list.size() > 1 ? static_cast<float>(k) / static_cast<float>(list.size() - 1) : 0.0f;
        *wordOf(sound, kSubBankToneId) = static_cast<float>(s % 4) / 4.0f;
        int listenFrequency = 0;
        PatchIdentifiers identifiers(sound, listenFrequency, wordOf);
        if (PatchFileWriter(identifiers, {database, b, s, p})
                .writeProgram(list[k].bank, list[k].subBank, list[k].preset, nullptr) != 0) {
            std::fprintf(stderr, "cannot write %s\n", list[k].preset.c_str());
            ok = false;
        } else
            ++written;
    }
    // An empty sub-bank: made with one preset, which then goes again.
    if (ok) {
        int b = -1, s = -1, p = -1;
        ok = createPreset(database, {"Factory", "Empty", "Gone"}, b, s, p) &&
             database.deletePreset(b, s, p) == kPresetOk;
    }
    ok = flushAtTheEnd.sync(PathSettings().dataFolder(false)) && ok;
    const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
    PresetDatabase::release();
    return ok ? written : -1;
}

}  // namespace obel::smaptool
