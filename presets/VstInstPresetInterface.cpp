// The preset-interface base of the plug-in: selection, names and tree changes through the database.
#include "presets/VstInstPresetInterface.h"

#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace obel {

namespace {
constexpr const char* kErrorName = "Error";

void copyShortName(char* buffer, const char* name) {
    if (buffer == nullptr) return;
    std::memset(buffer, 0, VstInstPresetInterface::kShortNameSize);
    if (name != nullptr) std::memcpy(buffer, name, ::strnlen(name, VstInstPresetInterface::kShortNameSize - 1));
}
}  // namespace

VstInstPresetInterface::VstInstPresetInterface() : pathSettings(kProductName, kProductWord) {
    // The listener list changes under the library's lock, under which it is called; the creation
    // mutex is a leaf, taken inside it.
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    PresetDatabase* created = nullptr;
    {
        const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
        created = &PresetDatabase::createIfMissing(pathSettings);
    }
    PresetDatabase& database = *created;
    database.addListener(&follower);
    if (database.countRunningInstances() == 1) database.checkSaveFolder();
    knownCounts.refresh(&database);
    bankCount = database.bankCount();
    currentBank = 0;
    subBankCount = database.subBankCount(0);
    currentSubBank = 0;
    presetCount = database.presetCount(0, 0);
    currentPreset = 0;
}

// The follower goes with this object, so it leaves here at the latest (a plug-in class leaves first
// thing in its own destructor; removing one that has left does nothing).
VstInstPresetInterface::~VstInstPresetInterface() { leavePresetTree(); }

// The library lives while any instance does (the last one releases it after its preset interface
// is gone), so it is there for every instance that leaves.
void VstInstPresetInterface::leavePresetTree() {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    if (PresetDatabase* database = PresetDatabase::instance()) database->removeListener(&follower);
}

void VstInstPresetInterface::releaseDatabase() {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    const std::lock_guard<std::mutex> creation(PresetDatabase::creationMutex());
    PresetDatabase::release();
}

// ---- counts and names ----------------------------------------------------------------------

int VstInstPresetInterface::getBankCount() const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->bankCount() : 0;
}

int VstInstPresetInterface::getSubBankCount(int bank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->subBankCount(bank) : 0;
}

int VstInstPresetInterface::getPresetCount(int bank, int subBank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->presetCount(bank, subBank) : -1;
}

bool VstInstPresetInterface::isUserBank(int bank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr && database->isUserBank(bank);
}

const char* VstInstPresetInterface::bankNameAt(int bank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->bankName(bank) : kErrorName;
}

const char* VstInstPresetInterface::subBankNameAt(int bank, int subBank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->subBankName(bank, subBank) : kErrorName;
}

const char* VstInstPresetInterface::presetNameAt(int bank, int subBank, int preset) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->presetName(bank, subBank, preset) : kErrorName;
}

void VstInstPresetInterface::getBankName(char* buffer, int bank) const { copyShortName(buffer, bankNameAt(bank)); }

void VstInstPresetInterface::getSubBankName(char* buffer, int subBank, int bank) const {
    copyShortName(buffer, subBankNameAt(bank < 0 ? currentBank.load() : bank, subBank));
}

void VstInstPresetInterface::getPresetName(char* buffer, int preset, int bank, int subBank) const {
    copyShortName(buffer, presetNameAt(bank < 0 ? currentBank.load() : bank,
                                       subBank < 0 ? currentSubBank.load() : subBank, preset));
}

void VstInstPresetInterface::getSavedNames(char* bankBuffer, char* subBankBuffer, char* presetBuffer) const {
    copyShortName(bankBuffer, savedBankName.data());
    copyShortName(subBankBuffer, savedSubBankName.data());
    copyShortName(presetBuffer, savedPresetName.data());
}

void VstInstPresetInterface::setSavedNames(const char* bankName, const char* subBankName, const char* presetName) {
    copyName(savedBankName, bankName != nullptr ? bankName : currentBankName.data());
    copyName(savedSubBankName, subBankName != nullptr ? subBankName : currentSubBankName.data());
    copyName(savedPresetName, presetName != nullptr ? presetName : currentPresetName.data());
}

bool VstInstPresetInterface::hasBankNamed(const char* name) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr && name != nullptr && database->findBank(name) >= 0;
}

