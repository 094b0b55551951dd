// What a program record says of the preset it names, beside its path: the words a session's chunk
// keeps of the library's element.
#pragma once

#include "parameters/ProgramRecord.h"

#include <array>
#include <cstdint>
#include <string>

namespace obel {

// A record's path joins three names by '/' and is cut at 97 characters, so it cannot name an element
// exactly (a name may hold '/', or be long). A record of this version also keeps, in words that earlier
// versions leave at 0 (5124-5163 are zeroed by every program load, 5188 never written), the token of the
// preset it names (the element, wherever it stands now) and the whole names' lengths (where the path
// splits, and whether it was cut), with a check over them and the path: a version that does not know
// these words, and changes the path without clearing them (a save into another preset), leaves a record
// whose check fails, read as one of that version. A second check, over the place words, the path and the
// selection words, sees a store into another slot by a version that knows none of these words (it moves
// the selection words alone where the two slots' presets are named alike).
// What the preset held when the session took it (a load, a save, a restore that found or proved it) is kept
// in three reserved words of voice block 0 that every version's program load writes to 0 and no version
// reads or writes otherwise (lines I and II of its first voice: the words at 88 and 120 of line I, 88 of
// line II): the digest of that sound, with a check that binds it to the place words around it, so that a
// voice block pasted or reset, or a place written anew by a version that keeps no digest, carries none.
struct ProgramPlace {
    std::uint64_t presetToken = 0;             // 0: the record names no element of the library
    std::array<std::uint16_t, 3> nameBytes{};  // bank, sub-bank, preset
    bool inAll = false;                        // shown through the "All" bank
    std::uint32_t heldSound = 0;               // the preset's stored sound as taken (its digest); 0: not known
};

// How a record's place reads: whole, or with selection words another writer moved without its second check
// (a version that does not keep it stored into another slot, or restored the record in a library whose
// positions differ): the place words may then name the preset the session was on before that store.
enum class PlaceSeal { whole, selectionMoved };

// Writes the place words for the path the record holds now. The words are single stores (another thread
// may read the record meanwhile); the caller owns the record's writes.
void storeProgramPlace(ProgramRecord& record, const ProgramPlace& place);
// Clears them: the record reads as one that names its preset by its path alone.
void clearProgramPlace(ProgramRecord& record);
// The place words of `from` into `to`, which takes its path too (another program's sound kept under the
// place `from` names).
void copyProgramPlace(ProgramRecord& to, const ProgramRecord& from);
// Stores one of the record's selection words (`word`, a member of `record`) and keeps the record's place
// readable over it; a record whose place does not read stays so.
void storeSelectionWord(ProgramRecord& record, float& word, float value);
// The place a record of this version keeps for its path; false for a record of an earlier version, or
// one whose path or words were changed by a writer that does not know them.
bool readProgramPlace(const ProgramRecord& record, ProgramPlace& place);
// As above, and also a record whose selection words alone another writer moved (`seal` says which).
bool readProgramPlace(const ProgramRecord& record, ProgramPlace& place, PlaceSeal& seal);

// The three names of a path whose whole names have these lengths: each cut where the path was.
std::array<std::string, 3> splitProgramPath(const std::string& path, const std::array<std::uint16_t, 3>& nameBytes);

}  // namespace obel
