// The preset database: process-wide instance, queries and tree operations.
#include "presets/PresetDatabase.h"

#include "presets/CCPFileIO.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"

#include <algorithm>

namespace obel {

namespace {
PresetDatabase* theDatabase = nullptr;
constexpr const char* kErrorName = "Error";
constexpr const char* kAllBankName = "All";
constexpr const char* kLibraryLockFile = "library.lock";

std::string libraryLockPath(const PathSettings& settings) {
    const auto dataFolder = settings.dataFolder(false);
    return dataFolder.empty() ? std::string() : dataFolder + "/" + kLibraryLockFile;
}
}  // namespace

PresetDatabase* PresetDatabase::instance() { return theDatabase; }

std::mutex& PresetDatabase::creationMutex() {
    static std::mutex mutex;
    return mutex;
}

RankedRecursiveMutex& PresetDatabase::accessMutex() {
    static RankedRecursiveMutex mutex{LockRank::PresetLibrary};
    return mutex;
}

PresetDatabase& PresetDatabase::createIfMissing(const PathSettings& settings) {
    if (theDatabase == nullptr) theDatabase = new PresetDatabase(settings);
    return *theDatabase;
}

void PresetDatabase::release() {
    if (theDatabase == nullptr) return;
    theDatabase->listeners.clear();
    delete theDatabase;
    theDatabase = nullptr;
}

PresetDatabase::PresetDatabase(const PathSettings& settings)
    : pathSettings(settings), libraryLock(libraryLockPath(pathSettings)) {
    allBank = std::make_unique<Bank>(pathSettings);
    allBank->setName(kAllBankName);
    allBank->setUserBank(false);
    ownInstanceNumber = countRunningInstances() + 1;
    // Read under the library's lock between processes, once what dead processes left is put right:
    // never a tree half changed by another process.
    const LibraryChange opening(*this);
    // After the changes cut short, which may be putting an import's staging folder in place. One rename
    // each: the thousands of files of a dead import go on the removal thread, which nobody waits for.
    setAsideDeadImportStaging();
    removeDeadWritersLeftovers();
    checkSessionMarker();
    if (loadCache() != kPresetOk) {
        rebuildFlag = true;
        banks.clear();
        loadCache();
    }
    rebuildFlag = false;
    rebuildAllBank();
    treeLoaded = true;
}

PresetDatabase::~PresetDatabase() {
    treeLoaded = false;  // written once more from the folders below, not read again first
    const LibraryChange closing(*this);
    rebuildCache(false);
    writeSessionMarker();
}

// ---- the library's lock ----

PresetDatabase::LibraryChange::LibraryChange(PresetDatabase& database) : database(database), access(accessMutex()) {
    if (database.changeDepth++ > 0) return;
    // Without a lock file (no data folder, a folder of another user) the process goes on alone.
    database.holdsLibraryLock = database.libraryLock.lock();
    reloadedTree = database.catchUp();
}

PresetDatabase::LibraryChange::~LibraryChange() {
    if (--database.changeDepth > 0) return;
    if (database.changeMade) {
        database.changeMade = false;
        const auto count = database.libraryLock.readNumber() + 1;
        database.libraryLock.writeNumber(count);
        database.knownChangeCount = count;
    }
    if (database.holdsLibraryLock) database.libraryLock.unlock();
    database.holdsLibraryLock = false;
}

bool PresetDatabase::catchUp() {
    const int recovered = recoverTreeChanges(pathSettings);
    if (recovered > 0) changeMade = true;  // the others read the tree again as well
    const auto count = libraryLock.readNumber();
    const bool stale = recovered > 0 || count != knownChangeCount;
    knownChangeCount = count;
    if (stale && treeLoaded) reloadTree();
    return stale;
}

void PresetDatabase::reloadTree() {
    // The old banks stay alive until the listeners have moved to the new tree.
    auto previous = std::move(banks);
    banks.clear();
    rebuildCache(true);
    rebuildAllBank();
    notifyBankListChanged();
    notifySubBankListChanged();
    notifyPresetListChanged();
}

int PresetDatabase::finishChange(TreeChange& change, int result) {
    if (result == kFileOk) result = change.commit();
    if (result == kFileOk) return kPresetOk;
    change.undo();
    reloadTree();
    return result;
}

PresetDatabase::ElementNames PresetDatabase::namesOf(int b, int s, int p) const {
    ElementNames names;
    if (b < 0 || b >= storedBankCount()) return names;
    names.bank = bankName(b);
    if (s >= 0) names.subBank = subBankName(b, s);
    if (s >= 0 && p >= 0) names.preset = presetName(b, s, p);
    return names;
}

bool PresetDatabase::find(const ElementNames& names, int& b, int& s, int& p) const {
    if (names.bank.empty() || (b = findBank(names.bank)) < 0) return false;
    if (names.subBank.empty()) return true;
    const Bank& bank = *banks[static_cast<std::size_t>(b)];
    if ((s = bank.findSubBank(names.subBank)) < 0) return false;
    if (names.preset.empty()) return true;
    return (p = bank.subBankAt(s)->findPreset(names.preset)) >= 0;
}

// ---- queries ----------------------------------------------------------------------------

Bank* PresetDatabase::getBank(int b) const {
    if (b >= 0 && b < storedBankCount()) return banks[static_cast<std::size_t>(b)].get();
    return b == storedBankCount() ? allBank.get() : nullptr;
}

int PresetDatabase::subBankCount(int b) const {
    const Bank* bank = getBank(b);
    return bank != nullptr ? bank->subBankCount() : 0;
}

int PresetDatabase::presetCount(int b, int s) const {
    const Bank* bank = getBank(b);
    if (bank == nullptr) return -1;
    const SubBank* subBank = bank->subBankAt(s);
    if (subBank == nullptr) return bank == allBank.get() ? 0 : -1;
    return subBank->presetCount();
}

const char* PresetDatabase::bankName(int b) const {
    if (b == storedBankCount()) return kAllBankName;
    const Bank* bank = getBank(b);
    return bank != nullptr ? bank->getName().c_str() : kErrorName;
}

const char* PresetDatabase::subBankName(int b, int s) const {
    const Bank* bank = getBank(b);
    const SubBank* subBank = bank != nullptr ? bank->subBankAt(s) : nullptr;
    return subBank != nullptr ? subBank->getName().c_str() : kErrorName;
}

const char* PresetDatabase::presetName(int b, int s, int p) const {
    const Preset* preset = getPreset(b, s, p);
    return preset != nullptr ? preset->getName().c_str() : kErrorName;
}

Preset* PresetDatabase::getPreset(int b, int s, int p) const {
    const Bank* bank = getBank(b);
    const SubBank* subBank = bank != nullptr ? bank->subBankAt(s) : nullptr;
    return subBank != nullptr ? subBank->presetAt(p) : nullptr;
}

bool PresetDatabase::isUserBank(int b) const {
    return b >= 0 && b < storedBankCount() && banks[static_cast<std::size_t>(b)]->isUserBank();
}

int PresetDatabase::findBank(const std::string& name) const {
    for (int b = 0; b < storedBankCount(); ++b)
        if (banks[static_cast<std::size_t>(b)]->getName() == name) return b;
    return -1;
}

// ---- names --------------------------------------------------------------------------------

bool PresetDatabase::isStorableName(const std::string& name) {
    // Name files are read back as their first word of bytes '!'..'z'; a name with any other
    // byte would come back changed. Separators and dot names are kept out of every path.
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7A || c == '/' || c == '\\') return false;
    }
    return true;
}

