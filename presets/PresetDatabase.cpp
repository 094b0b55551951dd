// The preset database: process-wide instance, queries and tree operations.
#include "presets/PresetDatabase.h"

#include "parameters/Fnv1a.h"
#include "parameters/ProgramRecord.h"
#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"
#include "presets/NameWords.h"
#include "presets/PresetPaths.h"
#include "presets/SavePlan.h"
#include "presets/TreeChange.h"
#include "presets/TreeLevels.h"
#include "presets/TreeWalk.h"
#include "presets/UserMessages.h"

#include <algorithm>
#include <cstdio>
#include <exception>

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

PresetDatabase::PresetDatabase(const PathSettings& settings) : pathSettings(settings), lockFile(pathSettings) {
    allBank = std::make_unique<Bank>(pathSettings);
    allBank->setName(kAllBankName);
    allBank->setUserBank(false);
    ownInstanceNumber = countRunningInstances() + 1;
    // Read under the library's lock between processes, once what dead processes left is put right:
    // never a tree half changed by another process.
    const LibraryChange opening(*this);
    // After the changes cut short, which may be putting an import's staging folder in place. One rename
    // each: the thousands of files of a dead import go on the removal thread, which nobody waits for.
    // Without the lock, neither: those folders and temporaries may be another process's, written now.
    if (lockFile.held()) {
        setAsideDeadImportStaging();
        removeDeadWritersLeftovers();
    }
    checkSessionMarker();
    if (loadCache() != kPresetOk) {
        rebuildFlag = true;
        banks.clear();
        loadCache();
    }
    rebuildFlag = false;
    sortLevelsByWholeNames();
    rebuildAllBank();
    treeLoaded = true;
}

PresetDatabase::~PresetDatabase() {
    treeLoaded = false;  // not read again first: written once more below
    const LibraryChange closing(*this);
    // A tree read from the folders in this process, with only this process's changes since, is what
    // the folders hold (but for what a change uncovered behind a gap it closed): written as it is. The
    // folders are walked again only when another process changed them since, when a change of this
    // process is not settled, when the tree came from the cache, or when an element stands behind the
    // last of a level: the walk reads a name file per element, and the host's close of its last
    // instance waits for it.
    if (treeReadFromFolders && !closing.reloaded() && treeChangeRefusal(pathSettings) == kFileOk &&
        !foldersHoldMoreThanTree())
        writeCacheFromTree();
    else
        rebuildCache(false);
    writeSessionMarker();
}

// ---- the library's lock ----

// Before anything is put right in its body: settling a change cut short moves folders as well, and
// is counted.
PresetDatabase::LibraryChange::LibraryChange(PresetDatabase& database)
    : database(database),
      access(accessMutex()),
      depth(database.changeDepth),
      counting(this, depth.outermost),
      lockHold(database.lockFile, depth.outermost) {
    if (!depth.outermost) return;
    reloadedTree = database.catchUp();
    // Whether the scope's changes move, rename or delete anything is told by the tree's elements at
    // its end; a change put right just now, or a tree not read yet, is taken as one that does.
    database.shapeBeforeChange = database.treeLoaded && !database.changeMade ? database.treeShape() : kUnknownShape;
}

// Before the lock file is let go: the change is counted and ended under it.
PresetDatabase::LibraryChange::~LibraryChange() {
    if (depth.outermost) database.endChange();
}

PresetDatabase::LibraryChange::Counting::Counting(TreeChangeCounter* counter, bool outermost) : outermost(outermost) {
    if (outermost) outer = countTreeChangesWith(counter);
}

PresetDatabase::LibraryChange::Counting::~Counting() {
    if (outermost) countTreeChangesWith(outer);
}

int PresetDatabase::LibraryChange::countTreeChange() { return database.lockFile.countChange(); }

bool PresetDatabase::catchUp() {
    int recovered = 0;
    if (lockFile.held()) {
        const TreeRecovery recovery = recoverTreeChanges(pathSettings);
        recovered = recovery.settled;
        // Each told once in the process: the record stays, and every later catch-up finds it again.
        for (const auto& record : recovery.unusable) {
            if (!toldRecords.insert(record).second) continue;
            std::printf("[ERROR] A change of the preset library that was cut short cannot be read: %s\n",
                        record.c_str());
            holdLibraryNotice(kPresetLibraryTitle, unusableChangeRecordMessage(record));
        }
        for (const auto& record : recovery.unsettled) {
            if (!toldRecords.insert(record).second) continue;
            std::printf("[ERROR] A change of the preset library that was cut short cannot be put right yet: %s\n",
                        record.c_str());
            holdLibraryNotice(kPresetLibraryTitle, unsettledChangeRecordMessage(record, recovery.failure));
        }
    }
    if (recovered > 0) changeMade = true;  // the others read the tree again as well
    // The count is taken as known only once the tree it counts is in: a reading that throws leaves it
    // unknown, and the next scope reads the tree again.
    const bool stale = lockFile.countMoved() || recovered > 0 || readingThrew;
    if (stale && treeLoaded) readTreeAgain();
    lockFile.knowCurrentCount();
    if (stale && treeLoaded) settleTreeReadAgain();
    return stale;
}

