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
// The title of what the auto-load tells the player (LibraryNotices).
inline constexpr const char* kAutoloadNoticeTitle = "Bank auto-load";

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
    // again at the next start. Only a bank's files lost to a power cut are told (a library notice).
    virtual void autoload(const PathSettings& settings);
};

// Runs autoload inside a process-wide lock (made on first use, kept for the life of the
// process). Called once by each plug-in instance at construction, on the constructing thread.
void autoloadUnderProcessLock(IAutoloaderSupport& support, const PathSettings& settings);

// Imports the listed files on the calling thread (no thread of its own). Each file is read and its
// bank staged with no lock held; then, holding the library against every other thread and process (two
// hosts, or a host that opens each plug-in in a process of its own, start at the same moment), the file
// is asked about again, and only when no one imported it meanwhile is it listed as imported and its
// bank put in: a file is imported once, and a bank the player deleted stays deleted.
//
// Once a bank is in the library it is the player's: nothing here deletes or rewrites a file of it. Its
// files are not yet known to be on the disk, though: the thread making an instance waits for no
// write-back (its only flushes are the list's and those of the library's change that puts the bank in).
// The import is listed with a note (the bank's folder by the token it keeps and by the name it takes, the
// system's boot and the time), the note on the disk with the list before the bank goes in; once the run
// has put its banks in, one write-back of the file system is started in a process of its own, or on a
// thread of ours where no such process can run, which marks its good end: a mark settles the notes. In
// the boot that imported a bank its files are whole, on the disk or not, and a later run that finds no
// mark starts another write-back. A run in another boot (or where the boot is not known) looks at the bank once: a
// file of it that the import wrote and nothing wrote since, empty or cut short of what the bank file
// says, is what a power cut before the mark leaves; the bank file is then imported again beside it,
// under a new name, and the player told. The library's own sorting and renumbering, and whatever the
// player did, are never taken for a loss.
class BankAutoLoader {
public:
    BankAutoLoader(IAutoloaderSupport& support, const std::vector<std::string>& fileNames, const std::string& folder,
                   const PathSettings& settings);

    void run();

private:
    // Under the library's hold: settles the notes that can be (a mark come, a look in another boot),
    // lists again the files whose import stopped before their bank went in; then starts the write-backs
    // that notes of this boot wait for, and imports again beside the banks found with lost files.
    void settleNotes();
    // Stages the file and, under the library's hold, lists it with its note and puts its bank in (when
    // `beside`, also where it is listed: a bank that lost files is imported again under a new name). The
    // name the bank took goes to `bankName`. True when a bank went in.
    bool importFile(const std::string& name, bool beside, std::string* bankName = nullptr);

    IAutoloaderSupport& support;
    const std::vector<std::string>& fileNames;  // the caller's list, names without folder
    std::string folder;                         // full path
    const PathSettings& settings;
    std::string mark;          // the token of the mark of this run's write-back
    bool importedAny = false;  // a bank went in: this run starts its write-back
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
