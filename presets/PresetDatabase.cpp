// The preset database: process-wide instance, queries and tree operations.
#include "presets/PresetDatabase.h"

#include "presets/CCPFileIO.h"
#include "presets/PresetPaths.h"

#include <algorithm>

namespace obel {

namespace {
PresetDatabase* theDatabase = nullptr;
constexpr const char* kErrorName = "Error";
constexpr const char* kAllBankName = "All";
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

PresetDatabase::PresetDatabase(const PathSettings& settings) : pathSettings(settings) {
    allBank = std::make_unique<Bank>(pathSettings);
    allBank->setName(kAllBankName);
    allBank->setUserBank(false);
    ownInstanceNumber = countRunningInstances() + 1;
    checkSessionMarker();
    if (loadCache() != kPresetOk) {
        rebuildFlag = true;
        banks.clear();
        loadCache();
    }
    rebuildFlag = false;
    rebuildAllBank();
}

PresetDatabase::~PresetDatabase() {
    rebuildCache(false);
    writeSessionMarker();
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

std::vector<std::string> presetNamesOf(const SubBank& subBank) {
    std::vector<std::string> names;
    for (int p = 0; p < subBank.presetCount(); ++p) names.push_back(subBank.presetAt(p)->getName());
    return names;
}
}  // namespace

// ---- tree operations ---------------------------------------------------------------------

int PresetDatabase::createBank(std::string& bankName, std::string& subBankName, std::string& presetName) {
    if (!acceptable(bankName) || !acceptable(subBankName) || !acceptable(presetName)) return kPresetInvalidName;

    auto bank = std::make_unique<Bank>(pathSettings);
    bank->setUserBank(true);
    bankName = uniqueName(bankName, bankNames());
    bank->setName(bankName);
    const int newIndex = storedBankCount();
    bank->setIndex(newIndex);
    banks.push_back(std::move(bank));
    createBankFolder(bankName, newIndex);

    sortBanks();
    createSubBank(subBankName, presetName, findBank(bankName));
    rebuildAllBank();
    notifyBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::createSubBank(std::string& subBankName, std::string& presetName, int b) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    if (!acceptable(subBankName) || !acceptable(presetName)) return kPresetInvalidName;
    Bank& bank = *banks[static_cast<std::size_t>(b)];
    const auto folder = bankFolderPath(b);

    auto subBank = std::make_unique<SubBank>(pathSettings);
    subBankName = uniqueName(subBankName, subBankNamesOf(bank));
    subBank->setName(subBankName);
    bank.addSubBank(std::move(subBank), folder, true);
    bank.sortSubBanks(folder);

    createPreset(presetName, b, bank.findSubBank(subBankName));
    rebuildAllBank();
    notifySubBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::createPreset(std::string& presetName, int b, int s) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    SubBank* subBank = banks[static_cast<std::size_t>(b)]->subBankAt(s);
    if (subBank == nullptr) return kPresetNotFound;
    if (!acceptable(presetName)) return kPresetInvalidName;
    const auto folder = bankFolderPath(b);

    auto preset = std::make_unique<Preset>();
    presetName = uniqueName(presetName, presetNamesOf(*subBank));
    preset->setName(presetName);
    subBank->addPreset(std::move(preset), folder, s, true);
    subBank->sortPresets(folder, s);

    rebuildAllBank();
    notifyPresetListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::deleteBank(int b) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    deleteBankFolders(b);
    banks.erase(banks.begin() + b);
    sortBanks();
    notifyBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::deleteSubBank(int b, int s) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    Bank& bank = *banks[static_cast<std::size_t>(b)];
    if (bank.subBankAt(s) == nullptr) return kPresetNotFound;
    const auto folder = bankFolderPath(b);
    bank.removeSubBank(folder, s);
    bank.sortSubBanks(folder);
    rebuildAllBank();
    notifySubBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::deletePreset(int b, int s, int p) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    SubBank* subBank = banks[static_cast<std::size_t>(b)]->subBankAt(s);
    if (subBank == nullptr || subBank->presetAt(p) == nullptr) return kPresetNotFound;
    const auto folder = bankFolderPath(b);
    subBank->removePreset(folder, s, p);
    subBank->sortPresets(folder, s);
    rebuildAllBank();
    notifyPresetListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::renameBank(const std::string& name, int b) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    if (!isStorableName(name)) return kPresetInvalidName;
    banks[static_cast<std::size_t>(b)]->setName(name);
    writeBankNameFile(name, b);
    sortBanks();
    notifyBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::renameSubBank(const std::string& name, int b, int s) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    Bank& bank = *banks[static_cast<std::size_t>(b)];
    SubBank* subBank = bank.subBankAt(s);
    if (subBank == nullptr) return kPresetNotFound;
    if (!isStorableName(name)) return kPresetInvalidName;
    subBank->setName(name);
    writeSubBankNameFile(name, b, s);
    bank.sortSubBanks(bankFolderPath(b));
    rebuildAllBank();
    notifySubBankListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::renamePreset(const std::string& name, int b, int s, int p) {
    if (b < 0 || b >= storedBankCount()) return kPresetNotFound;
    SubBank* subBank = banks[static_cast<std::size_t>(b)]->subBankAt(s);
    Preset* preset = subBank != nullptr ? subBank->presetAt(p) : nullptr;
    if (preset == nullptr) return kPresetNotFound;
    if (!isStorableName(name)) return kPresetInvalidName;
    preset->setName(name);
    writePresetNameFile(name, b, s, p);
    subBank->sortPresets(bankFolderPath(b), s);
    rebuildAllBank();
    notifyPresetListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

int PresetDatabase::addBank(std::unique_ptr<Bank> bank, bool createFolder) {
    if (bank == nullptr) return kPresetNotFound;
    bank->setPathSettings(pathSettings);
    const int newIndex = storedBankCount();
    bank->setIndex(newIndex);
    const auto name = bank->getName();
    banks.push_back(std::move(bank));
    if (createFolder) createBankFolder(name, newIndex);
    return kPresetOk;
}

int PresetDatabase::sortBanks() {
    // Factory banks first, then user banks; each group in byte order of the names; stable.
    std::stable_sort(banks.begin(), banks.end(), [](const auto& a, const auto& b) {
        if (a->isUserBank() != b->isUserBank()) return !a->isUserBank();
        return a->getName() < b->getName();
    });
    renumberBankFolders();
    rebuildAllBank();
    return kPresetOk;
}

int PresetDatabase::renumberBankFolders() {
    std::vector<int> indices;
    for (const auto& bank : banks) indices.push_back(bank->getIndex());
    renumberFolders(pathSettings, pathSettings.getSaveFolder(), "P", indices);
    for (std::size_t i = 0; i < banks.size(); ++i) banks[i]->setIndex(indices[i]);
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
                allBank->addSubBank(std::move(listing), {}, false);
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
