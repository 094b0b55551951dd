// The preset-interface base of the plug-in: selection, names and tree changes through the database.
#include "presets/VstInstPresetInterface.h"

#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/NameWords.h"
#include "presets/PresetPaths.h"
#include "parameters/ProgramPlace.h"
#include "parameters/ProgramRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>

namespace obel {

namespace {
constexpr const char* kErrorName = "Error";
constexpr const char* kAllName = "All";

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
    // The selection starts on the first elements: they are held until the player chooses others.
    holdCurrentPlace();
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

ElementIdentity VstInstPresetInterface::identityAt(int bank, int subBank, int preset) const {
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->identityOf(bank, subBank, preset) : ElementIdentity{};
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

namespace {
// The whole names of the stored element at b, s, p, down to `depth` levels, as the tree lists them.
std::array<std::string, 3> wholeNamesOf(const PresetDatabase& database, int b, int s, int p, int depth) {
    std::array<std::string, 3> names;
    if (depth > 0) names[0] = database.bankName(b);
    if (depth > 1) names[1] = database.subBankName(b, s);
    if (depth > 2) names[2] = database.presetName(b, s, p);
    return names;
}
}  // namespace

void VstInstPresetInterface::holdCurrentPlace(int levels, PlaceDoubt doubt) {
    held = HeldPlace{};
    ++placeChanges;
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return;
    const int b = currentBank, s = currentSubBank, p = currentPreset;
    levels = std::clamp(levels, 0, kWholePlace);
    if (levels > 0 && b == database->storedBankCount()) {
        held.inAll = true;
        if (levels > 1 && s >= 0 && s < database->subBankCount(b)) held.listing = database->subBankName(b, s);
        if (levels > 2 && database->getPreset(b, s, p) != nullptr) {
            held.identity = database->identityOf(b, s, p);
            const Preset& shown = *database->getPreset(b, s, p);
            held.names = wholeNamesOf(*database, shown.getOriginBank(), shown.getOriginSubBank(),
                                      shown.getOriginPreset(), held.identity.depth);
        }
    } else if (levels > 0) {
        held.identity = database->identityOf(b, levels > 1 ? s : -1, levels > 2 ? p : -1);
        held.names = wholeNamesOf(*database, b, s, p, held.identity.depth);
    }
    held.doubt = levels == kWholePlace ? PlaceDoubt::none : doubt;
    followHeldPlace();
}

namespace {
// What a change of the held place changes: its elements, where they stand, how they are listed and how much
// of it is held.
auto heldView(const std::array<std::string, 3>& listed, const ElementIdentity& identity, int levels, int bank,
              int subBank, int preset) {
    std::array<std::uint64_t, 3> tokens{};
    for (std::size_t level = 0; level < tokens.size(); ++level) tokens[level] = identity.levels[level].value;
    return std::make_tuple(listed, tokens, identity.depth, levels, bank, subBank, preset);
}
}  // namespace

void VstInstPresetInterface::followHeldPlace() {
    const auto before = heldView(held.listed, held.identity, held.levels, currentBank, currentSubBank, currentPreset);
    followHeldPlaceNow();
    if (heldView(held.listed, held.identity, held.levels, currentBank, currentSubBank, currentPreset) != before)
        ++placeChanges;
}

void VstInstPresetInterface::followHeldPlaceNow() {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr || (held.identity.depth == 0 && !held.inAll)) {
        held.levels = 0;
        return;
    }
    int b = -1, s = -1, p = -1;
    const int found = database->locate(held.identity, b, s, p);
    const std::array<std::string, 3> listedBefore = held.listed;
    // A session's preset that was never found keeps the reason it was not: it is not gone.
    // A level no longer found is gone, or copied by hand where nothing told the copy from it.
    const auto lostAs = [&](int level) {
        return database->wasCopied(held.identity.levels[static_cast<std::size_t>(level)]) ? PlaceDoubt::alike
                                                                                          : PlaceDoubt::gone;
    };
    const auto neverFound = [this] {
        return held.doubt == PlaceDoubt::absent || held.doubt == PlaceDoubt::changed ||
               held.doubt == PlaceDoubt::unproven;
    };
    if (held.inAll) {
        // The preset shown where the listing of its own sub-bank's name lists it.
        const int all = database->storedBankCount();
        const Bank& allBank = *database->getBank(all);
        const Preset* own = found == kWholePlace ? database->getPreset(b, s, p) : nullptr;
        if (own != nullptr) held.listing = database->subBankName(b, s);
        const int listing = held.listing.empty() ? -1 : allBank.findSubBank(held.listing);
        int shown = -1;
        for (int i = 0; own != nullptr && listing >= 0 && i < allBank.subBankAt(listing)->presetCount(); ++i)
            if (allBank.subBankAt(listing)->presetAt(i) == own) shown = i;
        currentBank = all;
        if (listing >= 0) currentSubBank = listing;
        if (shown >= 0) currentPreset = shown;
        held.levels = shown >= 0 ? kWholePlace : listing >= 0 ? 2 : 1;
        held.listed = {kAllName, held.listing, own != nullptr ? own->getName() : held.listed[2]};
        if (held.identity.depth == kWholePlace && shown < 0 && !neverFound()) held.doubt = lostAs(kWholePlace - 1);
    } else {
        if (found > 0) currentBank = b;
        if (found > 1) currentSubBank = s;
        if (found > 2) currentPreset = p;
        held.levels = found;
        if (found < held.identity.depth && !neverFound()) held.doubt = lostAs(found);
        if (found > 0) held.listed[0] = database->bankName(b);
        if (found > 1) held.listed[1] = database->subBankName(b, s);
        if (found > 2) held.listed[2] = database->presetName(b, s, p);
    }
    if (held.levels == kWholePlace)
        held.doubt = PlaceDoubt::none;
    else if (held.doubt == PlaceDoubt::none)
        held.doubt = PlaceDoubt::gone;
    // A level another instance renamed shows its new name, whole; a name typed and not yet saved stays
    // typed.
    NameField* const current[] = {&currentBankName, &currentSubBankName, &currentPresetName};
    NameField* const saved[] = {&savedBankName, &savedSubBankName, &savedPresetName};
    for (int level = held.inAll ? 1 : 0; level < held.levels; ++level) {
        if (listedBefore[level].empty() || held.listed[level] == listedBefore[level]) continue;
        if (level < found) held.names[level] = held.listed[level];
        if (held.listed[level] == current[level]->data()) continue;
        if (std::strcmp(saved[level]->data(), current[level]->data()) == 0)
            copyName(*saved[level], held.listed[level].c_str());
        copyName(*current[level], held.listed[level].c_str());
    }
}

void VstInstPresetInterface::confirmHeldPlace() {
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr || held.identity.depth == 0) return;
    int b = -1, s = -1, p = -1;
    const int found = database->locate(held.identity, b, s, p);
    // A tree read again tells the listeners, this instance's follower among them.
    database->confirmFolders(found > 0 ? b : -1, found > 1 ? s : -1, found > 2 ? p : -1);
}

VstInstPresetInterface::StoredPlace VstInstPresetInterface::heldStoredPlace() const {
    StoredPlace place;
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return place;
    place.levels = database->locate(held.identity, place.bank, place.subBank, place.preset);
    if (place.levels < 3) place.preset = -1;
    if (place.levels < 2) place.subBank = -1;
    if (place.levels < 1) place.bank = -1;
    place.names = held.names;
    return place;
}

namespace {
// The first word of each name of a path, joined as the path joins them: how the previous version named it.
std::string firstWordsPath(const std::string& bank, const std::string& subBank, const std::string& preset) {
    return firstWordOf(bank) + "/" + firstWordOf(subBank) + "/" + firstWordOf(preset);
}

// Every preset of the tree, "All"'s listings included, whose whole names `fits` takes.
using NamesFit = std::function<bool(const std::string& bank, const std::string& subBank, const std::string& preset)>;
std::vector<VstInstPresetInterface::ChunkFit> presetsWhere(const PresetDatabase& database, const NamesFit& fits) {
    std::vector<VstInstPresetInterface::ChunkFit> found;
    for (int b = 0; b < database.bankCount(); ++b)
        for (int s = 0; s < database.subBankCount(b); ++s)
            for (int p = 0; p < database.presetCount(b, s); ++p)
                if (fits(database.bankName(b), database.subBankName(b, s), database.presetName(b, s, p)))
                    found.push_back({b, s, p});
    return found;
}

// The presets a chunk of an earlier version names by its path, as that version wrote it: each word the
// first word of a name, or whole names, and a path cut at the record's 97 characters names what it begins.
std::vector<VstInstPresetInterface::ChunkFit> earlierVersionFits(const PresetDatabase& database,
                                                                 const std::string& path) {
    const bool cut = path.size() >= kProgramPathSize - 1;
    const auto fits = [&](const std::string& candidate) {
        return candidate == path ||
               (cut && candidate.size() > path.size() && candidate.compare(0, path.size(), path) == 0);
    };
    return presetsWhere(database, [&](const std::string& bank, const std::string& subBank, const std::string& preset) {
        return fits(bank + "/" + subBank + "/" + preset) || fits(firstWordsPath(bank, subBank, preset));
    });
}

// The presets a chunk of this version names by its whole names: each of the length the chunk keeps, and
// beginning with what its path holds of it (all of it, unless the path was cut there).
std::vector<VstInstPresetInterface::ChunkFit> wholeNameFits(const PresetDatabase& database, const std::string& path,
                                                            const ProgramPlace& place) {
    const std::array<std::string, 3> names = splitProgramPath(path, place.nameBytes);
    const auto fits = [&](std::size_t level, const std::string& candidate) {
        return candidate.size() == place.nameBytes[level] &&
               candidate.compare(0, names[level].size(), names[level]) == 0;
    };
    return presetsWhere(database, [&](const std::string& bank, const std::string& subBank, const std::string& preset) {
        return fits(0, bank) && fits(1, subBank) && fits(2, preset);
    });
}
}  // namespace

ProgramPlace VstInstPresetInterface::heldProgramPlace() const {
    ProgramPlace place;
    const NameField* const saved[] = {&savedBankName, &savedSubBankName, &savedPresetName};
    for (std::size_t level = 0; level < place.nameBytes.size(); ++level)
        place.nameBytes[level] =
            static_cast<std::uint16_t>(std::min<std::size_t>(::strnlen(saved[level]->data(), kNameFieldSize), 0xFFFF));
    const ElementToken& preset = held.identity.levels[kWholePlace - 1];
    // A token of this process's reading alone names nothing to another session.
    if (held.levels == kWholePlace && held.identity.depth == kWholePlace && preset.known() && !preset.local)
        place.presetToken = preset.value;
    place.inAll = held.inAll;
    return place;
}

bool VstInstPresetInterface::onlyPresetOfToken(const std::string& path, const ProgramPlace& place) const {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr || place.presetToken == 0) return false;
    ElementIdentity wanted;
    wanted.levels[kWholePlace - 1] = ElementToken{place.presetToken, false};
    wanted.depth = kWholePlace;
    int b = -1, s = -1, p = -1;
    if (database->locate(wanted, b, s, p) != kWholePlace) return false;
    const Preset* const own = database->getPreset(b, s, p);
    std::vector<ChunkFit> fits = wholeNameFits(*database, path, place);
    const std::vector<ChunkFit> earlier = earlierVersionFits(*database, path);
    fits.insert(fits.end(), earlier.begin(), earlier.end());
    // A preset listed through "All" is its own preset.
    return !fits.empty() && std::all_of(fits.begin(), fits.end(), [&](const ChunkFit& fit) {
        const Preset* fitting = database->getPreset(fit.bank, fit.subBank, fit.preset);
        if (fitting != nullptr && fit.bank == database->storedBankCount())
            fitting =
                database->getPreset(fitting->getOriginBank(), fitting->getOriginSubBank(), fitting->getOriginPreset());
        return fitting == own;
    });
}