bool VstInstPresetInterface::hasSubBankNamed(const char* name, int bank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    const Bank* stored = database != nullptr && bank < database->storedBankCount() ? database->getBank(bank) : nullptr;
    return stored != nullptr && name != nullptr && stored->findSubBank(name) >= 0;
}

bool VstInstPresetInterface::hasPresetNamed(const char* name, int bank, int subBank) const {
    const PresetDatabase* database = PresetDatabase::instance();
    const Bank* stored = database != nullptr && bank < database->storedBankCount() ? database->getBank(bank) : nullptr;
    const SubBank* sub = stored != nullptr ? stored->subBankAt(subBank) : nullptr;
    return sub != nullptr && name != nullptr && sub->findPreset(name) >= 0;
}

// ---- locating --------------------------------------------------------------------------------

void VstInstPresetInterface::locateBank(const char* name) {
    bankCount = getBankCount();
    for (int b = 0; name != nullptr && b < bankCount; ++b)
        if (std::strcmp(bankNameAt(b), name) == 0) {
            currentBank = b;
            return;
        }
}

void VstInstPresetInterface::locateSubBank(const char* name) {
    subBankCount = getSubBankCount(currentBank);
    for (int s = 0; name != nullptr && s < subBankCount; ++s)
        if (std::strcmp(subBankNameAt(currentBank, s), name) == 0) {
            currentSubBank = s;
            return;
        }
}

void VstInstPresetInterface::locatePreset(const char* name) {
    presetCount = getPresetCount(currentBank, currentSubBank);
    for (int p = 0; name != nullptr && p < presetCount; ++p)
        if (std::strcmp(presetNameAt(currentBank, currentSubBank, p), name) == 0) {
            currentPreset = p;
            return;
        }
}

// Every change of the tree comes here, under the library's lock.
void VstInstPresetInterface::locateAll() {
    knownCounts.refresh(PresetDatabase::instance());
    followHeldPlace();
    setCurrentPosition(currentBank, currentSubBank, currentPreset);
    if (selectionWords != nullptr) selectionWords->selectionFollowed();
}

void VstInstPresetInterface::setSelectionWords(SelectionWords* words) {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    selectionWords = words;
}

// ---- the held place ----------------------------------------------------------------------------

void VstInstPresetInterface::holdCurrentPlace(int levels) {
    held = HeldPlace{};
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return;
    const int b = currentBank, s = currentSubBank, p = currentPreset;
    held.reading = database->treeReading();
    held.position = {b, s, p};
    held.bank = levels > 0 ? database->getBank(b) : nullptr;
    held.subBank = held.bank != nullptr && levels > 1 ? held.bank->subBankAt(s) : nullptr;
    held.preset = held.subBank != nullptr && levels > 2 ? held.subBank->presetAt(p) : nullptr;
    held.inAll = held.bank != nullptr && b == database->storedBankCount();
    held.levels = held.preset != nullptr ? 3 : held.subBank != nullptr ? 2 : held.bank != nullptr ? 1 : 0;
    captureHeldNames(held.levels);
}

// The whole names are read from the name files: once per hold, and again when a change renamed.
void VstInstPresetInterface::captureHeldNames(int levels) {
    const PresetDatabase& database = *PresetDatabase::instance();
    const int b = currentBank, s = currentSubBank, p = currentPreset;
    if (levels > 0 && held.listed[0] != database.bankName(b)) {
        held.listed[0] = database.bankName(b);
        held.stored[0] = database.storedNameOf(b);
    }
    if (levels > 1 && held.listed[1] != database.subBankName(b, s)) {
        held.listed[1] = database.subBankName(b, s);
        held.stored[1] = held.inAll ? held.listed[1] : database.storedNameOf(b, s);
    }
    if (levels > 2) {
        const Preset* preset = database.getPreset(b, s, p);
        if (preset == nullptr || held.listed[2] == preset->getName()) return;
        held.listed[2] = preset->getName();
        held.stored[2] = held.inAll ? database.storedNameOf(preset->getOriginBank(), preset->getOriginSubBank(),
                                                            preset->getOriginPreset())
                                    : database.storedNameOf(b, s, p);
    }
}

