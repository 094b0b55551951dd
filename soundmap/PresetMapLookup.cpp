// Map entries found again in the library by their names, and the notice when one names no preset.
#include "soundmap/PresetMapLookup.h"

#include "presets/NameWords.h"
#include "presets/PackedPresetId.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/PresetMapData.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace obel {

namespace {

constexpr int kLastIndex = kPackedIndexLimit - 1;

// How a preset shows on the map: as this version keeps it, every byte of its names; as the version
// before kept it, by its whole names on a plain line (a ',' in the preset's name read as the start of
// the bank's name, a line end as a blank); or as an older version kept it, by the first words of its
// names (which was all the library listed of them). The category is that of the first word of its
// sub-bank's name in every form.
enum class NameForm { exact, plain, firstWords };

// The form in which a map keeps its entries' whole names.
NameForm wholeFormOf(const PresetMapData& data) { return data.namesExact() ? NameForm::exact : NameForm::plain; }

// The entry that a build of the form writes for these names and category, as the cache reads it back;
// false when its line reads back as no entry at all.
bool keptAs(NameForm form, const std::string& name, const std::string& bankName, int category, PresetMapEntry& kept) {
    PresetMapEntry written;
    written.presetId = packPresetId(0, 0, 0);
    written.category = static_cast<std::int16_t>(category);  // as the build keeps it
    written.setName((form == NameForm::firstWords ? firstWordOf(name) : name).c_str());
    written.setBankName((form == NameForm::firstWords ? firstWordOf(bankName) : bankName).c_str());
    const std::string line = form == NameForm::exact ? formatCacheLine(written) : formatPlainCacheLine(written);
    return parseCacheWord(line.c_str(), kept);
}

bool sameNames(const PresetMapEntry& a, const PresetMapEntry& b) {
    return std::strcmp(a.name, b.name) == 0 && std::strcmp(a.bankName, b.bankName) == 0;
}

bool shownAlike(const PresetMapEntry& a, const PresetMapEntry& b) {
    return sameNames(a, b) && a.category == b.category;
}

// Whether the ids the map keeps still name the presets they were read from.
bool mapIdsHold(ISoundMapSupport& support, const PresetMapData& data) {
    return !data.libraryVersion().empty() && data.libraryVersion() == support.getLibraryVersion();
}

// Whether the preset of the id, in the bank of that name, shows on the map as the entry does. The
// category is asked only of a preset whose names match.
bool showsAs(ISoundMapSupport& support, std::int32_t id, const std::string& bankName, const PresetMapEntry& entry,
             NameForm form) {
    const std::string name = support.getPresetName(id);
    PresetMapEntry kept;
    if (!keptAs(form, name, bankName, 0, kept) || !sameNames(kept, entry)) return false;
    return keptAs(form, name, bankName, support.getPresetCategory(id), kept) && kept.category == entry.category;
}

// Whether a preset of the bank can show with the entry's bank name in the form.
bool bankMayHold(NameForm form, const std::string& bankName, const PresetMapEntry& entry) {
    PresetMapEntry kept;
    return keptAs(form, "-", bankName, 0, kept) && std::strcmp(kept.bankName, entry.bankName) == 0;
}

// The walk yields the presets in rising id order; nextPreset of the place before an id is the preset
// of the id exactly when that preset is there.
int placeBefore(std::int32_t id) {
    const PresetPosition at = unpackPresetId(id);
    if (at.preset > 0) return id - 1;
    if (at.subBank > 0) return packPresetId(at.bank, at.subBank - 1, kLastIndex);
    if (at.bank > 0) return packPresetId(at.bank - 1, kLastIndex, kLastIndex);
    return -1;
}

// The only preset of the library that shows as the entry by its whole names in the form; kNoPresetId
// for none, and for several.
std::int32_t onlyPresetShownAs(ISoundMapSupport& support, const PresetMapEntry& entry, NameForm form) {
    std::int32_t found = kNoPresetId;
    int bank = -1;
    std::string bankName;
    bool searched = false;
    for (int id = support.nextPreset(-1); id >= 0;) {
        if (const int b = unpackPresetId(id).bank; b != bank) {
            bank = b;
            bankName = support.getBankName(id);
            searched = bankMayHold(form, bankName, entry);
        }
        if (!searched) {
            id = support.nextPreset(packPresetId(bank, kLastIndex, kLastIndex));  // the next bank's first
            continue;
        }
        if (showsAs(support, id, bankName, entry, form)) {
            if (found != kNoPresetId) return kNoPresetId;  // the entry tells none of them
            found = id;
        }
        id = support.nextPreset(id);
    }
    return found;
}

}  // namespace