int VstInstPresetInterface::listedAsHeld() const {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return 0;
    const StoredPlace place = heldStoredPlace();
    const int level = std::clamp(place.levels, 0, kWholePlace - 1);
    const std::string& name = place.names[static_cast<std::size_t>(level)];
    const int count = level == 0   ? database->storedBankCount()
                      : level == 1 ? database->subBankCount(place.bank)
                                   : database->presetCount(place.bank, place.subBank);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        const char* listedName = level == 0   ? database->bankName(i)
                                 : level == 1 ? database->subBankName(place.bank, i)
                                              : database->presetName(place.bank, place.subBank, i);
        if (name == listedName) ++listed;
    }
    return listed;
}

void VstInstPresetInterface::holdFoundPreset(int bank, int subBank, int preset, bool throughAll) {
    const PresetDatabase& database = *PresetDatabase::instance();
    const std::string names[] = {database.bankName(bank), database.subBankName(bank, subBank),
                                 database.presetName(bank, subBank, preset)};
    const int all = database.storedBankCount();
    const Bank& allBank = *database.getBank(all);
    const int listing = throughAll && bank < all ? allBank.findSubBank(names[1]) : -1;
    int shown = -1;
    for (int i = 0; listing >= 0 && i < allBank.subBankAt(listing)->presetCount(); ++i)
        if (allBank.subBankAt(listing)->presetAt(i) == database.getPreset(bank, subBank, preset)) shown = i;
    if (shown >= 0)
        setCurrentPosition(all, listing, shown);
    else
        setCurrentPosition(bank, subBank, preset);
    // The names of the element from now on, whole, whatever the chunk's path held of them.
    const char* bankShown = shown >= 0 ? kAllName : names[0].c_str();
    setCurrentNames(bankShown, names[1].c_str(), names[2].c_str());
    setSavedNames(bankShown, names[1].c_str(), names[2].c_str());
    holdCurrentPlace(kWholePlace);
}

