// Path settings of the preset store and the user data folder.
#include "presets/PathSettings.h"

#include "platform/UserDataFolder.h"

namespace obel {

PathSettings::PathSettings(const std::string& productName_, const std::string& productWord_)
    : registryKey(kRegistryKey),
      productName(productName_),
      bankExtension(kBankExtension),
      dialogFilter(kDialogFilter),
      saveFolder("save"),
      controlFolder("control"),
      separator("/"),
      cacheFileName("ambt.dat"),
      sessionFileName("session.dat"),
      runningMarker("running"),
      modifiedMarker("modified"),
      productWord(productWord_.substr(0, 4)) {
    controlMidiPath = saveFolder + separator + "controlMidi";
}

std::string PathSettings::dataFolder(bool createIfMissing) const {
    // The maker and product folders are fixed texts, not the settings' product name.
    return userDataFolderPath(kMakerFolderName, kProductFolderName, createIfMissing);
}

std::string getUserDataFolder(const std::string& /*productFolderName*/, const std::string& /*registryKey*/) {
    return userDataFolderPath(kMakerFolderName, kProductFolderName, true);
}

}  // namespace obel