std::int32_t findPresetOf(ISoundMapSupport& support, const PresetMapData& data, const PresetMapEntry& entry) {
    const std::int32_t own = entry.presetId;
    if (namesPreset(own) && mapIdsHold(support, data) && support.nextPreset(placeBefore(own)) == own) {
        const std::string bankName = support.getBankName(own);
        if (showsAs(support, own, bankName, entry, wholeFormOf(data)) ||
            (!data.namesWhole() && showsAs(support, own, bankName, entry, NameForm::firstWords)))
            return own;
    }
    // The ids may have moved. An entry of a map that does not say its names are whole may stand for
    // any preset it fits, by whole names or by first words ("Lead" for "Lead" or for "Lead Two"), and
    // nothing it keeps proves which: its place on the map is no sound. It names none.
    if (!data.namesWhole()) return kNoPresetId;
    // On a map whose names are not exact, a ',' in the entry's bank name may be one of the preset's
    // name ("Pad" in " warm,Mine" is "Pad, warm" in "Mine", or "Pad" in a bank " warm,Mine"): nothing
    // tells which preset the entry was read from. It names none.
    if (!data.namesExact() && std::strchr(entry.bankName, ',') != nullptr) return kNoPresetId;
    // Only the whole names tell, and only for an entry that no other shares them with. (Ids are unique
    // on a map, whatever copy of the entry the caller holds.)
    for (const PresetMapEntry& other : data)
        if (other.presetId != own && shownAlike(other, entry)) return kNoPresetId;
    return onlyPresetShownAs(support, entry, wholeFormOf(data));
}

const PresetMapEntry* findEntryNaming(ISoundMapSupport& support, const PresetMapData& data, std::int32_t presetId) {
    if (!namesPreset(presetId)) return nullptr;
    const std::string name = support.getPresetName(presetId), bankName = support.getBankName(presetId);
    const int category = support.getPresetCategory(presetId);
    PresetMapEntry kept, keptBefore;
    const bool shows = keptAs(wholeFormOf(data), name, bankName, category, kept);
    const bool showedBefore = !data.namesWhole() && keptAs(NameForm::firstWords, name, bankName, category, keptBefore);
    if (!shows && !showedBefore) return nullptr;
    // Only an entry shown as the preset is (or, on a map that may be of the previous version, as that
    // version showed it) can name it; the entry of the id is asked first, since while the map's ids
    // hold it is the one.
    std::vector<const PresetMapEntry*> alike;
    for (const PresetMapEntry& entry : data) {
        if (!(shows && shownAlike(entry, kept)) && !(showedBefore && shownAlike(entry, keptBefore))) continue;
        alike.insert(entry.presetId == presetId ? alike.begin() : alike.end(), &entry);
    }
    for (const PresetMapEntry* entry : alike)
        if (findPresetOf(support, data, *entry) == presetId) return entry;
    return nullptr;
}

const char* mapNeedsRebuildMessage(UntoldPreset untold) {
    switch (untold) {
        case UntoldPreset::passedOver:
            return "The preset library has changed since the map was built, and the map can no longer tell which "
                   "preset some entries of the history are: they were skipped, and the next one it can tell was "
                   "loaded. Right-click the map and choose \"Rebuild map...\" to bring it up to date.";
        case UntoldPreset::chosen: break;
    }
    return "The preset library has changed since the map was built, and the map can no longer tell which preset "
           "this is. Right-click the map and choose \"Rebuild map...\" to bring it up to date.";
}

void tellMapNeedsRebuild(std::unique_ptr<ModalUi::Pending>& notice, UntoldPreset untold) {
    notice = modalUi().showMessageBoxAsync("Map Needs Rebuilding", mapNeedsRebuildMessage(untold), "OK",
                                           [&notice] { notice.reset(); });
}

}  // namespace obel
