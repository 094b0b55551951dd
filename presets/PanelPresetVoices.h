// Panel preset voices: ready-made settings of one synthesis line, and the saved copies of the
// lines they replace.
#pragma once

#include "parameters/ProgramRecord.h"

#include <cstddef>

namespace obel {

constexpr int kPanelPresetVoiceCount = 11;                           // types 0-10
constexpr int kPanelRestoreType = 11;                                // type 11 gives back the saved line
constexpr int kPanelPresetWordCount = 33;                            // words of a line that a preset voice writes
constexpr int kPanelPresetColumnCount = kPanelPresetVoiceCount + 1;  // the basic setting last
constexpr int kPanelBasicColumn = kPanelPresetVoiceCount;

// One word of the line (byte offset within a VoiceLine) with its value in every column.
struct PanelWordRow {
    std::size_t offset;
    float values[kPanelPresetColumnCount];
};

// The rows of line 0 (line I) or any other line number (line II).
const PanelWordRow* panelPresetRows(int line);

// Writes the column of a preset voice (type 0-10), or the basic setting (type 12 and above), into
// the line. Words the table does not hold (range, coarse tuning, LFO wave, trigger and sync,
// filter type) keep their values. Types 11 and below 0 write nothing.
void writePanelPresetVoice(VoiceLine& target, int line, int type);

// The words every panel preset call sets afterwards: the line's LFO wave 1, trigger, sync and
// filter type 0, and the block's oscillator sync and derive switches 0.
void setPanelCommonWords(VoiceBlock& block, int line);

// One saved copy of each line of each patch. Starts zeroed, so a restore before any save gives a
// silent line rather than undefined values.
class SavedPanelLines {
public:
    // Patches outside 0-7 are refused (false).
    bool save(int patch, int line, const VoiceLine& source);
    bool restore(int patch, int line, VoiceLine& target) const;

private:
    VoiceLine lines[kPatchCount][kProgramLineCount] = {};
};

}  // namespace obel