int VstInstPresetInterface::locateChunkPlace(const std::string& path, const ProgramPlace* place,
                                             const SoundProof& holdsTheSound) {
    const PresetDatabase* database = PresetDatabase::instance();
    knownCounts.refresh(database);
    held = HeldPlace{};
    if (database == nullptr) return 0;
    // A chunk of this version names its preset by its token, wherever it stands now and whatever its names.
    // A token the library keeps nowhere (a session saved before the library could give tokens, a library
    // made again from a backup, a preset saved anew by an earlier version) leaves its whole names, which only
    // the sound proves, as an earlier version's path does.
    ElementToken sought;
    if (place != nullptr && place->presetToken != 0) {
        sought = ElementToken{place->presetToken, false};
        if (holdPresetOfToken(sought, place->inAll)) return held.levels;
    }
    const std::vector<ChunkFit> candidates =
        place != nullptr ? wholeNameFits(*database, path, *place) : earlierVersionFits(*database, path);
    PlaceDoubt doubt = PlaceDoubt::absent;
    if (holdProvenPreset(candidates, holdsTheSound, doubt)) return held.levels;
    // A path cut short fits what begins like it: the one preset it fits need not be the one it named.
    if (doubt == PlaceDoubt::changed && path.size() >= kProgramPathSize - 1)
        doubt = place != nullptr ? PlaceDoubt::absent : PlaceDoubt::unproven;
    // Presets alike by their whole names are told apart by nothing but the sound.
    if (place != nullptr && doubt == PlaceDoubt::unproven) doubt = PlaceDoubt::alike;
    holdSharedLevels(candidates, place != nullptr && place->inAll, place == nullptr, doubt);
    // The chunk's preset is still looked for by its token, should another change of the library bring it.
    if (sought.known()) {
        held.identity.levels[kWholePlace - 1] = sought;
        held.identity.depth = kWholePlace;
    }
    return held.levels;
}