void PresetDatabase::endChange() {
    const bool made = changeMade;
    changeMade = false;
    // A change that moved nothing on disk (a name given again) is counted as it ends, as it always
    // was; a count that cannot be written then leaves nothing that anyone reads changed.
    if (made && lockFile.countChange() != kFileOk) return;
    if (!lockFile.counted()) return;
    lockFile.endChange(shapeBeforeChange != kUnknownShape && treeLoaded && treeShape() == shapeBeforeChange);
}

// The tree's elements in their order, by their names (those the map and the selection go by), as one
// number: equal before and after a change exactly when it moved, renamed, added or deleted nothing
// (a collision aside, which a 64-bit hash makes negligible).
std::uint64_t PresetDatabase::treeShape() const {
    Fnv1a hash;
    // A NUL after each text: "ab" then "c" is not "a" then "bc".
    const auto mix = [&hash](const char* text) {
        hash.add(text);
        hash.add(static_cast<unsigned char>('\0'));
    };
    walkTree(banks, TreeElement::presetLevel, [&mix](const TreeElement& element) {
        if (element.level == TreeElement::bankLevel) mix("bank");
        if (element.level == TreeElement::subBankLevel) mix("sub-bank");
        mix(element.name().c_str());
    });
    return hash.value() == kUnknownShape ? hash.value() + 1 : hash.value();
}

void PresetDatabase::reloadTree() {
    readTreeAgain();
    settleTreeReadAgain();
}

void PresetDatabase::readTreeAgain() {
    // Until the new tree is in: a reading that throws leaves a tree that may not be the folders' (the
    // catch-up's, which another process changed, or a change's that failed), and the next scope reads it
    // again.
    readingThrew = true;
    std::vector<std::unique_ptr<Bank>> tree;
    const int walked = rebuildCacheReading(&tree);
    // "All" lists the old tree's presets until its listing of the new one is in: the old tree lives
    // until then, and is the tree again when that listing throws.
    banks.swap(tree);
    try {
        rebuildAllBank();
    } catch (...) {
        banks.swap(tree);
        throw;
    }
    treeReadFromFolders = walked == kPresetOk;
    readingThrew = false;
    ++treeReadings;
}

void PresetDatabase::settleTreeReadAgain() {
    if (sortLevelsByWholeNames()) rebuildAllBank();
    tellListeners({&PresetTreeListener::bankListChanged, &PresetTreeListener::subBankListChanged,
                   &PresetTreeListener::presetListChanged});
}

int PresetDatabase::finishChange(TreeChange& change, int result, const std::function<void()>& restore) {
    if (result == kFileOk) result = change.commit();
    if (result == kFileOk) return kPresetOk;
    change.undo();
    // A sort only reorders what is in memory: put back, it is the tree the folders show once the
    // change is undone, even where that has to wait for the next opening.
    if (restore)
        restore();
    else
        reloadTree();
    return result;
}

namespace {
// The indices of a level's elements before a sort, and a function that puts them back.
template <class Element>
std::function<void()> indicesRestorer(const std::vector<Element*>& elements, std::function<void()> reorder) {
    std::vector<std::pair<Element*, int>> indices;
    for (Element* element : elements) indices.emplace_back(element, element->getIndex());
    return [indices, reorder] {
        for (const auto& [element, index] : indices) element->setIndex(index);
        reorder();
    };
}
}  // namespace

// ---- identities -----------------------------------------------------------------------------

void PresetDatabase::learnIdentities() {
    // Only the one writer of the library gives tokens, and only to folders that show the tree: not while
    // a change made before is unsettled.
    identities.learn(lockFile.held() && treeChangeRefusal(pathSettings) == kFileOk);
}

ElementIdentity PresetDatabase::identityOf(int b, int s, int p) const {
    if (b == storedBankCount() && s >= 0 && p >= 0) {
        // A preset of "All" is its own preset, where it lives.
        const Preset* shown = getPreset(b, s, p);
        if (shown == nullptr || shown->getOriginBank() < 0) return {};
        return identities.of(shown->getOriginBank(), shown->getOriginSubBank(), shown->getOriginPreset());
    }
    return identities.of(b, s, p);
}

