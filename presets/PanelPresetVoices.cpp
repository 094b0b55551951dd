// The tables of the panel preset voices and the saved copies of the lines.
#include "presets/PanelPresetVoices.h"

#include <cstring>

namespace obel {

namespace {

// Line I: one row per word, columns preset voice 0-10 and basic.
// clang-format off
const PanelWordRow kLine1Rows[kPanelPresetWordCount] = {
    {4, {0.0f, 0.0f, 0.0f, 0.0f, 0.5503125f, 0.7984375f, 0.636875f, 0.0f, 0.555f, 0.635f, 0.2521875f, 0.0f}},  // OSC1_WIDTH
    {8, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.161f, 0.0f}},  // OSC1_SINUS
    {12, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // OSC1_NOISE
    {20, {0.4946874f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5465625f, 0.63825f, 0.2421875f, 0.282875f, 0.453125f, 0.3885f, 0.0f}},  // CUTOFF_HIGHT1
    {24, {0.50125f, 0.0f, 0.0f, 0.59375f, 0.0f, 0.0f, 0.203125f, 0.90625f, 0.4475f, 0.859375f, 0.806125f, 0.0f}},  // RES_HIGHT1
    {28, {0.739375f, 1.0f, 0.3962499f, 0.660187f, 0.1435f, 0.7010626f, 0.853187f, 0.5409999f, 0.5288125f, 0.3844375f, 0.259375f, 1.0f}},  // CUTOFF_LOW1
    {32, {0.3828125f, 0.0f, 0.4143749f, 0.7578125f, 0.0f, 0.0f, 0.2421875f, 0.9071875f, 0.5071875f, 0.8636875f, 0.80425f, 0.0f}},  // RES_LOW1
    {36, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // LEVEL_VCF1
    {40, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // VOLUME_VCA1
    {44, {0.1796875f, 0.0f, 0.2421875f, 0.0f, 0.140625f, 0.2356875f, 0.133125f, 0.0f, 0.2949375f, 0.1484375f, 0.3671875f, 0.0f}},  // INITIAL_BRILLANCE1
    {48, {0.25f, 0.1796875f, 0.265625f, 0.14375f, 0.265f, 0.2971512f, 0.265f, 0.0f, 0.289f, 0.07924999f, 0.250625f, 0.0f}},  // INITIAL_LEVEL1
    {52, {0.0f, 0.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1684375f, 0.5309375f, 0.4140625f, 0.0f}},  // AFTER_BRILLANCE1
    {56, {0.09375f, 0.2659375f, 0.2525625f, 0.2635625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2578125f, 0.3359375f, 0.2159375f, 0.0f}},  // AFTER_LEVEL1
    {60, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.6205f, 0.5f}},  // LFO1_SPEED
    {64, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.4765625f, 0.0f}},  // LFO1_DEPTH_PWM
    {80, {0.37725f, 0.0f, 0.439375f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7753125f, 0.0f}},  // ATTACK_TEMPS_VCF1
    {84, {0.4871875f, 0.0f, 0.3771875f, 0.0f, 0.48f, 0.465f, 0.0f, 0.0f, 0.4184375f, 0.061875f, 0.776375f, 0.0f}},  // DECAY_TEMPS_VCF1
    {88, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // reserved
    {92, {0.50375f, 0.0f, 0.347f, 0.0f, 0.375f, 0.035f, 0.0f, 0.0f, 0.375f, 0.296875f, 0.3984375f, 0.0f}},  // RELEASE_TEMPS_VCF1
    {96, {0.875f, 0.0f, 0.34375f, 0.0f, 0.3396875f, 0.453125f, 0.0f, 0.0f, 0.43755f, 0.7265625f, 0.6875f, 0.0f}},  // INIT_LEVEL_VCF1
    {100, {0.48875f, 0.0f, 0.581875f, 0.0f, 0.6f, 0.46925f, 0.0f, 0.0f, 0.560625f, 0.5364376f, 0.6326875f, 0.0f}},  // ATTACK_LEVEL_VCF1
    {104, {0.4315625f, 0.69f, 0.2759375f, 0.6346875f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // ATTACK_TEMPS_VCA1
    {108, {0.7734375f, 0.0f, 0.0f, 1.0f, 0.4765625f, 0.5359375f, 0.57f, 0.0f, 0.5253125f, 0.14f, 0.14f, 0.0f}},  // DECAY_TEMPS_VCA1
    {112, {0.5703125f, 1.0f, 1.0f, 0.8515625f, 0.2733125f, 0.0390625f, 0.0546875f, 1.0f, 0.0703125f, 1.0f, 1.0f, 1.0f}},  // SUSTAIN_LEVEL_VCA1
    {116, {0.1015325f, 0.4131255f, 0.3478125f, 0.265f, 0.37f, 0.09f, 0.15625f, 0.0f, 0.175f, 0.0f, 0.11f, 0.0f}},  // RELEASE_TEMPS_VCA1
    {120, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // reserved
    {124, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // reserved
    {128, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}},  // OSC1_SAW_TRI
    {132, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f}},  // OSC1_SQR
    {136, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // OSC1_KEYB
    {140, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}},  // OSC1_ON_SIN
    {144, {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}},  // ON_HIGHT1
    {148, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // ON_LOW1
};
// clang-format on
// Line II: one row per word, columns preset voice 0-10 and basic.
// clang-format off
const PanelWordRow kLine2Rows[kPanelPresetWordCount] = {
    {4, {0.0f, 0.0f, 0.0f, 0.0f, 0.609375f, 0.90825f, 0.715f, 0.0f, 0.0f, 0.55f, 0.555f, 0.0f}},  // OSC2_WIDTH
    {8, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6628125f, 0.0f}},  // OSC2_SINUS
    {12, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // OSC2_NOISE
    {20, {0.5865624f, 0.313125f, 0.0f, 0.03906255f, 0.103562f, 0.3575625f, 0.7041875f, 0.0f, 0.21875f, 0.405f, 0.365f, 0.0f}},  // CUTOFF_HIGHT2
    {24, {0.673125f, 0.0f, 0.0f, 0.0625f, 0.5546875f, 0.1f, 0.0f, 0.0f, 0.4453125f, 0.478125f, 0.50125f, 0.0f}},  // RES_HIGHT2
    {28, {0.9284375f, 0.6815625f, 0.6151249f, 0.3634375f, 0.371875f, 0.4274385f, 0.8735f, 0.5158125f, 0.3931875f, 0.6988126f, 0.559437f, 1.0f}},  // CUTOFF_LOW2
    {32, {0.8984375f, 0.0f, 0.3128124f, 0.48375f, 0.758125f, 0.147501f, 0.0f, 1.0f, 0.5234375f, 0.6265625f, 0.6496875f, 0.0f}},  // RES_LOW2
    {36, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.6875f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // LEVEL_VCF2
    {40, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // VOLUME_VCA2
    {44, {0.0234375f, 0.2371875f, 0.127625f, 0.0f, 0.32925f, 0.28125f, 0.0f, 0.0f, 0.2815625f, 0.18f, 0.351875f, 0.0f}},  // INITIAL_BRILLANCE2
    {48, {0.078125f, 0.078125f, 0.0f, 0.1609375f, 0.1484375f, 0.289375f, 0.0f, 0.0f, 0.280625f, 0.0f, 0.2015625f, 0.0f}},  // INITIAL_LEVEL2
    {52, {0.0f, 0.28125f, 0.305f, 0.3736875f, 0.0f, 0.0f, 0.0f, 0.0f, 0.351875f, 0.0f, 0.3046875f, 0.0f}},  // AFTER_BRILLANCE2
    {56, {0.27125f, 0.27125f, 0.283525f, 0.171875f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3296875f, 0.256375f, 0.18125f, 0.0f}},  // AFTER_LEVEL2
    {60, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},  // LFO2_SPEED
    {64, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // LFO2_DEPTH_PWM
    {80, {0.0f, 0.0f, 0.5565625f, 0.3125f, 0.0f, 0.0f, 0.0f, 0.0390625f, 0.0f, 0.3153125f, 0.0f, 0.0f}},  // ATTACK_TEMPS_VCF2
    {84, {0.0f, 0.28125f, 0.3771875f, 0.225f, 0.19475f, 0.31625f, 0.0f, 0.1925f, 0.6641875f, 0.39125f, 0.4759375f, 0.0f}},  // DECAY_TEMPS_VCF2
    {88, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // reserved
    {92, {0.035f, 0.3240625f, 0.3475f, 0.035f, 0.035f, 0.3475f, 0.0f, 0.09375f, 0.375f, 0.0f, 0.3203125f, 0.0f}},  // RELEASE_TEMPS_VCF2
    {96, {0.0f, 0.453125f, 0.40625f, 0.5234375f, 0.375f, 0.6875f, 0.0f, 0.3359375f, 0.3671875f, 0.484375f, 0.7421875f, 0.0f}},  // INIT_LEVEL_VCF2
    {100, {0.0f, 0.48775f, 0.519375f, 0.8440625f, 0.61325f, 0.5531875f, 0.0f, 0.3728125f, 0.62755f, 0.466875f, 0.593125f, 0.0f}},  // ATTACK_LEVEL_VCF2
    {104, {0.08f, 0.33f, 0.3384375f, 0.3065625f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1171875f, 0.0f, 0.0f}},  // ATTACK_TEMPS_VCA2
    {108, {0.0f, 0.546875f, 0.0f, 0.3046875f, 0.722625f, 0.325375f, 0.504375f, 0.38125f, 0.5725f, 0.26f, 0.4240625f, 0.0f}},  // DECAY_TEMPS_VCA2
    {112, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0234375f, 0.0f, 0.3475f, 0.0409375f, 0.356875f, 0.794375f, 1.0f}},  // SUSTAIN_LEVEL_VCA2
    {116, {0.205f, 0.3065625f, 0.34f, 0.09f, 0.0f, 0.3321875f, 0.0f, 0.0f, 0.175f, 0.0f, 0.0f, 0.0f}},  // RELEASE_TEMPS_VCA2
    {120, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // reserved
    {124, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // reserved
    {128, {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // OSC2_SAW_TRI
    {132, {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // OSC2_SQR
    {136, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},  // OSC2_KEYB
    {140, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}},  // OSC2_ON_SIN
    {144, {1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f}},  // ON_HIGHT2
    {148, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},  // ON_LOW2
};
// clang-format on

int lineIndex(int line) { return line == 0 ? 0 : 1; }

// Stores the float's four bytes at a byte offset into the line, as the table rows give it. Copying
// bytes works the same for any offset the table holds; only offsets from kLine1Rows and kLine2Rows
// are passed here.
void writeWord(VoiceLine& target, std::size_t offset, float value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&target) + offset, &value, sizeof value);
}

// Accepts 0 to kPatchCount - 1 and refuses everything else, so it guards the first index of
// SavedPanelLines::lines.
bool isPatch(int patch) { return patch >= 0 && patch < kPatchCount; }

}  // namespace

const PanelWordRow* panelPresetRows(int line) { return lineIndex(line) == 0 ? kLine1Rows : kLine2Rows; }

// Copies one column of the chosen table into the line, one float per row, at the row's byte
// offset. The caller picks the line with `line` and the column with `type`; nothing else in the
// line is read.
void writePanelPresetVoice(VoiceLine& target, int line, int type) {
    // Returning here leaves the line exactly as it was, so type 11 can give back the saved copy
    // through SavedPanelLines::restore.
    if (type < 0 || type == kPanelRestoreType) return;
    const int column = type < kPanelPresetVoiceCount ? type : kPanelBasicColumn;
    const PanelWordRow* rows = panelPresetRows(line);
    // All 33 rows are written, the reserved ones at 88, 120 and 124 included. Offsets 0, 16 and 68
    // to 76 appear in neither table, so the words there keep whatever the line already held.
    for (int row = 0; row < kPanelPresetWordCount; ++row) writeWord(target, rows[row].offset, rows[row].values[column]);
}

// Sets four words of the chosen line and two words of the block itself. The table writes none of
// these six words, so they end up the same whatever preset voice came before.
void setPanelCommonWords(VoiceBlock& block, int line) {
    // The same lineIndex mapping as panelPresetRows, so this touches the line that
    // writePanelPresetVoice wrote for the same line number.
    VoiceLine& target = block.lines[lineIndex(line)];
    target.LFO_WAVE = 1.0f;
    target.LFO_TRIGG = 0.0f;
    target.LFO_SYNC = 0.0f;
    target.FILTRE_TYPE = 0.0f;
    block.OSC1_SYNCHRO = 0.0f;
    block.OSC2_DERIVE = 0.0f;
}

// Keeps a full copy of the line in the slot for this patch and line, replacing any earlier copy in
// that slot. Every line number other than 0 shares the line-II slot.
bool SavedPanelLines::save(int patch, int line, const VoiceLine& source) {
    if (!isPatch(patch)) return false;
    // An out-of-range patch returned false above, so this store happens only for patches 0 to
    // kPatchCount - 1 and no other slot changes.
    lines[patch][lineIndex(line)] = source;
    return true;
}

// Copies the whole saved line back, including the words the preset table never writes. If the
// patch is refused, the target is left untouched.
bool SavedPanelLines::restore(int patch, int line, VoiceLine& target) const {
    if (!isPatch(patch)) return false;
    // A slot that was never saved still holds the zeroed initial value, and that is what gets
    // copied.
    target = lines[patch][lineIndex(line)];
    return true;
}

}  // namespace obel
