// The preset-interface base of the plug-in: selection, names and tree changes through the database.
#include "presets/VstInstPresetInterface.h"

#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"

#include <cerrno>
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
    copyName(savedBankName, bankName);
    copyName(savedSubBankName, subBankName);
    copyName(savedPresetName, presetName);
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
    locateBank(currentBankName.data());
    locateSubBank(currentSubBankName.data());
    locatePreset(currentPresetName.data());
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
    // The element as this instance saw it: found again by name when another process changed the tree
    // since, and refused when it is gone.
    const auto seen = database->namesOf(bank, subBank, preset);
    const PresetDatabase::LibraryChange change(*database);
    if (change.reloaded() && !database->find(seen, bank, subBank, preset)) return kPresetNotFound;
    // Decided before the deletion: the listener call inside it moves the selection already.
    wasCurrent =
        bank == currentBank && (subBank < 0 || subBank == currentSubBank) && (preset < 0 || preset == currentPreset);
    if (subBank < 0) return database->deleteBank(bank);
    if (preset < 0) return database->deleteSubBank(bank, subBank);
    return database->deletePreset(bank, subBank, preset);
}

int VstInstPresetInterface::deleteBank(int bank) {
    std::unique_lock<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    bool wasCurrent = false;
    if (const int result = deleteElement(bank, -1, -1, wasCurrent); result != kPresetOk) return result;
    if (!wasCurrent) {
        locateBank(currentBankName.data());
        return kPresetOk;
    }
    setCurrentPosition(0, 0, 0);
    access.unlock();
    selectProgram(0, 0, 0);
    return kPresetOk;
}

int VstInstPresetInterface::deleteSubBank(int bank, int subBank) {
    std::unique_lock<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    bool wasCurrent = false;
    if (const int result = deleteElement(bank, subBank, -1, wasCurrent); result != kPresetOk) return result;
    if (!wasCurrent) {
        locateSubBank(currentSubBankName.data());
        return kPresetOk;
    }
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
    if (!wasCurrent) {
        locatePreset(currentPresetName.data());
        return kPresetOk;
    }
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
        locateBank(name);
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
        locateSubBank(name);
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
        locatePreset(name);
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
    // selection, found again by name, names the folders read.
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
