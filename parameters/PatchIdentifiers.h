// The text identifiers that name each value of the patch files, and their parameter ids.
#pragma once

#include "parameters/ProgramRecord.h"

#include <string>

namespace obel {

// The word of the record that a parameter id addresses, or null; supplied by the parameter model
// so that the identifiers and the set-parameter dispatcher share one mapping.
using ParameterWordLookup = float* (*)(ProgramRecord& record, int parameterId);

// Groups as the writers walk them; the index order is the order of lines in the files.
enum class IdentifierGroup {
    global,      // the global ids by index (ParameterKind::Global)
    instrument,  // the instrument ids by index (ParameterKind::Instrument)
    perVoice,    // one patch's ids by index (ParameterKind::PerPatch)
    extended,    // one patch's extended ids by index (ParameterKind::PerPatchExtended)
};

int identifierGroupSize(IdentifierGroup group);

// The identifier at an index of a group: null when the index has none; for the modulation indices
// (from PatchIndex::MODULATION01_AMOUNT and ExtendedIndex::MODULATION01_OUTPUT) the identifiers are
// composed ("MODULATION07_INPUT").
std::string identifierAt(IdentifierGroup group, int index);

// True for a per-voice id whose value the patch files store as four codec integers.
bool isPackedVoiceParameter(int parameterId);

// Reading and writing identifier/value pairs on one program record.
class PatchIdentifiers {
public:
    PatchIdentifiers(ProgramRecord& record, int& listenFrequency, ParameterWordLookup wordOf);

    // n - 1 for NUM_PATCH_VOIE1-8, else -1. The id is written for every known identifier
    // (per-voice ones in the given voice) and left alone for anything else.
    int parseIdentifier(const char* identifier, int& parameterId, int voice) const;

    // voice < 0: global and instrument identifiers; voice 0-7: per-voice, extended and modulation
    // identifiers of that patch block. Unknown text stores nothing.
    void setValueByIdentifier(const char* identifier, float value, int voice);

    // voice < 0 walks the global (firstGroup) or instrument group, voice 0-7 the per-voice
    // (firstGroup) or extended group. Writes identifier and value for an index that has an
    // identifier (an empty identifier for the three selection positions); answers true only for
    // NUM_PATCH_VOIE1-8.
    bool getIdentifierAndValue(std::string& identifier, float& value, int index, int voice, bool firstGroup) const;

private:
    float* word(int parameterId) const;

    ProgramRecord& record;
    int& listenFrequency;  // PARAM_FREQ_ECOUT lives beside the record
    ParameterWordLookup wordOf;
};

}  // namespace obel
