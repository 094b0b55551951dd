// The instrument base with what the Sound MAP reaches: the preset-side instrument base followed
// by the sound-map support (parameter ranges, categories, process lock).
#pragma once

#include "plugin/SoundMapSupportImpl.h"
#include "plugin/VstInstInterface.h"

#include <string>

namespace obel
{

// The preset interface's selectPreset (int) selects a preset of the current sub-bank by index;
// the sound map's selectPreset (int) takes a packed preset id. One override in the plug-in would
// serve both, so each side forwards to a name of its own.
class PresetIndexSelection : public VstInstInterface
{
public:
    using VstInstInterface::VstInstInterface;
    void selectPreset (int preset) override { selectPresetIndex (preset); }

protected:
    virtual void selectPresetIndex (int preset) = 0;
};

class VstInstInterfaceWithSoundMap : public PresetIndexSelection, public SoundMapSupportImpl
{
public:
    explicit VstInstInterfaceWithSoundMap (const char* instrumentName) : PresetIndexSelection (instrumentName) {}

    // Called on the plug-in without naming a side, selectPreset means the preset interface's.
    using PresetIndexSelection::selectPreset;

    std::string getPresetCachePath() override;
    std::string getMapBackgroundPath (bool absolute) override;
    // The settings of this instance's preset interface, for both sides.
    const PathSettings& getPathSettings() const override { return pathSettings; }
};

} // namespace obel