int PresetDatabase::locate(const ElementIdentity& element, int& b, int& s, int& p) const {
    return identities.locate(element, b, s, p);
}

bool PresetDatabase::confirmFolders(int b, int s, int p) {
    if (identities.foldersHold(b, s) &&
        (p < 0 || identities.holdsWhatItNames(b, s, p, lockFile.held() && treeChangeRefusal(pathSettings) == kFileOk)))
        return true;
    reloadTree();
    return false;
}

bool PresetDatabase::findTarget(const LibraryChange& scope, const ElementIdentity& seen, bool positioned, int& b,
                                int& s, int& p) {
    const int depth = positioned ? (s < 0 ? 1 : p < 0 ? 2 : 3) : seen.depth;
    if (depth < 1 || seen.depth < depth) return false;
    if ((scope.reloaded() || !positioned) && locate(seen, b, s, p) < depth) return false;
    if (depth < 3) p = -1;
    if (depth < 2) s = -1;
    if (confirmFolders(b, s, p)) return true;
    return locate(seen, b, s, p) == depth;
}

PresetDatabase::ElementChange::ElementChange(PresetDatabase& database, int depth, int b, int s, int p)
    : depth(depth),
      b(b),
      s(s),
      p(p),
      database(database),
      seen(database.identityOf(b, s, p)),
      positioned(true),
      scope(database) {}

PresetDatabase::ElementChange::ElementChange(PresetDatabase& database, const ElementIdentity& seen)
    : depth(seen.depth), b(-1), s(-1), p(-1), database(database), seen(seen), positioned(false), scope(database) {}

bool PresetDatabase::ElementChange::find() {
    if (!database.findTarget(scope, seen, positioned, b, s, p)) return false;
    if (b < 0 || b >= database.storedBankCount()) return false;
    bank = database.banks[static_cast<std::size_t>(b)].get();
    if (depth >= TreeElement::subBankLevel && (subBank = bank->subBankAt(s)) == nullptr) return false;
    if (depth >= TreeElement::presetLevel && (preset = subBank->presetAt(p)) == nullptr) return false;
    return true;
}

const std::string& PresetDatabase::ElementChange::name() const {
    return TreeElement{depth, b, s, p, bank, subBank, preset}.name();
}

void PresetDatabase::ElementChange::setName(const std::string& name) {
    if (preset != nullptr)
        preset->setName(name);
    else if (subBank != nullptr)
        subBank->setName(name);
    else
        bank->setName(name);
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
    // A name file gives back every byte of the name up to a NUL, less blanks and a line end after it
    // (wholeNameOf): a name with a NUL, or ending in a blank, would come back changed. Separators and dot
    // names are kept out of every path, and out of the session's path that joins the names with '/'.
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    if (name.find_first_of(std::string("/\\") + '\0') != std::string::npos) return false;
    return wholeNameOf(name) == name;
}

std::vector<std::string> PresetDatabase::bankNames() const {
    std::vector<std::string> names;
    for (const auto& bank : banks) names.push_back(bank->getName());
    return names;
}

namespace {
bool acceptable(const std::string& requested) { return requested.empty() || PresetDatabase::isStorableName(requested); }

// A bank's name file ends in the type word "FACTORY" exactly when the bank is a factory bank: a user bank
// cannot take a name that ends in it, which would come back from its name file as a factory bank's
// (and lose that word). A factory bank's name file holds the word after its name, whatever the name.
bool isStorableBankName(const std::string& name, bool userBank) { return !userBank || !readsAsFactoryBank(name); }
}  // namespace

// ---- tree operations ---------------------------------------------------------------------

// Each runs inside a LibraryChange and makes its folders change in one TreeChange: the tree in memory
// is changed first and the change planned from it; when the change fails, the tree is read again from
// the folders, which are as before. None begins while no change may (treeChangeRefusal): without the
// library's lock, or while a change made before is not settled, the folders would not show the tree.
// Positions given by the caller name the elements of the tree the caller saw: when the tree was read
// again meanwhile, or the folders no longer hold them there, they are found again by their identities.

