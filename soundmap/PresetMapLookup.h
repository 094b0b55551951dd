// Finding again the preset a map entry names in the library as it is now, the entry that names a
// preset, and the player's notice when an entry names none.
#pragma once

#include "soundmap/ModalUi.h"

#include <cstdint>
#include <memory>

namespace obel {

class ISoundMapSupport;
class PresetMapData;
struct PresetMapEntry;

// An entry's packed id holds only until the library's tree changes (an import or a delete renumbers
// the banks, a rename sorts a sub-bank again, another process changes the library); its names stay.
// An entry of the map `data` names at most one preset, one whose name, bank name and category, as
// the map's cache keeps them (each name cut to 23 bytes; on a map that does not say its names are
// exact, PresetMapData::namesExact, a ',' in the preset's name read as the start of the bank's name
// and a line end as a blank), are the entry's:
// - while the library has the version the map was built from, the preset of the entry's own id (on
//   a map that does not say its names are whole, PresetMapData::namesWhole, shown by its whole names
//   or by the first words of them, as an older version kept them);
// - after a change (or when the versions cannot be told), on a map whose names are whole, the only
//   preset of the library shown so by its whole names, and none when another entry of the map shows
//   the same names and category: a rename may have moved either preset into the other's place, or
//   changed the category of either, and the names tell neither entry which of them the preset is;
// - after a change, on a map whose names are whole but not exact, none for an entry whose bank name
//   holds a ',': that ',' may be one of the preset's name, and nothing tells where the name ended;
// - after a change, on a map that does not say its names are whole, none: the entry may stand for
//   any preset whose whole names or first words it shows ("Lead" for "Lead" or for a "Lead Two" since
//   deleted), and nothing it keeps proves which.
// Answers that preset's packed id, or kNoPresetId.
// UI thread: the names are read through the support, one call at a time; an entry's own id costs
// five calls, a search two per preset of the banks of the entry's bank name and two per other bank.
std::int32_t findPresetOf(ISoundMapSupport& support, const PresetMapData& data, const PresetMapEntry& entry);

// The entry of the map that names the preset of the id (as findPresetOf finds it), or null.
const PresetMapEntry* findEntryNaming(ISoundMapSupport& support, const PresetMapData& data, std::int32_t presetId);

// What the map could not tell the player's step.
enum class UntoldPreset {
    chosen,      // the entry chosen (or an end of a morph) names no preset: nothing was loaded
    passedOver,  // a step through the history passed over entries that name none and loaded the next
};
// The text of the box for it.
const char* mapNeedsRebuildMessage(UntoldPreset untold);

// Tells the player, without waiting, that the map can no longer tell which preset an entry is and
// needs a rebuild. The box stays while `notice` holds it, which the box's OK empties.
void tellMapNeedsRebuild(std::unique_ptr<ModalUi::Pending>& notice, UntoldPreset untold = UntoldPreset::chosen);

}  // namespace obel
