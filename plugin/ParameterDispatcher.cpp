// The dispatcher's frame: value store, dispatch by id kind, patch lists, single-voice mode, program
// selection ids, re-application, voice clipboard and program path.
#include "plugin/ParameterDispatcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/SynthEngine.h"
#include "parameters/ParameterCurves.h"
#include "parameters/ParameterReadings.h"
#include "parameters/ParameterTable.h"
#include "parameters/RecordWords.h"

namespace obel {

namespace {

constexpr int kZoneWordCount = kZoneCount * kZoneIdStride;
constexpr int kZoneArpWord = 4;  // the fifth word of a zone is a switch, the others whole numbers
constexpr int kFirstMatrixChoiceIndex = static_cast<int>(ExtendedIndex::MODULATION01_OUTPUT);

// Ids whose values are whole numbers (kept as given, read by truncation); every other id that
// addresses a word holds a position 0..1.
bool holdsWholeNumber(ParameterId id) {
    if (id >= kPatchNumberFirstId && id < kVoicePortamentoFirstId) return true;  // patch numbers, zones
    if (id >= kZoneFirstId && id < kZoneFirstId + kZoneWordCount)
        return (id - kZoneFirstId) % kZoneIdStride != kZoneArpWord;
    if (id == kSingleVoiceModeId || id == kCopyCountId) return true;
    if (id >= kExtendedBase && id <= kExtendedLast)
        return (id - kExtendedBase) % kExtendedIndexCount >= kFirstMatrixChoiceIndex;
    return false;
}

// A value as the record keeps it: positions inside 0..1, anything non-finite (only a chunk or a
// patch file can bring one) as 0.
float saneValue(ParameterId id, float value) {
    if (!std::isfinite(value)) return 0.0f;
    return holdsWholeNumber(id) ? value : std::clamp(value, 0.0f, 1.0f);
}

// Whether two values print alike with six decimals ("%.6f"), as hosts keep parameters in their
// session files. A float times 10^6 is exact in a double (24 + 14 significant bits), so rounding it
// to nearest, ties to even, gives the printed digits.
bool sameSixDecimalText(float a, float b) {
    constexpr double kSixDecimals = 1e6;
    return std::nearbyint(static_cast<double>(a) * kSixDecimals) ==
           std::nearbyint(static_cast<double>(b) * kSixDecimals);
}

}  // namespace

VoiceRoutingState::VoiceRoutingState() {
    std::fill(std::begin(matrixDestination), std::end(matrixDestination), kNoRoute);
    std::fill(std::begin(matrixSource), std::end(matrixSource), kNoRoute);
}

ParameterDispatcher::ParameterDispatcher(SynthEngine& engine, DispatcherHost& host, ProgramRecord* programs,
                                         int programCount)
    : engine_(engine), host_(host), programs_(programs), programCount_(std::max(programCount, 1)) {
    clearPatchLists();
}

void ParameterDispatcher::resetRoutingState() {
    for (VoiceRoutingState& state : routing_) state = VoiceRoutingState();
    clearPatchLists();
}

// ---- store and dispatch ----

bool ParameterDispatcher::storeParameter(ParameterId id, float& value, ProgramRecord* record) {
    if (!std::isfinite(value)) return false;
    const bool current = record == nullptr || record == &currentRecord();
    float* target = parameterWord(record ? *record : currentRecord(), id);
    // Held outside the record (the listen frequency) or no value at all (the editor's Sound MAP switch,
    // which only toggles the window): the editor still hears of it.
    if (target == nullptr) {
        if (!acceptsParameter(id)) return false;
        if (current && changesTheSound(id)) markSoundModified();
        return true;
    }
    value = saneValue(id, value);
    const float old = loadWord(*target);
    storeWord(*target, value);
    // Only a value set from outside (editor, host, MIDI, the Sound MAP's drag) changes the sound or
    // the tuning: a chunk restore or a program load re-applies the record's words without storing
    // them here. The same value again (a tempo change re-applies the synced settings) changes nothing.
    if (current && changesTheSound(id) && std::memcmp(&old, &value, sizeof value) != 0) markSoundModified();
    if (current && (id == kMasterTuneId || (id >= kVoiceTuneFirstId && id < kVoiceTuneFirstId + kDispatcherVoiceCount)))
        tuningChanged_.store(1, std::memory_order_relaxed);
    return true;
}

float ParameterDispatcher::heldUnderHostText(ParameterId id, float value) const {
    const float* held = parameterWord(currentRecord(), id);
    if (held == nullptr || !std::isfinite(value)) return value;
    const float kept = loadWord(*held);
    // Alike in the host's text but on another step or the other side of a switch, the host's value
    // is a real change: it reaches the sound and marks it.
    return std::isfinite(kept) && sameSixDecimalText(kept, value) && onSameStep(id, kept, value) ? kept : value;
}

void ParameterDispatcher::markSoundModified() { storeWord(currentRecord().soundModified, 1.0f); }

bool ParameterDispatcher::acceptsParameter(ParameterId id) {
    return isAddressableId(id) || id == kListenFrequencyId || id == kSoundMapSwitchId;
}

void ParameterDispatcher::restoreParameterOver(ParameterId id, float seen, float value) {
    if (float* target = parameterWord(currentRecord(), id)) replaceWord(*target, seen, value);
}

float ParameterDispatcher::readParameter(ParameterId id, const ProgramRecord* record) const {
    const float* source = parameterWord(record ? *record : currentRecord(), id);
    return source ? loadWord(*source) : 0.0f;
}

void ParameterDispatcher::dispatchParameter(ParameterId id, float value, ProgramRecord* record) {
    if (!storeParameter(id, value, record)) return;
    if (record != nullptr && record != &currentRecord()) return;  // another record only changes that record
    applyParameter(id, value);
}

void ParameterDispatcher::applyParameter(ParameterId id, float value) {
    host_.notifyEditor(id, value);
    const ParameterAddress address = splitParameterId(id);
    switch (address.kind) {
        case ParameterKind::PerPatch:
            if (address.index >= 0 && address.index < kPerPatchIndexCount)
                applyVoiceIndex(address.patch, address.index);
            break;
        case ParameterKind::PerPatchExtended:
            if (address.index < kExtendedIndexCount) applyExtendedIndex(address.patch, address.index);
            break;
        case ParameterKind::Global:
            if (address.index < kGlobalIndexCount) applyGlobalIndex(id);
            break;
        case ParameterKind::Instrument:
            if (address.index < kInstrumentIndexCount) applyInstrumentIndex(id);
            break;
    }
}

void ParameterDispatcher::setParameterAutomated(ParameterId id, float value) {
    setParameter(id, value);
    if (isHostParameter(id)) host_.reportAutomation(id, readParameter(id));
}

void ParameterDispatcher::reapplyAutomated(ParameterId id) {
    reapply(id);
    if (isHostParameter(id)) host_.reportAutomation(id, readParameter(id));
}

void ParameterDispatcher::rewriteWord(ParameterId id, float expected, float value) {
    if (float* target = parameterWord(currentRecord(), id)) replaceWord(*target, expected, value);
}

// Reading a word and setting it again, without storing it again: another thread may store a newer
// value meanwhile, which must survive (its own change is queued behind this one). A word the record
// keeps out of range is made sane only if nobody stored over it.
void ParameterDispatcher::reapply(ParameterId id) {
    float* target = parameterWord(currentRecord(), id);
    if (target == nullptr) {
        if (id == kListenFrequencyId) applyParameter(id, 0.0f);
        return;
    }
    const float value = loadWord(*target);
    const float sane = saneValue(id, value);
    if (std::memcmp(&sane, &value, sizeof value) != 0) replaceWord(*target, value, sane);
    applyParameter(id, loadWord(*target));
}

void ParameterDispatcher::reapplyRange(ParameterId first, ParameterId last) {
    for (ParameterId id = first; id <= last; ++id) reapply(id);
}

void ParameterDispatcher::setProgram(int program, ChangeOrigin origin) {
    if (program < 0 || program >= programCount_) return;
    currentProgram_ = program;
    if (origin == ChangeOrigin::Player)
        for (ParameterId id = 0; id < kHostParameterCount; ++id) reapplyAutomated(id);
    else
        reapplyRange(0, kHostParameterCount - 1);
    reapplyRange(kExtendedBase, kExtendedLast);
    reapplyRange(kInstrumentBase, kInstrumentLast);
}

namespace {

// The ids of a whole record: host parameters, extended per-voice and instrument ids.
struct IdRange {
    ParameterId first;
    ParameterId last;
};
constexpr IdRange kWholeRecordRanges[] = {
    {0, kHostParameterCount - 1}, {kExtendedBase, kExtendedLast}, {kInstrumentBase, kInstrumentLast}};

}  // namespace

void ParameterDispatcher::reapplyWholeRecord() {
    for (const IdRange& range : kWholeRecordRanges) reapplyRange(range.first, range.last);
}

void ParameterDispatcher::storeWholeRecord(ProgramRecord& record) {
    for (const IdRange& range : kWholeRecordRanges)
        for (ParameterId id = range.first; id <= range.last; ++id) {
            float value = readParameter(id, &record);
            storeParameter(id, value, &record);
        }
}

void ParameterDispatcher::reapplyAllParameters() {
    reapplyRange(kPerPatchBase, kPerPatchLast);
    reapplyRange(kExtendedBase, kExtendedLast);
}

// ---- engine calls ----

void ParameterDispatcher::send(EngineCommandCode code) {
    engine_.message(command_, code);
    if (observer_) observer_->onCommand(command_, code);
}

// ---- record words ----

float ParameterDispatcher::word(ParameterId id) const { return readParameter(id); }

float ParameterDispatcher::voiceWord(int patch, PatchIndex index, int line) const {
    return word(perPatchId(patch, index) + line * kLine2PatchIndexOffset);
}

float ParameterDispatcher::extendedWord(int patch, ExtendedIndex index, int line) const {
    return word(extendedId(patch, index) + line * kLine2ExtendedIndexOffset);
}

// ---- patch lists ----

int ParameterDispatcher::patchVoiceCount(int patch) const {
    return patch >= 0 && patch < kPatchCount ? patchVoiceCount_[patch] : 0;
}

int ParameterDispatcher::patchVoice(int patch, int entry) const {
    if (patch < 0 || patch >= kPatchCount || entry < 0 || entry >= kDispatcherVoiceCount) return -1;
    return patchVoiceList_[patch][entry];
}

const VoiceRoutingState& ParameterDispatcher::routingState(int voice) const {
    return routing_[std::clamp(voice, 0, kDispatcherVoiceCount - 1)];
}

int ParameterDispatcher::copyVoiceList(int patch, int (&voices)[kDispatcherVoiceCount]) const {
    if (patch < 0 || patch >= kPatchCount) return 0;
    int count = 0;
    const int listed = std::min(patchVoiceCount_[patch], kDispatcherVoiceCount);
    for (int entry = 0; entry < listed; ++entry) {
        const int voice = patchVoiceList_[patch][entry];
        if (voice >= 0 && voice < kDispatcherVoiceCount) voices[count++] = voice;
    }
    return count;
}

void ParameterDispatcher::clearPatchLists() {
    for (int patch = 0; patch < kPatchCount; ++patch) {
        patchVoiceCount_[patch] = 0;
        std::fill(std::begin(patchVoiceList_[patch]), std::end(patchVoiceList_[patch]), -1);
    }
}

namespace {

// Single-voice setting: 0 off, n = 1-8 plays patch n - 1 on every voice.
int singleVoicePatch(float word) { return std::clamp(truncateToInt(word), 0, kPatchCount) - 1; }

}  // namespace

void ParameterDispatcher::rebuildPatchLists() {
    clearPatchLists();
    const int single = singleVoicePatch(word(kSingleVoiceModeId));
    for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
        // Patch numbers of 8 and above count as 7; negative ones as 0.
        const int patch =
            single >= 0 ? single : std::clamp(truncateToInt(word(kPatchNumberFirstId + voice)), 0, kPatchCount - 1);
        patchVoiceList_[patch][patchVoiceCount_[patch]++] = voice;
    }
    reapplyAllParameters();
}