bool VstInstPresetInterface::findHeld(int level, int& index) const {
    const PresetDatabase& database = *PresetDatabase::instance();
    const int stored = database.storedBankCount();
    if (level == 0 && held.inAll) {
        index = stored;
        return true;
    }
    const Bank* bank = level > 0 ? database.getBank(currentBank) : nullptr;
    const SubBank* subBank = level > 1 && bank != nullptr ? bank->subBankAt(currentSubBank) : nullptr;
    if ((level > 0 && bank == nullptr) || (level > 1 && subBank == nullptr)) return false;
    const int count = level == 0 ? stored : level == 1 ? bank->subBankCount() : subBank->presetCount();
    const bool sameReading = database.treeReading() == held.reading;
    // The elements themselves while the tree stays; a listing of "All" is one by its name.
    if (sameReading && !(level == 1 && held.inAll)) {
        const void* object = level == 0   ? static_cast<const void*>(held.bank)
                             : level == 1 ? static_cast<const void*>(held.subBank)
                                          : static_cast<const void*>(held.preset);
        for (int i = 0; i < count; ++i) {
            const void* element = level == 0   ? static_cast<const void*>(database.getBank(i))
                                  : level == 1 ? static_cast<const void*>(bank->subBankAt(i))
                                               : static_cast<const void*>(subBank->presetAt(i));
            if (element == object) {
                index = i;
                return true;
            }
        }
        return false;
    }
    // Found again by name: the listed word first, then every byte of the name file, then the position.
    const auto listedAt = [&](int i) -> std::string {
        return level == 0   ? std::string(database.bankName(i))
               : level == 1 ? bank->subBankAt(i)->getName()
                            : subBank->presetAt(i)->getName();
    };
    const auto storedAt = [&](int i) -> std::string {
        if (level == 0) return database.storedNameOf(i);
        if (level == 1) return held.inAll ? bank->subBankAt(i)->getName() : database.storedNameOf(currentBank, i);
        const Preset& preset = *subBank->presetAt(i);
        return held.inAll
                   ? database.storedNameOf(preset.getOriginBank(), preset.getOriginSubBank(), preset.getOriginPreset())
                   : database.storedNameOf(currentBank, currentSubBank, i);
    };
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (listedAt(i) != held.listed[level]) continue;
        if (!held.stored[level].empty() && storedAt(i) != held.stored[level]) continue;
        if (best < 0 || std::abs(i - held.position[level]) < std::abs(best - held.position[level])) best = i;
    }
    if (best < 0) return false;
    index = best;
    return true;
}

void VstInstPresetInterface::followHeldPlace() {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr || held.levels == 0) return;
    const std::array<std::string, 3> listedBefore = held.listed;
    int found = 0;
    for (int level = 0; level < held.levels; ++level) {
        int index = -1;
        if (!findHeld(level, index)) break;
        (level == 0 ? currentBank : level == 1 ? currentSubBank : currentPreset) = index;
        ++found;
    }
    // The elements where they are now; a level gone and those below it are held no more.
    const bool inAll = held.inAll;
    held.reading = database->treeReading();
    held.levels = found;
    held.position = {currentBank, currentSubBank, currentPreset};
    held.bank = found > 0 ? database->getBank(currentBank) : nullptr;
    held.subBank = found > 1 ? held.bank->subBankAt(currentSubBank) : nullptr;
    held.preset = found > 2 ? held.subBank->presetAt(currentPreset) : nullptr;
    held.inAll = inAll && found > 0;
    captureHeldNames(found);
    // A level another instance renamed shows its new name; a name typed and not yet saved stays typed.
    NameField* const current[] = {&currentBankName, &currentSubBankName, &currentPresetName};
    NameField* const saved[] = {&savedBankName, &savedSubBankName, &savedPresetName};
    for (int level = 0; level < found; ++level) {
        if (held.listed[level] == listedBefore[level] || held.listed[level] == current[level]->data()) continue;
        if (std::strcmp(saved[level]->data(), current[level]->data()) == 0)
            copyName(*saved[level], held.listed[level].c_str());
        copyName(*current[level], held.listed[level].c_str());
    }
}

