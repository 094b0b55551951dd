// The bank auto-loader: bank files dropped into the "autoload" folder are imported at start.
#pragma once

#include "presets/PresetDatabase.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

class BankImport;
class PathSettings;
class VstInstPresetInterface;

inline constexpr const char* kAutoloadFolderName = "autoload";

// What the auto-loader needs of an instrument. The instrument base class implements the slots
// (PresetLibraryAutoloadSupport does it over the preset interface).
class IAutoloaderSupport {
public:
    virtual ~IAutoloaderSupport() = default;

    virtual bool isBankLoaded(const char* bankName) = 0;
    // Puts a bank that `job` read from a bank file and staged (with no lock held) into the library;
    // true when it was added. Called inside holdLibrary's hold.
    virtual bool importAutoloadBank(BankImport& job) = 0;
    // Full path of the folder; empty when there is no user data folder.
    virtual std::string getAutoloadFolder() = 0;
    // Holds the library against the other threads and processes (its lock between processes, once
    // what they changed is read) for as long as the object lives; null when there is no library.
    virtual std::unique_ptr<PresetDatabase::LibraryChange> holdLibrary() = 0;

    // Imports the bank files directly in the folder (matching the settings' bank extension)
    // whose name without extension is not yet a bank of the library and that were not imported
    // before (the folder keeps a list of them). Failures are skipped silently: the remaining
    // files are still tried, and again at the next start.
    virtual void autoload(const PathSettings& settings);
};

// Runs autoload inside a process-wide lock (made on first use, kept for the life of the
// process). Called once by each plug-in instance at construction, on the constructing thread.
void autoloadUnderProcessLock(IAutoloaderSupport& support, const PathSettings& settings);

// Imports the listed files on the calling thread (no thread of its own). Each file is read and its
// bank staged with no lock held, the write-back of its files to the disk started in a process of its
// own and not waited for (the thread making an instance waits for no write-back); then, holding the
// library against every other thread and process (two hosts, or a host that opens each plug-in in a
// process of its own, start at the same moment), the file is asked about again and its bank put in,
// and the file noted as imported, only when no one imported it meanwhile: a file is imported once.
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
    bool importAutoloadBank(BankImport& job) override;
    std::string getAutoloadFolder() override;
    std::unique_ptr<PresetDatabase::LibraryChange> holdLibrary() override;

private:
    VstInstPresetInterface& presets;
};

}  // namespace obel