void ParameterDispatcher::applySingleVoiceMode() {
    const int single = singleVoicePatch(word(kSingleVoiceModeId));
    if (single < 0) {
        sendCopyCount();
        reapplyRange(kPatchNumberFirstId, kPatchNumberFirstId + 7);
        reapplyRange(kVoicePanFirstId, kVoicePanFirstId + 7);
        reapplyRange(kVoiceLevelFirstId, kVoiceLevelFirstId + 7);
        reapplyRange(kVoiceDetuneFirstId, kVoiceDetuneFirstId + 7);
        reapplyRange(kVoiceTransposeFirstId, kVoiceTransposeFirstId + 7);
        reapplyRange(kVoiceZoneFirstId, kVoiceZoneFirstId + 7);
        reapplyRange(kZoneFirstId, kZoneFirstId + kZoneIdStride - 1);
        reapplyRange(kVoicePortamentoFirstId, kVoicePortamentoFirstId + 7);
        reapplyRange(kVoiceEffectsFirstId, kVoiceEffectsFirstId + 7);
        reapplyRange(kVoiceRingFirstId, kVoiceRingFirstId + 7);
        reapplyAllParameters();
        return;
    }
    command_.count = 1;
    send(ENG_VOICE_COPIES);
    clearPatchLists();
    for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) patchVoiceList_[single][voice] = voice;
    patchVoiceCount_[single] = kDispatcherVoiceCount;
    reapplyAllParameters();
    for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
        command_.voice = voice;
        command_.pan = 0.5f;
        send(ENG_VOICE_PAN);
    }
    for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
        command_.voice = voice;
        command_.value = curveVoiceLevel(1.0f);
        send(ENG_VOICE_LEVEL);
    }
    for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
        command_.voice = voice;
        command_.factor = curveDetune(0.5f);
        command_.semitones = 0;
        send(ENG_LINE1_TRANSPOSE);
        send(ENG_LINE2_TRANSPOSE);
    }
    for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
        command_.voice = voice;
        command_.zone = 0;
        send(ENG_VOICE_ZONE);
    }
    // One zone over the whole keyboard on every channel, played with zone 1's assignment mode.
    command_.zone = 0;
    command_.zoneChannel = kOmniChannel;
    command_.lowKey = 0;
    command_.highKey = kHighestKey;
    command_.flag = 1;
    command_.assignMode = zoneAssignMode(word(kZoneFirstId + 3));
    send(ENG_ZONE);
    const EngineCommandCode flags[] = {ENG_VOICE_PORTAMENTO, ENG_VOICE_EFFECTS, ENG_VOICE_RING};
    for (EngineCommandCode code : flags) {
        for (int voice = 0; voice < kDispatcherVoiceCount; ++voice) {
            command_.voice = voice;
            command_.flag = 1;
            send(code);
        }
    }
    reapplyAllParameters();
}