bool VstInstPresetInterface::holdPresetOfToken(const ElementToken& token, bool throughAll) {
    PresetDatabase& database = *PresetDatabase::instance();
    ElementIdentity wanted;
    wanted.levels[kWholePlace - 1] = token;
    wanted.depth = kWholePlace;
    int b = -1, s = -1, p = -1;
    if (database.locate(wanted, b, s, p) != kWholePlace) return false;
    // A token whose folder no longer holds what it named (its contents moved away under it) names no preset:
    // the session is found by its names and sound.
    if (!database.believes(b, s, p)) return false;
    holdFoundPreset(b, s, p, throughAll);
    return true;
}

bool VstInstPresetInterface::holdProvenPreset(const std::vector<ChunkFit>& candidates, const SoundProof& holdsTheSound,
                                              PlaceDoubt& doubt) {
    const PresetDatabase& database = *PresetDatabase::instance();
    std::vector<ChunkFit> proven;
    for (const ChunkFit& fit : candidates)
        if (holdsTheSound && holdsTheSound(fit.bank, fit.subBank, fit.preset)) proven.push_back(fit);
    if (proven.size() == 1) {
        const ChunkFit& only = proven[0];
        if (only.bank == database.storedBankCount()) {
            const Preset& shown = *database.getPreset(only.bank, only.subBank, only.preset);
            holdFoundPreset(shown.getOriginBank(), shown.getOriginSubBank(), shown.getOriginPreset(), true);
        } else {
            holdFoundPreset(only.bank, only.subBank, only.preset, false);
        }
        return true;
    }
    // One preset named so, whose sound is not the session's: one of the two sounds was changed since.
    doubt = proven.size() > 1        ? PlaceDoubt::alike
            : candidates.empty()     ? PlaceDoubt::absent
            : candidates.size() == 1 ? PlaceDoubt::changed
                                     : PlaceDoubt::unproven;
    return false;
}