namespace {
// A level's elements in their order, each as its group (factory banks before user banks) and name.
using LevelKeys = std::vector<std::pair<int, std::string>>;

// Whether a level lies in an order that a sort by the names the previous version listed (their first
// words) keeps but a sort by the whole names does not: the whole names are what put it out of order.
bool outOfWholeOrder(const LevelKeys& keys) {
    if (std::is_sorted(keys.begin(), keys.end())) return false;
    LevelKeys words;
    for (const auto& [group, name] : keys) words.emplace_back(group, firstWordOf(name));
    return std::is_sorted(words.begin(), words.end());
}

template <typename Names>
LevelKeys keysOf(const Names& names) {
    LevelKeys keys;
    for (const auto& name : names) keys.emplace_back(0, name);
    return keys;
}
}  // namespace

// The previous version kept each level sorted by the first words of the names; read whole, a level may
// be out of order ("Lead B" before "Lead A"). It takes its sorted place as any change does, counted, in
// one change for the presets, one for the sub-banks and one for the banks (a folder is not moved in the
// change that moves what it holds). A level out of order by either reading was left so by hand: it is
// sorted at its next change, as before. Under the library's lock, once the tree is read.
bool PresetDatabase::sortLevelsByWholeNames() {
    if (!lockFile.held()) return false;
    std::vector<std::pair<Bank*, std::vector<SubBank*>>> presetLevels;
    std::vector<Bank*> subBankLevels;
    LevelKeys bankKeys;
    for (const auto& bank : banks) {
        std::vector<SubBank*> subBanks;
        for (int s = 0; s < bank->subBankCount(); ++s)
            if (outOfWholeOrder(keysOf(presetNamesOf(*bank->subBankAt(s))))) subBanks.push_back(bank->subBankAt(s));
        if (!subBanks.empty()) presetLevels.emplace_back(bank.get(), subBanks);
        if (outOfWholeOrder(keysOf(subBankNamesOf(*bank)))) subBankLevels.push_back(bank.get());
        bankKeys.emplace_back(bank->isUserBank() ? 1 : 0, bank->getName());
    }
    const bool banksOutOfOrder = outOfWholeOrder(bankKeys);
    if (presetLevels.empty() && subBankLevels.empty() && !banksOutOfOrder) return false;
    if (treeChangeRefusal(pathSettings) != kFileOk) return false;

    const auto folderOf = [this](const Bank* bank) {
        for (int b = 0; b < storedBankCount(); ++b)
            if (banks[static_cast<std::size_t>(b)].get() == bank) return bankFolderPath(b);
        return std::string();
    };
    bool sorted = false;
    if (!presetLevels.empty()) {
        TreeChange change(pathSettings);
        std::vector<std::function<void()>> restorers;
        for (const auto& [bank, subBanks] : presetLevels)
            for (SubBank* subBank : subBanks) {
                std::vector<Preset*> order;
                for (int p = 0; p < subBank->presetCount(); ++p) order.push_back(subBank->presetAt(p));
                restorers.push_back(indicesRestorer(order, [subBank] { subBank->orderPresetsByIndex(); }));
                subBank->sortPresets();
                subBank->renumberPresetFolders(change,
                                               subBankFolderPath(pathSettings, folderOf(bank), subBank->getIndex()));
            }
        sorted = finishChange(change, kFileOk,
                              [&restorers] {
                                  for (const auto& restore : restorers) restore();
                              }) == kPresetOk ||
                 sorted;
    }
    if (!subBankLevels.empty()) {
        TreeChange change(pathSettings);
        std::vector<std::function<void()>> restorers;
        for (Bank* bank : subBankLevels) {
            std::vector<SubBank*> order;
            for (int s = 0; s < bank->subBankCount(); ++s) order.push_back(bank->subBankAt(s));
            restorers.push_back(indicesRestorer(order, [bank] { bank->orderSubBanksByIndex(); }));
            bank->sortSubBanks();
            bank->renumberSubBankFolders(change, folderOf(bank));
        }
        sorted = finishChange(change, kFileOk,
                              [&restorers] {
                                  for (const auto& restore : restorers) restore();
                              }) == kPresetOk ||
                 sorted;
    }
    if (banksOutOfOrder) {
        std::vector<Bank*> order;
        for (const auto& bank : banks) order.push_back(bank.get());
        const auto restore = indicesRestorer(order, [this] {
            std::stable_sort(banks.begin(), banks.end(),
                             [](const auto& a, const auto& b) { return a->getIndex() < b->getIndex(); });
        });
        TreeChange change(pathSettings);
        sortBankList();
        renumberBankFolders(change);
        sorted = finishChange(change, kFileOk, restore) == kPresetOk || sorted;
    }
    if (sorted) notifyOtherInstances();
    return sorted;
}

void PresetDatabase::sortBankList() {
    // Factory banks first, then user banks; each group in byte order of the names; stable.
    std::stable_sort(banks.begin(), banks.end(), [](const auto& a, const auto& b) {
        if (a->isUserBank() != b->isUserBank()) return !a->isUserBank();
        return a->getName() < b->getName();
    });
}