// ---- program selection ----

namespace {

// Index from a position word w and a count n: (n w + 0.5) truncated, kept inside 0..n-1 (0 when n is 0).
int selectionIndex(float position, int count) {
    int index = truncateToInt(static_cast<float>(count) * position + 0.5f);
    if (index >= count) index = count - 1;
    if (index < 0) index = 0;
    return index;
}

}  // namespace

void ParameterDispatcher::applyProgramSelection(ParameterId id) {
    PresetSelection selection = host_.presetSelection();
    if (id == kBankPositionId) {
        selection.bank = selectionIndex(word(kBankPositionId), selection.bankCount);
        selection.subBankCount = host_.subBankCount(selection.bank);
    }
    if (id <= kSubBankPositionId) {
        selection.subBank = selectionIndex(word(kSubBankPositionId), selection.subBankCount);
        selection.presetCount = host_.presetCount(selection.bank, selection.subBank);
    }
    selection.preset = selectionIndex(word(kPresetPositionId), selection.presetCount);
    host_.setPresetSelection(selection);
    if (programChangePending_.exchange(0, std::memory_order_relaxed) != 0) host_.requestProgramLoad();
}

// ---- voice clipboard and program path ----

void ParameterDispatcher::copyVoiceToClipboard(int patch) {
    if (patch < 0 || patch >= kPatchCount) return;
    copyWords(voiceClipboard_, currentRecord().patches[patch]);
    voiceClipboardValid_ = 1;
}

void ParameterDispatcher::pasteVoiceFromClipboard(int patch) {
    if (patch < 0 || patch >= kPatchCount || voiceClipboardValid_ == 0) return;
    copyWords(currentRecord().patches[patch], voiceClipboard_);
    markSoundModified();
    reapplyAllParameters();
}

void ParameterDispatcher::composeProgramPath() {
    const ProgramPathNames names = host_.programPathNames();
    char path[kProgramPathSize] = {};
    // snprintf cuts a longer text to 97 characters and its terminating NUL.
    std::snprintf(path, sizeof path, "%s/%s/%s", names.bank ? names.bank : "", names.subBank ? names.subBank : "",
                  names.preset ? names.preset : "");
    storeBytesAsWords(currentRecord(), offsetof(ProgramRecord, programPath), path, sizeof path);
}

}  // namespace obel