int VstInstPresetInterface::locateChunkPlace(const float (&positions)[3]) {
    const PresetDatabase* database = PresetDatabase::instance();
    knownCounts.refresh(database);
    if (database == nullptr) return 0;
    const char* const names[] = {currentBankName.data(), currentSubBankName.data(), currentPresetName.data()};
    int index[] = {currentBank, currentSubBank, currentPreset};
    int found = 0;
    for (; found < kWholePlace; ++found) {
        const int level = found;
        const int count = level == 0   ? database->bankCount()
                          : level == 1 ? database->subBankCount(index[0])
                                       : database->presetCount(index[0], index[1]);
        int best = -1;
        float bestDistance = 0.0f;
        for (int i = 0; i < count; ++i) {
            const char* name = level == 0   ? database->bankName(i)
                               : level == 1 ? database->subBankName(index[0], i)
                                            : database->presetName(index[0], index[1], i);
            if (std::strcmp(name, names[level]) != 0) continue;
            const float distance = std::fabs(static_cast<float>(i) / static_cast<float>(count) - positions[level]);
            if (best < 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        if (best < 0) break;
        index[level] = best;
    }
    setCurrentPosition(index[0], index[1], index[2]);
    holdCurrentPlace(found);
    return found;
}

int VstInstPresetInterface::bankOfCurrentFiles() const {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return -1;
    const int bank = currentBank;
    if (bank >= 0 && bank < database->storedBankCount()) return bank;
    const Preset* preset = database->getPreset(bank, currentSubBank, currentPreset);
    return preset != nullptr ? preset->getOriginBank() : -1;
}

void VstInstPresetInterface::bankListChanged() { locateAll(); }
void VstInstPresetInterface::subBankListChanged() { locateAll(); }
void VstInstPresetInterface::presetListChanged() { locateAll(); }

// ---- tree changes ----------------------------------------------------------------------------

// The tree changes under the library's lock; a selection that must follow (a load, a save) comes
// after it is let go, since loads and saves take the instance's program-load lock before the
// library's.

int VstInstPresetInterface::deleteElement(int bank, int subBank, int preset, bool& wasCurrent) {
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return kPresetNotFound;
    // The element as this instance saw it: found again when another process changed the tree since, and
    // refused when it is gone. The current place is the held one; another element is found by its names.
    const auto isCurrent = [&] {
        return bank == currentBank && (subBank < 0 || subBank == currentSubBank) &&
               (preset < 0 || preset == currentPreset);
    };
    const int depth = subBank < 0 ? 1 : preset < 0 ? 2 : kWholePlace;
    const bool wasHeld = isCurrent() && held.levels >= depth;
    const auto seen = database->namesOf(bank, subBank, preset);
    const PresetDatabase::LibraryChange change(*database);
    if (change.reloaded()) {
        if (wasHeld && held.levels < depth) return kPresetNotFound;
        if (wasHeld) {
            bank = currentBank;
            if (subBank >= 0) subBank = currentSubBank;
            if (preset >= 0) preset = currentPreset;
        } else if (!database->find(seen, bank, subBank, preset)) {
            return kPresetNotFound;
        }
    }
    // Decided before the deletion: the listener call inside it moves the selection already.
    wasCurrent = isCurrent();
    if (subBank < 0) return database->deleteBank(bank);
    if (preset < 0) return database->deleteSubBank(bank, subBank);
    return database->deletePreset(bank, subBank, preset);
}

int VstInstPresetInterface::deleteBank(int bank) {
    std::unique_lock<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    bool wasCurrent = false;
    if (const int result = deleteElement(bank, -1, -1, wasCurrent); result != kPresetOk) return result;
    if (!wasCurrent) return kPresetOk;  // the selection followed its place
    setCurrentPosition(0, 0, 0);
    access.unlock();
    selectProgram(0, 0, 0);
    return kPresetOk;
}

int VstInstPresetInterface::deleteSubBank(int bank, int subBank) {
    std::unique_lock<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    bool wasCurrent = false;
    if (const int result = deleteElement(bank, subBank, -1, wasCurrent); result != kPresetOk) return result;
    if (!wasCurrent) return kPresetOk;
    currentSubBank = 0;
    currentPreset = 0;
    access.unlock();
    selectSubBank(0);
    selectPreset(currentPreset);
    return kPresetOk;
}

int VstInstPresetInterface::deletePreset(int bank, int subBank, int preset) {
    std::unique_lock<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    bool wasCurrent = false;
    if (const int result = deleteElement(bank, subBank, preset, wasCurrent); result != kPresetOk) return result;
    if (!wasCurrent) return kPresetOk;
    currentPreset = 0;
    access.unlock();
    selectPreset(0);
    return kPresetOk;
}

int VstInstPresetInterface::renameCurrentBank(const char* name, int bank) {
    {
        std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        PresetDatabase* database = PresetDatabase::instance();
        if (database == nullptr || name == nullptr) return kPresetNotFound;
        const int result = database->renameBank(name, bank);
        if (result != kPresetOk) return result;
        copyName(currentBankName, name);
        copyName(savedBankName, name);
    }
    return saveProgram();
}

int VstInstPresetInterface::renameCurrentSubBank(const char* name, int bank, int subBank) {
    {
        std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        PresetDatabase* database = PresetDatabase::instance();
        if (database == nullptr || name == nullptr) return kPresetNotFound;
        const int result = database->renameSubBank(name, bank, subBank);
        if (result != kPresetOk) return result;
        copyName(currentSubBankName, name);
        copyName(savedSubBankName, name);
    }
    return saveProgram();
}

int VstInstPresetInterface::renameCurrentPreset(const char* name, int bank, int subBank, int preset) {
    {
        std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        PresetDatabase* database = PresetDatabase::instance();
        if (database == nullptr || name == nullptr) return kPresetNotFound;
        const int result = database->renamePreset(name, bank, subBank, preset);
        if (result != kPresetOk) return result;
        copyName(currentPresetName, name);
        copyName(savedPresetName, name);
    }
    return saveProgram();
}

// ---- bank files --------------------------------------------------------------------------------

int VstInstPresetInterface::exportLevel(CCPFileIO* file, int level) {
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    if (file == nullptr) return 1;
    const auto nothingToExport = [this] {
        noteFileFailure(joinPath(pathSettings, pathSettings.dataFolder(false), pathSettings.getSaveFolder()), ENODATA);
        return 1;
    };
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return nothingToExport();
    // Read while no other process changes the folders, and after its last change: the current
    // selection, the held place found again, names the folders read.
    const PresetDatabase::LibraryChange reading(*database);
    // "All" lists the presets of the stored banks and has no folder of its own: the folder of its
    // number, when another process made one meanwhile, is another bank.
    if (currentBank < 0 || currentBank >= database->storedBankCount()) return nothingToExport();
    Bank bank(pathSettings);
    const int result = bank.exportToFile(file, level, pathSettings.getSaveFolder(), currentBank,
                                         level >= kExportSubBank ? currentSubBank.load() : -1,
                                         level == kExportPreset ? currentPreset.load() : -1);
    return result == kBankFileOk ? 0 : 1;
}

int VstInstPresetInterface::exportBank(CCPFileIO* file) { return exportLevel(file, kExportWholeBank); }
int VstInstPresetInterface::exportSubBank(CCPFileIO* file) { return exportLevel(file, kExportSubBank); }
int VstInstPresetInterface::exportPreset(CCPFileIO* file) { return exportLevel(file, kExportPreset); }

BankImportResult VstInstPresetInterface::importBank(CCPFileIO* file) {
    if (file == nullptr) return BankImportResult::nothingRead;
    BankImport job(pathSettings);
    if (const auto staged = job.stage(*file, [] { return false; }); staged != BankImportResult::imported) return staged;
    return commitImport(job);
}

BankImportResult VstInstPresetInterface::commitImport(BankImport& job) {
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return BankImportResult::nothingRead;
    const auto result = job.commit(*database);
    locateAll();
    return result;
}

std::unique_ptr<CCPFileIO> VstInstPresetInterface::openControlMidiFile(bool write) const {
    auto io = createFileIO(pathSettings);
    if (io->openInDataFolder(pathSettings.getControlMidiPath().c_str(), write ? "w" : "r") != kFileOk) return nullptr;
    return io;
}

// ---- for the selection ------------------------------------------------------------------------

void VstInstPresetInterface::setCurrentPosition(int bank, int subBank, int preset) {
    currentBank = bank;
    currentSubBank = subBank;
    currentPreset = preset;
    bankCount = knownCounts.bankCount();
    subBankCount = knownCounts.subBankCount(bank);
    presetCount = knownCounts.presetCount(bank, subBank);
}

void VstInstPresetInterface::setCurrentNames(const char* bankName, const char* subBankName, const char* presetName) {
    copyName(currentBankName, bankName);
    copyName(currentSubBankName, subBankName);
    copyName(currentPresetName, presetName);
}

void VstInstPresetInterface::copyName(NameField& field, const char* name) {
    field.fill('\0');
    if (name != nullptr) std::memcpy(field.data(), name, ::strnlen(name, field.size() - 1));
}

}  // namespace obel