int PresetDatabase::createBank(std::string& bankName, std::string& subBankName, std::string& presetName) {
    if (!acceptable(bankName) || !isStorableBankName(bankName, true) || !acceptable(subBankName) ||
        !acceptable(presetName))
        return kPresetInvalidName;
    const LibraryChange scope(*this);
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    confirmFolders();  // the banks it renumbers
    clearFreeNumber(pathSettings.getSaveFolder(), kBankFolders, storedBankCount());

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
    ElementChange target(*this, TreeElement::bankLevel, b);
    if (!target.find()) return kPresetNotFound;
    if (!acceptable(subBankName) || !acceptable(presetName)) return kPresetInvalidName;
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    Bank& bank = *target.bank;
    const auto folder = bankFolderPath(target.b);
    clearFreeNumber(folder, kSubBankFolders, bank.subBankCount());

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
    ElementChange target(*this, TreeElement::subBankLevel, b, s);
    if (!target.find()) return kPresetNotFound;
    if (!acceptable(presetName)) return kPresetInvalidName;
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    SubBank* subBank = target.subBank;
    const auto folder = subBankFolderPath(pathSettings, bankFolderPath(target.b), subBank->getIndex());
    clearFreeNumber(folder, kPresetFolders, subBank->presetCount());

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
    ElementChange target(*this, TreeElement::bankLevel, b);
    return deleteTarget(target);
}

int PresetDatabase::deleteSubBank(int b, int s) {
    ElementChange target(*this, TreeElement::subBankLevel, b, s);
    return deleteTarget(target);
}

int PresetDatabase::deletePreset(int b, int s, int p) {
    ElementChange target(*this, TreeElement::presetLevel, b, s, p);
    return deleteTarget(target);
}

int PresetDatabase::deleteElement(const ElementIdentity& seen) {
    ElementChange target(*this, seen);
    return deleteTarget(target);
}

int PresetDatabase::deleteTarget(ElementChange& target) {
    if (!target.find()) return kPresetNotFound;
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    TreeChange change(pathSettings);
    if (target.depth == TreeElement::bankLevel) {
        // The bank leaves the sequence and the banks after it close the gap in the same change.
        change.move(pathSettings.getSaveFolder(), kBankFolders.folderName(target.bank->getIndex()), {});
        banks.erase(banks.begin() + target.b);
        sortBankList();
        renumberBankFolders(change);
    } else if (target.depth == TreeElement::subBankLevel) {
        Bank& bank = *target.bank;
        const auto folder = bankFolderPath(target.b);
        change.move(folder, kSubBankFolders.folderName(target.subBank->getIndex()), {});
        bank.removeSubBank(target.s);
        bank.sortSubBanks();
        bank.renumberSubBankFolders(change, folder);
    } else {
        SubBank* subBank = target.subBank;
        const auto folder = subBankFolderPath(pathSettings, bankFolderPath(target.b), subBank->getIndex());
        change.move(folder, kPresetFolders.folderName(target.preset->getIndex()), {});
        subBank->removePreset(target.p);
        subBank->sortPresets();
        subBank->renumberPresetFolders(change, folder);
    }
    if (const int failed = finishChange(change, kFileOk); failed != kPresetOk) return failed;
    rebuildAllBank();
    if (target.depth == TreeElement::bankLevel)
        notifyBankListChanged();
    else if (target.depth == TreeElement::subBankLevel)
        notifySubBankListChanged();
    else
        notifyPresetListChanged();
    notifyOtherInstances();
    return kPresetOk;
}

// A rename rewrites the name file in one step, then sorts the level again in a change of its own: a
// kill between the two leaves the element renamed in its old place, which the next sort of the level
// puts right. So does a sort that fails: the rename stands, and answers so.

int PresetDatabase::renameBank(const std::string& name, int b) {
    ElementChange target(*this, TreeElement::bankLevel, b);
    return renameTarget(name, target);
}

int PresetDatabase::renameSubBank(const std::string& name, int b, int s) {
    ElementChange target(*this, TreeElement::subBankLevel, b, s);
    return renameTarget(name, target);
}

int PresetDatabase::renamePreset(const std::string& name, int b, int s, int p) {
    ElementChange target(*this, TreeElement::presetLevel, b, s, p);
    return renameTarget(name, target);
}

int PresetDatabase::renameElement(const std::string& name, const ElementIdentity& seen) {
    ElementChange target(*this, seen);
    return renameTarget(name, target);
}

