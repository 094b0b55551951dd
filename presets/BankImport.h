// A bank file's import as a job of its own: read and staged without the library's lock, then put into
// the library under it, briefly.
#pragma once

#include "platform/LockFile.h"
#include "presets/Bank.h"
#include "presets/PathSettings.h"
#include "presets/UserMessages.h"

#include <functional>
#include <memory>
#include <string>

namespace obel {

class CCPFileIO;
class PresetDatabase;

// The job reads the whole file and writes the new bank into a staging folder of the save folder
// (".import-" and a token of its own) while it holds the lock file of that folder: a look at the
// library from any process (PresetDatabase::LibraryChange) leaves a live job's folder alone and sets a
// dead one's aside for removal. Neither step takes a lock of the order, so they may run on any thread
// while the library serves restores, loads and other instances' changes; only commit takes the
// library's lock, for one change of its folders. What a job that is not committed wrote goes out of
// the library's way in one rename at its end and is removed on the removal thread
// (presets/FolderRemoval.h), never on the job's own (see leaveStaging).
class BankImport {
public:
    explicit BankImport(const PathSettings& settings);
    // The staging folder is set aside for removal unless the bank was put into the library; then the
    // lock goes. Takes no lock of the order and waits for nothing: one rename.
    ~BankImport();
    BankImport(const BankImport&) = delete;
    BankImport& operator=(const BankImport&) = delete;

    // Reads `file` and stages the bank; `stop` is asked between presets, and once it answers true the
    // job ends with BankImportResult::stopped. `flush` says whether the answer waits for the staged
    // files' write-back to the disk (Bank::importFromFile). Any thread; the file object is the caller's.
    BankImportResult stage(CCPFileIO& file, const std::function<bool()>& stop,
                           StagedBankFlush flush = StagedBankFlush::awaited);
    // The full path of the staging folder, which becomes the bank's folder in the library by a rename
    // (the token it is given there stays with it: ElementToken).
    std::string stagingFolder() const;
    // The name of the bank staged, as the file gives it (empty before a staging, and once committed).
    std::string bankName() const;
    // Puts the staged bank into the library under a unique name (PresetDatabase::addStagedBank).
    // Takes the library's lock.
    BankImportResult commit(PresetDatabase& database);
    // A job that was not committed leaves its staging folder where it is instead of setting it aside:
    // with its lock gone, the next opening of the library sets it aside as a dead import's. For a
    // process's exit, which has no removal to hand it to.
    void leaveStaging() { staged = false; }

private:
    PathSettings settings;
    std::string stagingName;
    HeldLockFile lock;
    std::unique_ptr<Bank> bank;
    bool staged = false;  // the staging folder is this job's: what it holds goes at the job's end
    bool whole = false;   // it holds the whole bank, which commit may put into the library
};

}  // namespace obel
