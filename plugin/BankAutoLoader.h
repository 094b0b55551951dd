// The bank auto-loader: bank files dropped into the "autoload" folder are imported at start.
#pragma once

#include "presets/PresetDatabase.h"

#include <functional>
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
    // Holds the process's library (PresetDatabase::instance) against the other threads and processes
    // (its lock between processes, once what they changed is read) for as long as the object lives;
    // null when there is no library.
    virtual std::unique_ptr<PresetDatabase::LibraryChange> holdLibrary() = 0;

    // Imports the bank files directly in the folder (matching the settings' bank extension)
    // whose name without extension is not yet a bank of the library and that were not imported
    // before (the folder keeps a list of them), and settles the imports not yet known to be on the
    // disk (BankAutoLoader). Failures are skipped silently: the remaining files are still tried, and
    // again at the next start.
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
//
// A bank counts as imported only once its files are known to be on the disk: until the write-back's
// process has marked its good end, the file stays noted as pending (with the bank's folder, by the
// token it keeps, and the system's boot), the note written and flushed before the bank goes in.
// A power cut before that mark leaves the bank's files empty or missing, and a power cut means a new
// boot: a later run that finds the note of another boot compares the bank with its file (what it reads
// then is on the disk) and imports the file again in place of a bank that is not whole, or of one that
// is not in the library at all; in the boot that imported it, the bank's files are whole wherever they
// are, and a run that did not start the write-back starts another. So after a power cut at any moment
// of an auto-load, the next start holds the bank whole, once.
class BankAutoLoader {
public:
    BankAutoLoader(IAutoloaderSupport& support, const std::vector<std::string>& fileNames, const std::string& folder,
                   const PathSettings& settings);

    void run();

private:
    // The pending notes that need no file read are settled under the library's hold (a mark come, a
    // file gone); the write-backs to start for them start once it is let go.
    void settleMarkedImports();
    void settleMarkedImports(const PresetDatabase& database, std::vector<std::string>& flushesToStart);
    // Stages the file and, under the library's hold, imports it, or settles its pending note: confirms
    // a bank found whole, replaces one that is not, imports one that is not in the library.
    void importOrSettle(const std::string& name);

    IAutoloaderSupport& support;
    const std::vector<std::string>& fileNames;  // the caller's list, names without folder
    std::string folder;                         // full path
    const PathSettings& settings;
};

// The identity of the system's current boot (a power cut or a restart gives another), noted with a bank
// whose files are not yet known to be on the disk; empty when the system does not tell. Test seam:
// replaced by `identity` (an empty function restores the system's).
void setBootIdentitySource(std::function<std::string()> identity);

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
