// The Sound MAP's two files in the user data folder.
#include "plugin/VstInstInterfaceWithSoundMap.h"

#include "presets/CCPFileIO.h"

namespace obel
{

namespace
{
constexpr const char* kPresetCacheFileName = "presetCache.dat";
constexpr const char* kMapBackgroundFileName = "mapBackground.png";
} // namespace

std::string VstInstInterfaceWithSoundMap::getPresetCachePath()
{
    return pathSettings.getSaveFolder() + pathSettings.getSeparator() + kPresetCacheFileName;
}

// With absolute false the result is the save folder, the separator and the file name; with true,
// the data folder reported by the file I/O object and one more separator are put in front of that.
std::string VstInstInterfaceWithSoundMap::getMapBackgroundPath (bool absolute)
{
    const std::string relative = pathSettings.getSaveFolder() + pathSettings.getSeparator() + kMapBackgroundFileName;
    if (! absolute)
        return relative;
    std::string dataFolder;
    // When no file I/O object is made, dataFolder stays empty, so the returned path starts with
    // the separator.
    if (const auto file = createFileIO (pathSettings); file != nullptr)
        file->getDataFolder (dataFolder);
    return dataFolder + pathSettings.getSeparator() + relative;
}

} // namespace obel