int PresetDatabase::renameTarget(const std::string& name, ElementChange& target) {
    if (!target.find()) return kPresetNotFound;
    const int depth = target.depth;
    // The same name again (a save names its place again) leaves the name file as it is.
    const bool renamed = target.name() != name;
    if (!isStorableName(name) ||
        (renamed && depth == TreeElement::bankLevel && !isStorableBankName(name, target.bank->isUserBank())))
        return kPresetInvalidName;
    if (renamed) {
        const int written = target.depth == TreeElement::bankLevel ? writeBankNameFile(name, target.b)
                            : target.depth == TreeElement::subBankLevel
                                ? writeSubBankNameFile(name, target.b, target.s)
                                : writePresetNameFile(name, target.b, target.s, target.p);
        if (written != kFileOk) return written;
    }
    target.setName(name);
    if (renamed && depth == TreeElement::presetLevel) identities.followRename(target.b, target.s, target.p);
    notifyOtherInstances();
    // Renamed, it stands in its old place when the sort fails.
    if (const int sorted = sortLevelOf(target); sorted != kPresetOk && !renamed) return sorted;
    rebuildAllBank();
    if (target.depth == TreeElement::bankLevel)
        notifyBankListChanged();
    else if (target.depth == TreeElement::subBankLevel)
        notifySubBankListChanged();
    else
        notifyPresetListChanged();
    return kPresetOk;
}

int PresetDatabase::sortLevelOf(const ElementChange& target) {
    if (target.depth == TreeElement::bankLevel) return sortBankLevel();
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    if (target.depth == TreeElement::subBankLevel) {
        Bank& bank = *target.bank;
        std::vector<SubBank*> order;
        for (int i = 0; i < bank.subBankCount(); ++i) order.push_back(bank.subBankAt(i));
        const auto restore = indicesRestorer(order, [&bank] { bank.orderSubBanksByIndex(); });
        TreeChange change(pathSettings);
        bank.sortSubBanks();
        bank.renumberSubBankFolders(change, bankFolderPath(target.b));
        return finishChange(change, kFileOk, restore);
    }
    SubBank* subBank = target.subBank;
    std::vector<Preset*> order;
    for (int i = 0; i < subBank->presetCount(); ++i) order.push_back(subBank->presetAt(i));
    const auto restore = indicesRestorer(order, [subBank] { subBank->orderPresetsByIndex(); });
    TreeChange change(pathSettings);
    subBank->sortPresets();
    subBank->renumberPresetFolders(change,
                                   subBankFolderPath(pathSettings, bankFolderPath(target.b), subBank->getIndex()));
    return finishChange(change, kFileOk, restore);
}

namespace {
// A level a save makes anew may take any name the library holds (the player's name of an element that
// went): one its name file gives back as it is, of at most kLongestStoredName bytes (what the library
// reads of a name file). No folder or file takes its name, and the header line of "Parametres" holds
// its line ends as blanks.
bool isWholeStorableName(const std::string& name) {
    return !name.empty() && name.size() <= kLongestStoredName && wholeNameOf(name) == name;
}
}  // namespace

