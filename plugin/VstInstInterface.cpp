// Construction and release of what all instruments of the process share.
#include "plugin/VstInstInterface.h"

#include "plugin/MessageThread.h"
#include "plugin/PreferencesManager.h"
#include "plugin/ControlMapRepository.h"
#include "presets/PathSettings.h"

namespace obel
{

namespace
{
// Plain count: created and deleted only on the host thread that makes instances.
int instanceCount = 0;
} // namespace

VstInstInterface::VstInstInterface (const char* instrumentName_)
    : controlManager (this), instrumentName (instrumentName_ != nullptr ? instrumentName_ : "")
{
    if (instanceCount == 0)
        MessageThread::acquire(); // JUCE's GUI support starts on that thread
    ++instanceCount;

    if (const std::string controlFolder = getControlFolder(); ! controlFolder.empty())
    {
        ControlMapRepository::Reference repository = ControlMapRepository::instance();
        repository->setFolder (controlFolder);
    }
    if (const ControlMap* current = controlManager.binding().repositoryCurrent())
        controlManager.binding().selectConfiguration (current->getName());

    jucePreferencesManagerImplementation* preferences = getPreferences();
    if (const std::string path = getPreferencesPath(); ! path.empty())
        preferences->load (juce::File (path));
}

VstInstInterface::~VstInstInterface()
{
    if (--instanceCount == 0)
    {
        releaseDatabase();
        releasePreferences();
        MessageThread::release(); // the GUI support stops at the end of the thread
    }
    // The ControlManager member goes next: the last binding writes the configurations.
}

int VstInstInterface::getInstanceCount()
{
    return instanceCount;
}

bool VstInstInterface::isBankLoaded (const char* bankName)
{
    return PresetLibraryAutoloadSupport (*this).isBankLoaded (bankName);
}

bool VstInstInterface::importAutoloadBank (CCPFileIO& file)
{
    return PresetLibraryAutoloadSupport (*this).importAutoloadBank (file);
}

std::string VstInstInterface::getAutoloadFolder()
{
    return PresetLibraryAutoloadSupport (*this).getAutoloadFolder();
}

std::string VstInstInterface::getUserDataFolder() const
{
    return obel::getUserDataFolder (pathSettings.getProductName(), pathSettings.getRegistryKey());
}

std::string VstInstInterface::joinDataPath (const std::string& name) const
{
    const std::string folder = getUserDataFolder();
    if (folder.empty())
        return {};
    const std::string separator = pathSettings.getSeparator();
    const bool endsWithSeparator = folder.size() >= separator.size()
                                   && folder.compare (folder.size() - separator.size(), separator.size(), separator) == 0;
    return endsWithSeparator ? folder + name : folder + separator + name;
}

std::string VstInstInterface::getPreferencesPath() const
{
    return joinDataPath (kPreferencesFileName);
}

std::string VstInstInterface::getControlFolder() const
{
    return joinDataPath (pathSettings.getControlFolderName());
}

} // namespace obel