void VstInstPresetInterface::holdSharedLevels(const std::vector<ChunkFit>& candidates, bool inAll, bool byFirstWords,
                                              PlaceDoubt doubt) {
    const PresetDatabase& database = *PresetDatabase::instance();
    const int all = database.storedBankCount();
    // The levels the candidates share are held; without a candidate, the levels the path's names find each
    // one of (by their first words too for a chunk of an earlier version; through "All", the "All" bank).
    int levels = 0;
    int index[] = {currentBank, currentSubBank, currentPreset};
    if (!candidates.empty()) {
        const ChunkFit& first = candidates[0];
        const auto share = [&](auto member) {
            return std::all_of(candidates.begin(), candidates.end(),
                               [&](const ChunkFit& fit) { return fit.*member == first.*member; });
        };
        if (share(&ChunkFit::bank)) {
            index[0] = first.bank;
            levels = 1;
            if (share(&ChunkFit::subBank)) {
                index[1] = first.subBank;
                levels = 2;
            }
        }
    } else {
        const std::string names[] = {currentBankName.data(), currentSubBankName.data()};
        for (int level = 0; level < 2 && levels == level; ++level) {
            std::vector<int> named, firstNamed;
            if (level == 0 && inAll) {
                named.push_back(all);
            } else {
                const int count = level == 0 ? database.bankCount() : database.subBankCount(index[0]);
                for (int i = 0; i < count; ++i) {
                    const std::string name = level == 0 ? database.bankName(i) : database.subBankName(index[0], i);
                    if (name == names[level]) named.push_back(i);
                    if (byFirstWords && firstWordOf(name) == names[level]) firstNamed.push_back(i);
                }
            }
            const std::vector<int>& fitting = named.empty() ? firstNamed : named;
            if (fitting.size() != 1) break;
            index[level] = fitting[0];
            levels = level + 1;
        }
    }
    setCurrentPosition(index[0], index[1], index[2]);
    holdCurrentPlace(levels, doubt);
    held.doubt = doubt;
    // The names the path gives the levels not held, for a save that makes them anew.
    const std::string pathNames[] = {currentBankName.data(), currentSubBankName.data(), currentPresetName.data()};
    // A path of an earlier version that is not a candidate's whole names fits it by their first words.
    held.byFirstWords = byFirstWords && std::any_of(candidates.begin(), candidates.end(), [&](const ChunkFit& fit) {
                            return database.bankName(fit.bank) != pathNames[0] ||
                                   database.subBankName(fit.bank, fit.subBank) != pathNames[1] ||
                                   database.presetName(fit.bank, fit.subBank, fit.preset) != pathNames[2];
                        });
    for (int level = 0; level < kWholePlace; ++level)
        if (held.names[level].empty()) held.names[level] = pathNames[level];
    if (held.inAll && levels >= 2) {
        // "All" has no folder: a new preset goes beside the presets the path fits (or, without a fit, the
        // presets of the listing), into the own sub-bank of the first of them in a user bank. Nothing tells
        // which of them is the chunk's, and none is written over.
        std::vector<const Preset*> beside;
        for (const ChunkFit& fit : candidates) beside.push_back(database.getPreset(fit.bank, fit.subBank, fit.preset));
        const SubBank* listing = database.getBank(all)->subBankAt(index[1]);
        for (int p = 0; beside.empty() && listing != nullptr && p < listing->presetCount(); ++p)
            beside.push_back(listing->presetAt(p));
        for (const Preset* preset : beside)
            if (database.isUserBank(preset->getOriginBank())) {
                held.identity = database.identityOf(preset->getOriginBank(), preset->getOriginSubBank());
                held.names = wholeNamesOf(database, preset->getOriginBank(), preset->getOriginSubBank(), -1, 2);
                held.names[2] = pathNames[2];
                break;
            }
    }
}

