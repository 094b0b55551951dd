// Folder names, file names, extensions and product strings of the preset store.
#pragma once

#include <string>

namespace obel {

// Process-wide product constants that feed the settings and other parts.
inline constexpr const char* kProductName = "Obel V2";
inline constexpr const char* kProductWord = "OBEL";
inline constexpr const char* kBankExtension = ".kvt2";
inline constexpr const char* kDialogFilter = "Obelv Preset File (*.kvt2)|*.kvt2||";
inline constexpr const char* kRegistryKey = "Software\\Corvane\\Obel V2";
inline constexpr const char* kPreferencesFileName = "Obel V2.prefs";
inline constexpr const char* kMakerFolderName = "Corvane";
inline constexpr const char* kProductFolderName = "Obel V2";

// Read-only after construction; copied member by member by the preset database.
class PathSettings {
public:
    PathSettings(const std::string& productName = kProductName, const std::string& productWord = kProductWord);

    std::string getRegistryKey() const { return registryKey; }
    std::string getProductName() const { return productName; }
    std::string getBankExtension() const { return bankExtension; }
    std::string getDialogFilter() const { return dialogFilter; }
    std::string getSaveFolder() const { return saveFolder; }
    std::string getControlMidiPath() const { return controlMidiPath; }
    std::string getControlFolderName() const { return controlFolder; }
    std::string getSeparator() const { return separator; }
    std::string getCacheFileName() const { return cacheFileName; }
    std::string getSessionFileName() const { return sessionFileName; }
    std::string getRunningMarker() const { return runningMarker; }
    std::string getModifiedMarker() const { return modifiedMarker; }
    std::string getProductWord() const { return productWord; }

    // The user data folder (full path, no trailing separator); empty when the system gives none.
    std::string dataFolder(bool createIfMissing) const;

private:
    std::string registryKey;
    std::string productName;
    std::string bankExtension;
    std::string dialogFilter;
    std::string saveFolder;
    std::string controlMidiPath;
    std::string controlFolder;
    std::string separator;
    std::string cacheFileName;
    std::string sessionFileName;
    std::string runningMarker;
    std::string modifiedMarker;
    std::string productWord;  // four characters
};

// The user data folder of the instrument, created when missing. The registry key is kept for
// the interface's sake: on this system the folder comes from the XDG data home.
std::string getUserDataFolder(const std::string& productFolderName, const std::string& registryKey);

}  // namespace obel
