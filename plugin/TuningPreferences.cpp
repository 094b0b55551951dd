// Tuning preferences: the record's tune and option words against the preferences keys.
#include "plugin/TuningPreferences.h"

#include "platform/gui/PreferencesManager.h"

namespace obel {

namespace {
constexpr float kNeutralTune = 0.5f;
constexpr float kOptionOff = 0.0f;

// Keys count voices from 1: voice 0 reads and writes "detune1", voice 1 "detune2".
juce::String voiceTuneKey(int voice) { return "detune" + juce::String(voice + 1); }
}  // namespace

void loadTuningPreferences(ProgramRecord& record) {
    // Defaults are set before the store is reached, and each getDoubleValue falls back to the same
    // default when its key is absent, so an empty preferences file gives tunes of 0.5 and options
    // of 0.
    record.masterTune = kNeutralTune;
    for (float& tune : record.voiceTune) tune = kNeutralTune;
    record.popupOver = kOptionOff;
    record.popupClick = kOptionOff;

    jucePreferencesManagerImplementation* preferences = getPreferences();
    if (preferences == nullptr) return;
    record.masterTune = static_cast<float>(preferences->getDoubleValue("mastertune", kNeutralTune));
    for (int voice = 0; voice < kProgramVoiceCount; ++voice)
        record.voiceTune[voice] = static_cast<float>(preferences->getDoubleValue(voiceTuneKey(voice), kNeutralTune));
    record.popupOver = static_cast<float>(preferences->getDoubleValue("popupover", kOptionOff));
    record.popupClick = static_cast<float>(preferences->getDoubleValue("popupclic", kOptionOff));
}

void saveTuningPreferences(const ProgramRecord& record) {
    jucePreferencesManagerImplementation* preferences = getPreferences();
    if (preferences == nullptr) return;
    // Each setValue is a change to the store, and each change restarts its save timer, so this run
    // of writes reaches the file in one delayed save.
    preferences->setValue("mastertune", static_cast<double>(record.masterTune));
    for (int voice = 0; voice < kProgramVoiceCount; ++voice)
        preferences->setValue(voiceTuneKey(voice), static_cast<double>(record.voiceTune[voice]));
    preferences->setValue("popupover", static_cast<double>(record.popupOver));
    preferences->setValue("popupclic", static_cast<double>(record.popupClick));
}

}  // namespace obel
