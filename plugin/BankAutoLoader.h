// The bank auto-loader: bank files dropped into the "autoload" folder are imported at start.
#pragma once

#include <string>
#include <vector>

namespace obel {

class CCPFileIO;
class PathSettings;
class VstInstPresetInterface;

inline constexpr const char* kAutoloadFolderName = "autoload";

// What the auto-loader needs of an instrument. The instrument base class implements the three
// slots (PresetLibraryAutoloadSupport does it over the preset interface).
class IAutoloaderSupport {
public:
    virtual ~IAutoloaderSupport() = default;

    virtual bool isBankLoaded(const char* bankName) = 0;
    // Imports from an open file object; true when a bank was added.
    virtual bool importAutoloadBank(CCPFileIO& file) = 0;
    // Full path of the folder; empty when there is no user data folder.
    virtual std::string getAutoloadFolder() = 0;

    // Imports the bank files directly in the folder (matching the settings' bank extension)
    // whose name without extension is not yet a bank of the library and that were not imported
    // before (the folder keeps a list of them). Failures are skipped silently: the remaining
    // files are still tried, and again at the next start.
    virtual void autoload(const PathSettings& settings);
};

// Runs autoload inside a process-wide lock (made on first use, kept for the life of the
// process), so instances constructed at the same time never import the same file twice.
// Called once by each plug-in instance at construction, on the constructing thread.
void autoloadUnderProcessLock(IAutoloaderSupport& support, const PathSettings& settings);

// Imports the listed files on the calling thread (no thread of its own).
class BankAutoLoader {
public:
    BankAutoLoader(IAutoloaderSupport& support, const std::vector<std::string>& fileNames, const std::string& folder,
                   const PathSettings& settings);

    void run();

private:
    IAutoloaderSupport& support;
    const std::vector<std::string>& fileNames;  // the caller's list, names without folder
    std::string folder;                         // full path
    const PathSettings& settings;
};

// The three slots over a preset interface: the library's bank names, its quiet bank import and
// the data folder of its path settings.
class PresetLibraryAutoloadSupport : public IAutoloaderSupport {
public:
    explicit PresetLibraryAutoloadSupport(VstInstPresetInterface& presets) : presets(presets) {}

    bool isBankLoaded(const char* bankName) override;
    bool importAutoloadBank(CCPFileIO& file) override;
    std::string getAutoloadFolder() override;

private:
    VstInstPresetInterface& presets;
};

}  // namespace obel
