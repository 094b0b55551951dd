// The plug-in side of the Sound MAP interface that needs no plug-in state: the parameter range
// table and its enumeration, the preset-type categories and the process lock.
#pragma once

#include "parameters/ParameterIds.h"
#include "presets/ProcessLock.h"
#include "soundmap/ISoundMapSupport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace obel {

// Preset categories of the map, by the exact name of a preset's sub-bank.
constexpr int kOtherPresetCategory = 0;
constexpr int kPresetCategoryCount = 12;

// The counter the audio callbacks test is this object itself (its ProcessLockImpl base).
// The range table is filled once by the plug-in constructor; both tables are read-only after that.
class SoundMapSupportImpl : public ISoundMapSupport, public ProcessLockImpl {
public:
    SoundMapSupportImpl();
    virtual ~SoundMapSupportImpl() = default;
    SoundMapSupportImpl(const SoundMapSupportImpl&) = delete;
    SoundMapSupportImpl& operator=(const SoundMapSupportImpl&) = delete;

    int nextMapParameter(int index) override;
    bool isLiveMorphParameter(int index) override;
    // For each id of the enumeration: weight × value, both asked through the interface.
    void getParameterVector(std::vector<float>& values, const ProgramRecord* block) override;
    ProcessLockImpl& getProcessLock() override { return *this; }
    // The interface's selectPreset shares its signature with the preset interface's selection by
    // index; the map's meaning is forwarded to selectPresetById so that a plug-in can have both.
    void selectPreset(int id) override { selectPresetById(id); }

    // Construction only (before any other thread sees the object).
    void addParameterRange(const ParameterRange& range) { ranges.push_back(range); }
    const std::vector<ParameterRange>& getParameterRanges() const { return ranges; }

    // The category of a preset-type (sub-bank) name; 0 for a name the table does not hold.
    int categoryOf(const std::string& presetTypeName) const;

protected:
    virtual void selectPresetById(int id) = 0;

private:
    void buildCategoryTable();
    // The entry holding the index, or null.
    const ParameterRange* rangeOf(int index) const;

    std::vector<ParameterRange> ranges;
    std::map<std::string, std::int32_t> categories;
};

}  // namespace obel
