// What the Sound MAP window reaches of an instance: parameter weights and values, whole programs,
// the preset library walk, its cache files and the process lock.
#pragma once

#include "plugin/SoundMapSupportImpl.h"
#include "parameters/ProgramRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obel {

class ObelvAudio;
class IObelvEdit;
class ObelvPrograms;
class VstInstInterface;

// The UI thread, and for the walk's calls the map builder's worker too (see ISoundMapSupport).
class ObelvSoundMap : public SoundMapSupportImpl {
public:
    // Keeps the references; uses none of them while the instance is being made.
    ObelvSoundMap(VstInstInterface& instrument, ObelvPrograms& programs, ObelvAudio& audio, IObelvEdit* const& editor);

    float getParameterWeight(int index) override;
    int getMorphMode(int index) override;
    ProgramRecord* getDefaultProgram(ProgramRecord* block) override;
    ProgramRecord* getCurrentProgram(ProgramRecord* block) override;
    void setCurrentProgram(const ProgramRecord* block) override;
    // Takes the program-load lock, then the library's (ObelvPrograms::readPresetProgram).
    ProgramRecord* getPresetProgram(int packedPresetId, ProgramRecord* block) override;
    void getMatrixVector(std::vector<float>& values, const ProgramRecord* block) override;
    void notifyPresetChanged() override;
    void closeMapWindow() override;
    float getParameterValue(int index, const ProgramRecord* block) override;
    void setParameterValue(int index, ProgramRecord* block, float value) override;
    // These five take the library's lock for their read.
    int nextPreset(int packedPresetId) override;
    int countPresetsPastIdRange() override;
    std::string getPresetName(int packedPresetId) override;
    std::string getBankName(int packedPresetId) override;
    int getPresetCategory(int packedPresetId) override;
    std::string getPresetCachePath() override;
    std::string getMapBackgroundPath(bool absolute) override;
    const PathSettings& getPathSettings() const override;
    // Takes the library's lock for its read.
    std::string getLibraryVersion() override;
    // The current preset as the map knows it (packed id): a preset of the "All" bank by the place of
    // its files; kNoPresetId for a preset past the id's range. Never waits: while a load or the
    // preset library is busy elsewhere, the plain position.
    std::int32_t currentMapPresetId();

protected:
    // Loads the preset a packed id names, with the process lock.
    void selectPresetById(int packedPresetId) override;

private:
    VstInstInterface& instrument;
    ObelvPrograms& programs;
    ObelvAudio& audio;
    IObelvEdit* const& editor;
};

}  // namespace obel