// An existing preset keeps its folder: its files are written beside the old ones under private names
// of one change and take their places, its name file too when it is renamed, and a Patch file it no
// longer uses goes; a bank or sub-bank given a new name gets its new name file in that change as well. A
// new bank, sub-bank or preset is made whole, with the files in it, and takes its sorted place in the
// same change. A renamed element's sorted place follows in a change of its own (the first one writes into
// its folder, which a renumbering would move): the preset's sub-bank, its bank's sub-banks and the banks
// are sorted again after every save, as each save's renames always did, which also puts right a level a
// kill left unsorted.
int PresetDatabase::savePreset(int& b, int& s, int& p, ElementNames& names, const PresetFilesMaker& makeFiles) {
    // A level given as -1 is made anew: the element saved into is the deepest level given.
    const int given = s < 0 ? TreeElement::bankLevel : p < 0 ? TreeElement::subBankLevel : TreeElement::presetLevel;
    ElementChange target(*this, given, b, s, p);
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    if (b < 0) {
        confirmFolders();  // the banks a new bank renumbers
    } else {
        if (!target.find()) return kPresetNotFound;
        b = target.b;
        s = target.s;
        p = target.p;
    }
    const bool newBank = b < 0, newSubBank = newBank || s < 0, newPreset = newSubBank || p < 0;
    Bank* bank = target.bank;
    SubBank* subBank = target.subBank;
    Preset* preset = target.preset;
    if (newBank)
        clearFreeNumber(pathSettings.getSaveFolder(), kBankFolders, storedBankCount());
    else if (newSubBank)
        clearFreeNumber(bankFolderPath(b), kSubBankFolders, bank->subBankCount());
    else if (newPreset)
        clearFreeNumber(subBankFolderPath(pathSettings, bankFolderPath(b), subBank->getIndex()), kPresetFolders,
                        subBank->presetCount());
    // A new name must come back from its name file; a level that keeps its name keeps it as it is, a
    // blank or any other byte its name file holds included.
    const auto valid = [](const std::string& name, bool isNew, const std::string& kept) {
        return isNew ? acceptable(name) || isWholeStorableName(name) : name == kept || isStorableName(name);
    };
    // A new bank is a user bank.
    const bool bankNameStays = !newBank && names.bank == bank->getName();
    if (!valid(names.bank, newBank, newBank ? std::string() : bank->getName()) ||
        (!bankNameStays && !isStorableBankName(names.bank, newBank || bank->isUserBank())) ||
        !valid(names.subBank, newSubBank, newSubBank ? std::string() : subBank->getName()) ||
        !valid(names.preset, newPreset, newPreset ? std::string() : preset->getName()))
        return kPresetInvalidName;

    // The tree in memory changes first and the change is planned from it.
    TreeChange change(pathSettings);
    SavePlan plan(*this, change);
    plan.planLevels(bank, subBank, preset, names, [this, &change, &plan](std::unique_ptr<Bank> made) {
        banks.push_back(std::move(made));
        sortBankList();
        renumberBankFolders(change, plan.stagedName());
    });
    // The files, once every name is final.
    plan.planFiles(makeFiles(names));

    FileFailure failure;
    int result = kFileOk;
    {
        // Undoing the change may fail as well, and the tree is read again: the failure told is the first.
        const FirstFileFailure first;
        result = finishChange(change, plan.write());
        failure = lastFileFailure();
    }
    if (result != kPresetOk) {
        // The library's lock (a count of the change that could not be written) or an earlier change is
        // told as what failed; a failure of a file, of the change's own or of the preset's, as about a
        // file of the preset.
        if (failure.of == FailureOf::file && (!failure.path.empty() || failure.error != 0))
            plan.notePresetFileFailure(failure);
        return result;
    }

    // The save is made. The sorts that follow find the preset saved by its node while the tree stays,
    // and by its identity once a sort that failed read it again (its level as it is on disk).
    learnIdentities();
    ElementIdentity saved;
    Bank* const savedBank = plan.savedBank();
    SubBank* const savedSubBank = plan.savedSubBank();
    Preset* const savedPreset = plan.savedPreset();
    saved.levels = {savedBank->getIdentity(), savedSubBank->getIdentity(), savedPreset->getIdentity()};
    saved.depth = 3;
    const unsigned long long reading = treeReadings;
    const auto whereSaved = [&](int& sb, int& ss, int& sp) {
        sb = ss = sp = -1;
        if (treeReadings != reading) return locate(saved, sb, ss, sp);
        for (int i = 0; i < storedBankCount() && sb < 0; ++i)
            if (banks[static_cast<std::size_t>(i)].get() == savedBank) sb = i;
        for (int i = 0; sb >= 0 && i < savedBank->subBankCount() && ss < 0; ++i)
            if (savedBank->subBankAt(i) == savedSubBank) ss = i;
        for (int i = 0; ss >= 0 && i < savedSubBank->presetCount() && sp < 0; ++i)
            if (savedSubBank->presetAt(i) == savedPreset) sp = i;
        return sb < 0 ? 0 : ss < 0 ? 1 : sp < 0 ? 2 : 3;
    };
    int sb = -1, ss = -1, sp = -1;
    if (whereSaved(sb, ss, sp) >= 2) {
        SubBank& presets = *banks[static_cast<std::size_t>(sb)]->subBankAt(ss);
        TreeChange presetOrder(pathSettings);
        presets.sortPresets();
        presets.renumberPresetFolders(presetOrder,
                                      subBankFolderPath(pathSettings, bankFolderPath(sb), presets.getIndex()));
        finishChange(presetOrder, kFileOk);
    }
    if (whereSaved(sb, ss, sp) >= 1) {
        TreeChange subBankOrder(pathSettings);
        banks[static_cast<std::size_t>(sb)]->sortSubBanks();
        banks[static_cast<std::size_t>(sb)]->renumberSubBankFolders(subBankOrder, bankFolderPath(sb));
        finishChange(subBankOrder, kFileOk);
    }
    TreeChange bankOrder(pathSettings);
    sortBankList();
    renumberBankFolders(bankOrder);
    finishChange(bankOrder, kFileOk);
    rebuildAllBank();
    whereSaved(b, s, p);
    // As a create of the new element, then the renames of its place, always notified.
    if (newPreset) notifyPresetListChanged();
    if (newSubBank) notifySubBankListChanged();
    if (newBank) notifyBankListChanged();
    notifyBankListChanged();
    notifySubBankListChanged();
    notifyPresetListChanged();
    notifyOtherInstances();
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
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    bank->setIndex(-1);
    banks.push_back(std::move(bank));
    TreeChange change(pathSettings);
    const auto staged = change.privateName();
    change.move(pathSettings.getSaveFolder(), staged, kBankFolders.folderName(storedBankCount() - 1));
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
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    confirmFolders();  // the banks it renumbers
    clearFreeNumber(pathSettings.getSaveFolder(), kBankFolders, storedBankCount());
    const std::string unique = stagedBankName(bank->getName());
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

std::string PresetDatabase::stagedBankName(const std::string& name) const {
    // The name from the file, else that name followed by 0, 1, 2 ... among the banks as they are now: so
    // too a name that would read back as a factory bank's, since an imported bank is a user bank.
    const auto taken = [this](const std::string& other) { return findBank(other) >= 0; };
    return !taken(name) && isStorableBankName(name, true) ? name : numberedName(name, taken);
}

int PresetDatabase::sortBanks() {
    const LibraryChange scope(*this);
    if (const int failed = sortBankLevel(); failed != kPresetOk) return failed;
    rebuildAllBank();
    notifyBankListChanged();
    return kPresetOk;
}

int PresetDatabase::sortBankLevel() {
    if (const int refused = treeChangeRefusal(pathSettings); refused != kFileOk) return refused;
    confirmFolders();  // the banks it renumbers
    std::vector<Bank*> order;
    for (const auto& bank : banks) order.push_back(bank.get());
    const auto restore = indicesRestorer(order, [this] {
        std::stable_sort(banks.begin(), banks.end(),
                         [](const auto& a, const auto& b) { return a->getIndex() < b->getIndex(); });
    });
    sortBankList();
    TreeChange change(pathSettings);
    renumberBankFolders(change);
    return finishChange(change, kFileOk, restore);
}

int PresetDatabase::renumberBankFolders(TreeChange& change, const std::string& newFolderName) {
    std::vector<int> indices;
    for (const auto& bank : banks) indices.push_back(bank->getIndex());
    planRenumbering(change, pathSettings.getSaveFolder(), kBankFolders,
                    numberedNames(kBankFolders, indices, newFolderName));
    for (std::size_t i = 0; i < banks.size(); ++i) banks[i]->setIndex(static_cast<int>(i));
    return kPresetOk;
}

void PresetDatabase::rebuildAllBank() {
    learnIdentities();
    // Listed aside and swapped in: a listing that throws leaves "All" as it was.
    Bank all(pathSettings);
    SubBank* listing = nullptr;  // of "All", named as the sub-bank met last
    walkTree(banks, TreeElement::presetLevel, [this, &all, &listing](const TreeElement& element) {
        if (element.level == TreeElement::subBankLevel) {
            int target = all.findSubBank(element.name());
            if (target < 0) {
                auto made = std::make_unique<SubBank>(pathSettings, SubBank::Ownership::listsOnly);
                made->setName(element.name());
                all.addSubBank(std::move(made));
                target = all.subBankCount() - 1;
            }
            listing = all.subBankAt(target);
        } else if (element.level == TreeElement::presetLevel) {
            element.preset->setOrigin(element.b, element.s, element.p);
            listing->appendPreset(element.preset);
        }
    });
    allBank->swapSubBanks(all);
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

void PresetDatabase::notifyBankListChanged() { tellListeners({&PresetTreeListener::bankListChanged}); }

void PresetDatabase::notifySubBankListChanged() { tellListeners({&PresetTreeListener::subBankListChanged}); }

void PresetDatabase::notifyPresetListChanged() { tellListeners({&PresetTreeListener::presetListChanged}); }

void PresetDatabase::tellListeners(std::initializer_list<void (PresetTreeListener::*)()> calls) {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    std::exception_ptr first;
    for (const auto call : calls) {
        // A listener may unregister itself while being called: walk a copy.
        const auto current = listeners;
        for (auto* listener : current) {
            try {
                (listener->*call)();
            } catch (...) {
                if (first == nullptr) first = std::current_exception();
            }
        }
    }
    if (first != nullptr) std::rethrow_exception(first);
}

}  // namespace obel
