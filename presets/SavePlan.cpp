// The plan of a save on the tree in memory, and its writing.
#include "presets/SavePlan.h"

#include "presets/CCPFileIO.h"
#include "parameters/ProgramRecord.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"
#include "presets/TreeLevels.h"

#include <algorithm>
#include <type_traits>

namespace obel {

namespace {
// The last two names of a path: a file written for a preset, in its folder or under a private name.
std::string tailOf(const std::string& path, const std::string& separator) {
    // With "/" as separator, "save/P1/B0/I2/Patch3" gives "I2/Patch3". A path with a single
    // separator, or whose only separator is at position 0, comes back whole.
    const auto last = path.rfind(separator);
    if (last == std::string::npos || last == 0) return path;
    const auto before = path.rfind(separator, last - 1);
    return before == std::string::npos ? path : path.substr(before + separator.size());
}
}  // namespace

// `staged` is one private name of the change, taken at construction. A new bank, sub-bank or
// preset folder is built under that name before the change moves it to its numbered place.
SavePlan::SavePlan(PresetDatabase& database, TreeChange& change)
    : database(database), settings(database.getPathSettings()), change(change), staged(change.privateName()) {}

// Walks down from the bank. The first level that does not exist yet is made new, together with
// everything below it, and the walk ends there. Each level that does exist is renamed only if its
// name differs. Exactly one of the four branches sets makeFolder, which write() later calls.
void SavePlan::planLevels(Bank* existingBank, SubBank* existingSubBank, Preset* existingPreset, ElementNames& names,
                          const std::function<void(std::unique_ptr<Bank>)>& placeBank) {
    if (existingBank == nullptr) {
        planNewBank(names, placeBank);
        return;
    }
    bank = existingBank;
    const auto bankFolder = database.bankFolderPath(bank->getIndex());
    planRename(*bank, bankFolder, kBankNameFile, names.bank);
    if (existingSubBank == nullptr) {
        planNewSubBank(*bank, bankFolder, names);
        return;
    }
    subBank = existingSubBank;
    const auto subBankFolder = subBankFolderPath(settings, bankFolder, subBank->getIndex());
    planRename(*subBank, subBankFolder, kSubBankNameFile, names.subBank);
    if (existingPreset == nullptr)
        planPresetFolder(*subBank, subBankFolder, names.preset);
    else
        planPresetInPlace(*existingPreset, subBankFolder, names.preset);
}

// Only the bank name must differ from its siblings; the new sub-bank and preset are alone, so
// their lists are empty. presetFolder is read after placeBank, so it uses the index the bank holds
// once it has been placed. makeFolder keeps `names` by reference, so `names` must outlive write().
void SavePlan::planNewBank(ElementNames& names, const std::function<void(std::unique_ptr<Bank>)>& placeBank) {
    std::vector<std::string> bankNames;
    for (int b = 0; b < database.storedBankCount(); ++b) bankNames.push_back(database.getBank(b)->getName());
    names.bank = uniqueName(names.bank, bankNames);
    names.subBank = uniqueName(names.subBank, {});
    names.preset = uniqueName(names.preset, {});
    auto made = std::make_unique<Bank>(settings);
    made->setUserBank(true);
    made->setName(names.bank);
    made->addSubBank(subBankHolding(settings, names.subBank, names.preset));
    made->setIndex(-1);
    bank = made.get();
    subBank = bank->subBankAt(0);
    preset = subBank->presetAt(0);
    placeBank(std::move(made));
    // The files are written under save/<staged>/B0/I0 and reach their final folder only through
    // the change.
    const auto inBank = presetFolderPath(settings, staged, 0, 0);
    presetFiles = joinPath(settings, settings.getSaveFolder(), inBank);
    presetFolder = presetFolderPath(settings, database.bankFolderPath(bank->getIndex()), 0, 0);
    makeFolder = [this, &names] { return database.createBankFolder(names.bank, staged, names.subBank, names.preset); };
}

// The change moves a private temporary onto the name file, and write() fills that temporary with
// writeNameFile. The new name is set in memory here, at plan time, not at write time.
template <typename Node>
void SavePlan::planRename(Node& node, const std::string& folder, const char* nameFile, const std::string& name) {
    if (node.getName() == name) return;
    const auto temporary = change.privateName();
    change.move(folder, temporary, nameFile);
    // A factory bank stays one.
    std::string text = name;
    if constexpr (std::is_same_v<Node, Bank>)
        if (!node.isUserBank()) text += " FACTORY";
    nameFiles.emplace_back(joinPath(settings, folder, temporary), text);
    node.setName(name);
}

// The sub-bank is added last with index -1, then sorted. presetFolder is read after the sort and
// renumbering, so it uses the sub-bank's final index.
void SavePlan::planNewSubBank(Bank& into, const std::string& bankFolder, ElementNames& names) {
    names.subBank = uniqueName(names.subBank, subBankNamesOf(into));
    names.preset = uniqueName(names.preset, {});
    into.addSubBank(subBankHolding(settings, names.subBank, names.preset));
    subBank = into.subBankAt(into.subBankCount() - 1);
    preset = subBank->presetAt(0);
    subBank->setIndex(-1);
    into.sortSubBanks();
    into.renumberSubBankFolders(change, bankFolder, staged);
    presetFiles = joinPath(settings, joinPath(settings, bankFolder, staged), kPresetFolders.folderName(0));
    presetFolder = presetFolderPath(settings, bankFolder, subBank->getIndex(), 0);
    makeFolder = [this, bankFolder, &names] {
        return database.createSubBankFolder(bankFolder, staged, names.subBank, names.preset);
    };
}

// Unlike a rename, this name file is written with writeWholeFile, without a NUL. The lambda keeps
// `name` by reference, so it must outlive write().
void SavePlan::planPresetFolder(SubBank& into, const std::string& subBankFolder, std::string& name) {
    name = uniqueName(name, presetNamesOf(into));
    auto made = std::make_unique<Preset>();
    made->setName(name);
    into.addPreset(std::move(made));
    preset = into.presetAt(into.presetCount() - 1);
    preset->setIndex(-1);
    into.sortPresets();
    into.renumberPresetFolders(change, subBankFolder, staged);
    presetFiles = joinPath(settings, subBankFolder, staged);
    presetFolder = joinPath(settings, subBankFolder, kPresetFolders.folderName(preset->getIndex()));
    makeFolder = [this, subBankFolder, &name] {
        const int made = createFileIO(settings)->createFolder(subBankFolder.c_str(), staged.c_str());
        // The name file as a creation writes it.
        return made == kFileOk ? writeWholeFile(settings, joinPath(settings, presetFiles, kPresetNameFile), name)
                               : made;
    };
}

// The files go straight into the existing folder, so there is no folder to make.
void SavePlan::planPresetInPlace(Preset& saved, const std::string& subBankFolder, const std::string& name) {
    preset = &saved;
    inPlace = true;
    presetFolder = joinPath(settings, subBankFolder, kPresetFolders.folderName(saved.getIndex()));
    presetFiles = presetFolder;
    makeFolder = [] { return kFileOk; };
    // A preset that keeps its name keeps its name file as it is, every byte of it; a renamed one gets the
    // name file a rename writes.
    if (saved.getName() == name) return;
    const auto temporary = change.privateName();
    change.move(presetFolder, temporary, kPresetNameFile);
    nameFiles.emplace_back(joinPath(settings, presetFolder, temporary), name);
    saved.setName(name);
}

// In place, each file gets two entries: its private temporary at 2i, which write() fills, and its
// final path at 2i+1, which lets notePresetFileFailure recognise either one.
void SavePlan::planFiles(PresetDatabase::PresetFiles made) {
    files = std::move(made);
    if (!inPlace) {
        for (const auto& [file, bytes] : files) written.emplace_back(joinPath(settings, presetFiles, file), file);
        return;
    }
    auto io = createFileIO(settings);
    std::vector<std::string> kept;
    for (const auto& [file, bytes] : files) {
        const auto temporary = change.privateName();
        change.move(presetFolder, temporary, file);
        written.emplace_back(joinPath(settings, presetFolder, temporary), file);
        written.emplace_back(joinPath(settings, presetFolder, file), file);
        kept.push_back(file);
    }
    // Patch files on disk that the new files do not replace are planned as moves to an empty name
    // in the same change.
    for (int patch = 1; patch <= kPatchCount; ++patch) {
        const std::string file = kPatchFilePrefix + std::to_string(patch);
        if (std::find(kept.begin(), kept.end(), file) == kept.end() &&
            io->fileExists(joinPath(settings, presetFolder, file).c_str()))
            change.move(presetFolder, file, {});
    }
    // The digest of what the folder holds now that its token names takes its place in the same change: a
    // kill leaves the old files with the old digest, or the new ones with the new.
    const ElementToken token = preset->getIdentity();
    const auto dataFolder = settings.dataFolder(false);
    // A digest is planned only for a known, non-local token, and only when the data folder is
    // known.
    if (!token.known() || token.local || dataFolder.empty()) return;
    const ElementDigest digest{namesDigest({bank->getName(), subBank->getName(), preset->getName()}),
                               soundDigest(files)};
    const std::string digestName = elementDigestFile(token, digest);
    const auto old = elementDigestFiles(dataFolder + "/" + presetFolder, token);
    // When the single old digest file already has the new name, nothing about the digest changes.
    if (old.size() == 1 && old[0] == digestName) return;
    for (const auto& file : old) change.move(presetFolder, file, {});
    const auto temporary = change.privateName();
    change.move(presetFolder, temporary, digestName);
    digestFile = joinPath(settings, presetFolder, temporary);
}

// Runs begin, makeFolder, the preset files, the name files and then the digest, stopping at the
// first error and returning it. In place, written[2 * i] is the temporary of files[i].
int SavePlan::write() {
    int result = change.begin();
    if (result == kFileOk) result = makeFolder();
    for (std::size_t i = 0; i < files.size() && result == kFileOk; ++i)
        result = writeWholeFile(settings, written[inPlace ? 2 * i : i].first, files[i].second);
    for (const auto& [path, text] : nameFiles)
        if (result == kFileOk) result = writeNameFile(settings, path, text);
    if (result == kFileOk && !digestFile.empty()) result = writeWholeFile(settings, digestFile, "");
    return result;
}

// The first written path whose last two names end the failure path, or appear in it before
// ".part-", names the file. If none matches, the failure is reported for Parametres.
// "…/I2/Parametres.part-x" matches the tail "I2/Parametres". The report always names the file at
// its final place in presetFolder.
void SavePlan::notePresetFileFailure(const FileFailure& failure) const {
    const auto& separator = settings.getSeparator();
    std::string file = kParametresFile;
    for (const auto& [path, name] : written) {
        const auto tail = tailOf(path, separator);
        const bool ends = failure.path.size() >= tail.size() &&
                          failure.path.compare(failure.path.size() - tail.size(), tail.size(), tail) == 0;
        if (ends || failure.path.find(tail + ".part-") != std::string::npos) {
            file = name;
            break;
        }
    }
    noteFileFailure(settings.dataFolder(false) + "/" + joinPath(settings, presetFolder, file), failure.error,
                    FailureOf::presetFile);
}

}  // namespace obel