int VstInstPresetInterface::bankOfCurrentFiles() const {
    const StoredPlace place = heldStoredPlace();
    return place.levels > 0 ? place.bank : -1;
}

void VstInstPresetInterface::bankListChanged() { locateAll(); }
void VstInstPresetInterface::subBankListChanged() { locateAll(); }
void VstInstPresetInterface::presetListChanged() { locateAll(); }

// ---- tree changes ----------------------------------------------------------------------------

// The tree changes under the library's lock; a selection that must follow (a load, a save) comes
// after it is let go, since loads and saves take the instance's program-load lock before the
// library's.

bool VstInstPresetInterface::isCurrentPlace(int bank, int subBank, int preset) const {
    return bank == currentBank && (subBank < 0 || subBank == currentSubBank) && (preset < 0 || preset == currentPreset);
}

int VstInstPresetInterface::heldElement(int depth, int& bank, int& subBank, int& preset) {
    confirmHeldPlace();
    if (held.inAll || held.levels < depth) return held.doubt == PlaceDoubt::alike ? kPresetCannotTell : kPresetNotFound;
    const StoredPlace place = heldStoredPlace();
    if (place.levels < depth) return kPresetNotFound;
    bank = place.bank;
    subBank = depth > 1 ? place.subBank : -1;
    preset = depth > 2 ? place.preset : -1;
    return kPresetOk;
}

// The current element is the held one, wherever it is now, or none when it is gone or not told from a
// look-alike: never the element another change brought to its place. Another element is the one the caller
// saw at those positions (a stored one: "All" has no folder), by its identity taken before the change began.
// Either is named by its identity alone, which the library finds again where it stands (ElementChange).
int VstInstPresetInterface::targetOf(int bank, int subBank, int preset, bool current, const ElementIdentity& seen,
                                     ElementIdentity& target) {
    const int depth = subBank < 0 ? 1 : preset < 0 ? 2 : kWholePlace;
    if (current) {
        confirmHeldPlace();
        if (held.inAll || held.levels < depth)
            return held.doubt == PlaceDoubt::alike ? kPresetCannotTell : kPresetNotFound;
        target = held.identity;
    } else {
        const PresetDatabase* database = PresetDatabase::instance();
        if (database == nullptr || bank >= database->storedBankCount()) return kPresetNotFound;
        target = seen;
    }
    if (target.depth < depth) return kPresetNotFound;
    for (int level = depth; level < kWholePlace; ++level) target.levels[static_cast<std::size_t>(level)] = {};
    target.depth = depth;
    return kPresetOk;
}

bool VstInstPresetInterface::holdsElement(const ElementIdentity& element) const {
    if (held.inAll || held.levels < element.depth) return false;
    for (int level = 0; level < element.depth; ++level)
        if (held.identity.levels[static_cast<std::size_t>(level)] != element.levels[static_cast<std::size_t>(level)])
            return false;
    return true;
}