std::string PresetDatabase::uniqueName(const std::string& requested, const std::vector<std::string>& siblings) const {
    const auto taken = [&siblings](const std::string& name) {
        return std::find(siblings.begin(), siblings.end(), name) != siblings.end();
    };
    if (!requested.empty() && !taken(requested)) return requested;
    const std::string stem = requested.empty() ? "Default" : requested;
    for (int n = 0;; ++n)
        if (const auto candidate = stem + std::to_string(n); !taken(candidate)) return candidate;
}

std::vector<std::string> PresetDatabase::bankNames() const {
    std::vector<std::string> names;
    for (const auto& bank : banks) names.push_back(bank->getName());
    return names;
}

namespace {
bool acceptable(const std::string& requested) { return requested.empty() || PresetDatabase::isStorableName(requested); }

std::vector<std::string> subBankNamesOf(const Bank& bank) {
    std::vector<std::string> names;
    for (int s = 0; s < bank.subBankCount(); ++s) names.push_back(bank.subBankAt(s)->getName());
    return names;
}

// A new sub-bank and its first preset, in memory.
std::unique_ptr<SubBank> subBankHolding(const PathSettings& settings, const std::string& subBankName,
                                        const std::string& presetName) {
    auto preset = std::make_unique<Preset>();
    preset->setName(presetName);
    auto subBank = std::make_unique<SubBank>(settings);
    subBank->setName(subBankName);
    subBank->addPreset(std::move(preset));
    return subBank;
}

std::vector<std::string> presetNamesOf(const SubBank& subBank) {
    std::vector<std::string> names;
    for (int p = 0; p < subBank.presetCount(); ++p) names.push_back(subBank.presetAt(p)->getName());
    return names;
}
}  // namespace

