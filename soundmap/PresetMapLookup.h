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
// An entry names a preset whose name, bank name and category, as the map's cache keeps them (each
// name cut to 23 characters, and a ',' in the preset's name read as the start of the bank's name),
// are the entry's: the one its own id names, else the only such preset of the library. Answers that
// preset's packed id, or kNoPresetId when no preset or several are so.
// UI thread: the names are read through the support, one call at a time; an entry's own id costs
// four calls, a search two per preset of the banks of the entry's bank name (of every bank when that
// name holds a ',') and two per other bank.
std::int32_t findPresetOf(ISoundMapSupport& support, const PresetMapEntry& entry);

// The entry of the list that names the preset of the id (as findPresetOf finds it), or null.
const PresetMapEntry* findEntryNaming(ISoundMapSupport& support, const PresetMapData& data, std::int32_t presetId);

// Tells the player, without waiting, that the map can no longer tell which preset was chosen and
// needs a rebuild. The box stays while `notice` holds it, which the box's OK empties.
void tellMapNeedsRebuild(std::unique_ptr<ModalUi::Pending>& notice);

}  // namespace obel