int VstInstPresetInterface::deleteElement(int bank, int subBank, int preset, bool& wasCurrent) {
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return kPresetNotFound;
    const bool current = isCurrentPlace(bank, subBank, preset);
    const ElementIdentity seen = database->identityOf(bank, subBank, preset);
    const PresetDatabase::LibraryChange change(*database);
    ElementIdentity target;
    if (const int found = targetOf(bank, subBank, preset, current, seen, target); found != kPresetOk) return found;
    // Decided before the deletion: the listener call inside it moves the selection already.
    wasCurrent = holdsElement(target);
    const int result = database->deleteElement(target);
    // The held element not found on the disk: gone, or no longer told from a copy.
    if (result == kPresetNotFound && wasCurrent && held.doubt == PlaceDoubt::alike) return kPresetCannotTell;
    if (result != kPresetOk) wasCurrent = false;
    return result;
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

// A rename of the current element renames the held one; of another, the one the caller saw there.
int VstInstPresetInterface::renameElement(const char* name, int bank, int subBank, int preset) {
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr || name == nullptr) return kPresetNotFound;
    const bool current = isCurrentPlace(bank, subBank, preset);
    const ElementIdentity seen = database->identityOf(bank, subBank, preset);
    const PresetDatabase::LibraryChange change(*database);
    ElementIdentity target;
    if (const int found = targetOf(bank, subBank, preset, current, seen, target); found != kPresetOk) return found;
    const bool wasHeld = holdsElement(target);
    const int result = database->renameElement(name, target);
    if (result == kPresetNotFound && wasHeld && held.doubt == PlaceDoubt::alike) return kPresetCannotTell;
    if (result != kPresetOk) return result;
    NameField* const currentNames[] = {&currentBankName, &currentSubBankName, &currentPresetName};
    NameField* const savedNames[] = {&savedBankName, &savedSubBankName, &savedPresetName};
    copyName(*currentNames[target.depth - 1], name);
    copyName(*savedNames[target.depth - 1], name);
    return kPresetOk;
}

int VstInstPresetInterface::renameCurrentBank(const char* name, int bank) {
    {
        std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        if (const int result = renameElement(name, bank, -1, -1); result != kPresetOk) return result;
    }
    return saveProgram();
}

int VstInstPresetInterface::renameCurrentSubBank(const char* name, int bank, int subBank) {
    {
        std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        if (const int result = renameElement(name, bank, subBank, -1); result != kPresetOk) return result;
    }
    return saveProgram();
}

int VstInstPresetInterface::renameCurrentPreset(const char* name, int bank, int subBank, int preset) {
    {
        std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        if (const int result = renameElement(name, bank, subBank, preset); result != kPresetOk) return result;
    }
    return saveProgram();
}

// ---- bank files --------------------------------------------------------------------------------

int VstInstPresetInterface::exportLevel(CCPFileIO* file, int level) {
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    if (file == nullptr) return 1;
    const auto notExported = [this](int error) {
        noteFileFailure(joinPath(pathSettings, pathSettings.dataFolder(false), pathSettings.getSaveFolder()), error);
        return 1;
    };
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return notExported(ENODATA);
    // Read while no other process changes the folders, and after its last change: the held place,
    // confirmed on the disk, names the folders read.
    const PresetDatabase::LibraryChange reading(*database);
    // "All" lists the presets of the stored banks and has no folder of its own: the folder of its
    // number, when another process made one meanwhile, is another bank.
    if (currentBank < 0 || currentBank >= database->storedBankCount()) return notExported(ENODATA);
    int bank = -1, subBank = -1, preset = -1;
    if (const int held = heldElement(level + 1, bank, subBank, preset); held != kPresetOk)
        return notExported(held == kPresetCannotTell ? ENOTUNIQ : EIDRM);
    Bank exported(pathSettings);
    const int result =
        exported.exportToFile(file, level, pathSettings.getSaveFolder(), bank, level >= kExportSubBank ? subBank : -1,
                              level == kExportPreset ? preset : -1);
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