// ---- tree operations ---------------------------------------------------------------------

// Each runs inside a LibraryChange and makes its folders change in one TreeChange: the tree in memory
// is changed first and the change planned from it; when the change fails, the tree is read again from
// the folders, which are as before. Positions given by the caller name the elements of the tree the
// caller saw: when the tree was read again meanwhile, the elements are found again by name.

void PresetDatabase::sortBankList() {
    // Factory banks first, then user banks; each group in byte order of the names; stable.
    std::stable_sort(banks.begin(), banks.end(), [](const auto& a, const auto& b) {
        if (a->isUserBank() != b->isUserBank()) return !a->isUserBank();
        return a->getName() < b->getName();
    });
}

int PresetDatabase::createBank(std::string& bankName, std::string& subBankName, std::string& presetName) {
    if (!acceptable(bankName) || !acceptable(subBankName) || !acceptable(presetName)) return kPresetInvalidName;
    const LibraryChange scope(*this);

    // The new bank comes with its first sub-bank and preset, made beside the tree and put in place at
    // once: a kill never leaves an empty bank.
    bankName = uniqueName(bankName, bankNames());
    subBankName = uniqueName(subBankName, {});
    presetName = uniqueName(presetName, {});
    auto bank = std::make_unique<Bank>(pathSettings);
    bank->setUserBank(true);
    bank->setName(bankName);
    bank->addSubBank(subBankHolding(pathSettings, subBankName, presetName));
    bank->setIndex(-1);
    banks.push_back(std::move(bank));
    sortBankList();

    TreeChange change(pathSettings);
    const auto staged = change.privateName();
    renumberBankFolders(change, staged);
    int result = change.begin();
    if (result == kFileOk) result = createBankFolder(bankName, staged, subBankName, presetName);
    if (const int failed = finishChange(change, result); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyPresetListChanged();
    notifySubBankListChanged();
    notifyBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::createSubBank(std::string& subBankName, std::string& presetName, int b) {
    const ElementNames seen = namesOf(b);
    const LibraryChange scope(*this);
    int s = -1, p = -1;
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    if (!acceptable(subBankName) || !acceptable(presetName)) return kPresetInvalidName;
    Bank& bank = *banks[static_cast<std::size_t>(b)];
    const auto folder = bankFolderPath(b);

    subBankName = uniqueName(subBankName, subBankNamesOf(bank));
    presetName = uniqueName(presetName, {});
    bank.addSubBank(subBankHolding(pathSettings, subBankName, presetName));
    bank.subBankAt(bank.subBankCount() - 1)->setIndex(-1);
    bank.sortSubBanks();

    TreeChange change(pathSettings);
    const auto staged = change.privateName();
    bank.renumberSubBankFolders(change, folder, staged);
    int result = change.begin();
    if (result == kFileOk) result = createSubBankFolder(folder, staged, subBankName, presetName);
    if (const int failed = finishChange(change, result); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyPresetListChanged();
    notifySubBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::createPreset(std::string& presetName, int b, int s) {
    const ElementNames seen = namesOf(b, s);
    const LibraryChange scope(*this);
    int p = -1;
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    SubBank* subBank = banks[static_cast<std::size_t>(b)]->subBankAt(s);
    if (subBank == nullptr) return kPresetNotFound;
    if (!acceptable(presetName)) return kPresetInvalidName;
    const auto folder = subBankFolderPath(pathSettings, bankFolderPath(b), subBank->getIndex());

    presetName = uniqueName(presetName, presetNamesOf(*subBank));
    auto preset = std::make_unique<Preset>();
    preset->setName(presetName);
    subBank->addPreset(std::move(preset));
    subBank->presetAt(subBank->presetCount() - 1)->setIndex(-1);
    subBank->sortPresets();

    TreeChange change(pathSettings);
    const auto staged = change.privateName();
    subBank->renumberPresetFolders(change, folder, staged);
    int result = change.begin();
    if (result == kFileOk) result = subBank->createPresetFolder(presetName, folder, staged);
    if (const int failed = finishChange(change, result); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyPresetListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::deleteBank(int b) {
    const ElementNames seen = namesOf(b);
    const LibraryChange scope(*this);
    int s = -1, p = -1;
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    // The bank leaves the sequence and the banks after it close the gap in the same change.
    TreeChange change(pathSettings);
    change.move(pathSettings.getSaveFolder(), "P" + std::to_string(banks[static_cast<std::size_t>(b)]->getIndex()), {});
    banks.erase(banks.begin() + b);
    sortBankList();
    renumberBankFolders(change);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::deleteSubBank(int b, int s) {
    const ElementNames seen = namesOf(b, s);
    const LibraryChange scope(*this);
    int p = -1;
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    Bank& bank = *banks[static_cast<std::size_t>(b)];
    const SubBank* subBank = bank.subBankAt(s);
    if (subBank == nullptr) return kPresetNotFound;
    const auto folder = bankFolderPath(b);
    TreeChange change(pathSettings);
    change.move(folder, "B" + std::to_string(subBank->getIndex()), {});
    bank.removeSubBank(s);
    bank.sortSubBanks();
    bank.renumberSubBankFolders(change, folder);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifySubBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::deletePreset(int b, int s, int p) {
    const ElementNames seen = namesOf(b, s, p);
    const LibraryChange scope(*this);
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    SubBank* subBank = banks[static_cast<std::size_t>(b)]->subBankAt(s);
    if (subBank == nullptr || subBank->presetAt(p) == nullptr) return kPresetNotFound;
    const auto folder = subBankFolderPath(pathSettings, bankFolderPath(b), subBank->getIndex());
    TreeChange change(pathSettings);
    change.move(folder, "I" + std::to_string(subBank->presetAt(p)->getIndex()), {});
    subBank->removePreset(p);
    subBank->sortPresets();
    subBank->renumberPresetFolders(change, folder);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyPresetListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

// A rename rewrites the name file in one step, then sorts the level again in a change of its own: a
// kill between the two leaves the element renamed in its old place, which the next sort of the level
// puts right.

int PresetDatabase::renameBank(const std::string& name, int b) {
    const ElementNames seen = namesOf(b);
    const LibraryChange scope(*this);
    int s = -1, p = -1;
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    if (!isStorableName(name)) return kPresetInvalidName;
    // The same name again (a save names its place again) leaves the name file as it is.
    if (banks[static_cast<std::size_t>(b)]->getName() != name)
        if (const int result = writeBankNameFile(name, b); result != kFileOk) return result;
    banks[static_cast<std::size_t>(b)]->setName(name);
    notifyOtherInstances();
    return sortBanks();
}

int PresetDatabase::renameSubBank(const std::string& name, int b, int s) {
    const ElementNames seen = namesOf(b, s);
    const LibraryChange scope(*this);
    int p = -1;
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    Bank& bank = *banks[static_cast<std::size_t>(b)];
    SubBank* subBank = bank.subBankAt(s);
    if (subBank == nullptr) return kPresetNotFound;
    if (!isStorableName(name)) return kPresetInvalidName;
    if (subBank->getName() != name)
        if (const int result = writeSubBankNameFile(name, b, s); result != kFileOk) return result;
    subBank->setName(name);
    notifyOtherInstances();
    const auto folder = bankFolderPath(b);
    TreeChange change(pathSettings);
    bank.sortSubBanks();
    bank.renumberSubBankFolders(change, folder);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifySubBankListChanged();
    return kPresetOk;
}

int PresetDatabase::renamePreset(const std::string& name, int b, int s, int p) {
    const ElementNames seen = namesOf(b, s, p);
    const LibraryChange scope(*this);
    if (scope.reloaded() && !find(seen, b, s, p)) return kPresetNotFound;
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    SubBank* subBank = banks[static_cast<std::size_t>(b)]->subBankAt(s);
    Preset* preset = subBank != nullptr ? subBank->presetAt(p) : nullptr;
    if (preset == nullptr) return kPresetNotFound;
    if (!isStorableName(name)) return kPresetInvalidName;
    if (preset->getName() != name)
        if (const int result = writePresetNameFile(name, b, s, p); result != kFileOk) return result;
    preset->setName(name);
    notifyOtherInstances();
    const auto folder = subBankFolderPath(pathSettings, bankFolderPath(b), subBank->getIndex());
    TreeChange change(pathSettings);
    subBank->sortPresets();
    subBank->renumberPresetFolders(change, folder);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyPresetListChanged();
    return kPresetOk;
}

int PresetDatabase::addBank(std::unique_ptr<Bank> bank, bool createFolder) {
    if (bank == nullptr) return kPresetNotFound;
    bank->setPathSettings(pathSettings);
    const auto name = bank->getName();
    if (!createFolder) {
        bank->setIndex(storedBankCount());
        banks.push_back(std::move(bank));
        return kPresetOk;
    }
    const LibraryChange scope(*this);
    bank->setIndex(-1);
    banks.push_back(std::move(bank));
    TreeChange change(pathSettings);
    const auto staged = change.privateName();
    change.move(pathSettings.getSaveFolder(), staged, "P" + std::to_string(storedBankCount() - 1));
    int result = change.begin();
    if (result == kFileOk) result = createBankFolder(name, staged, {}, {});
    if (const int failed = finishChange(change, result); failed != kPresetOk) return failed;
    banks.back()->setIndex(storedBankCount() - 1);
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::addStagedBank(std::unique_ptr<Bank> bank, const std::string& stagingName) {
    if (bank == nullptr) return kPresetNotFound;
    const LibraryChange scope(*this);
    // The name from the file, else that name followed by 0, 1, 2 ... among the banks as they are now.
    const std::string stem = bank->getName();
    std::string unique = stem;
    for (int n = 0; findBank(unique) >= 0; ++n) unique = stem + std::to_string(n);
    bank->setName(unique);
    bank->setUserBank(true);
    bank->setPathSettings(pathSettings);
    // The staging folder is the change's own: its name file may be rewritten before it joins the tree.
    const auto stagedFolder = joinPath(pathSettings, pathSettings.getSaveFolder(), stagingName);
    if (const int result = writeNameFile(pathSettings, joinPath(pathSettings, stagedFolder, kBankNameFile), unique);
        result != kFileOk)
        return result;
    bank->setIndex(-1);
    banks.push_back(std::move(bank));
    sortBankList();
    TreeChange change(pathSettings);
    renumberBankFolders(change, stagingName);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::sortBanks() {
    const LibraryChange scope(*this);
    sortBankList();
    TreeChange change(pathSettings);
    renumberBankFolders(change);
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyBankListChanged();
    return kPresetOk;
}

int PresetDatabase::renumberBankFolders(TreeChange& change, const std::string& newFolderName) {
    std::vector<int> indices;
    for (const auto& bank : banks) indices.push_back(bank->getIndex());
    planRenumbering(change, pathSettings.getSaveFolder(), "P", numberedNames("P", indices, newFolderName));
    for (std::size_t i = 0; i < banks.size(); ++i) banks[i]->setIndex(static_cast<int>(i));
    return kPresetOk;
}

void PresetDatabase::rebuildAllBank() {
    allBank->clearSubBankList();
    for (int b = 0; b < storedBankCount(); ++b) {
        const Bank& bank = *banks[static_cast<std::size_t>(b)];
        for (int s = 0; s < bank.subBankCount(); ++s) {
            const SubBank& subBank = *bank.subBankAt(s);
            int target = allBank->findSubBank(subBank.getName());
            if (target < 0) {
                auto listing = std::make_unique<SubBank>(pathSettings, SubBank::Ownership::listsOnly);
                listing->setName(subBank.getName());
                allBank->addSubBank(std::move(listing));
                target = allBank->subBankCount() - 1;
            }
            SubBank& listing = *allBank->subBankAt(target);
            for (int p = 0; p < subBank.presetCount(); ++p) {
                Preset* preset = subBank.presetAt(p);
                preset->setOrigin(b, s, p);
                listing.appendPreset(preset);
            }
        }
    }
}

// ---- listeners ---------------------------------------------------------------------------

// Instances join and leave on the hosts' threads while other instances change the tree on theirs:
// the list changes and is walked under the library's lock, so a listener that has left is called no
// more, and none is called while it leaves.

void PresetDatabase::addListener(PresetTreeListener* listener) {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    listeners.push_back(listener);
}

void PresetDatabase::removeListener(PresetTreeListener* listener) {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    if (auto it = std::find(listeners.begin(), listeners.end(), listener); it != listeners.end()) listeners.erase(it);
}

void PresetDatabase::notifyBankListChanged() {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    // A listener may unregister itself while being called: walk a copy.
    const auto current = listeners;
    for (auto* listener : current) listener->bankListChanged();
}

void PresetDatabase::notifySubBankListChanged() {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    const auto current = listeners;
    for (auto* listener : current) listener->subBankListChanged();
}

void PresetDatabase::notifyPresetListChanged() {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    const auto current = listeners;
    for (auto* listener : current) listener->presetListChanged();
}

}  // namespace obel
