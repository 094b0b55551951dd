// A bank file's import: staged beside the library, then put into it in one change.
#include "presets/BankImport.h"

#include "presets/Bank.h"
#include "presets/CCPFileIO.h"
#include "presets/FolderRemoval.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"

#include <cerrno>

namespace obel {

BankImport::BankImport(const PathSettings& settings)
    : settings(settings), stagingName(kImportStagingPrefix + uniqueToken()) {}

BankImport::~BankImport() {
    // Taken out of the way before the lock goes, so that nobody finds it without one; its files, which
    // take seconds to remove, go on the removal thread.
    if (staged && setAsideForRemoval(settings, stagingName)) removeSetAsideFolders(settings);
}

BankImportResult BankImport::stage(CCPFileIO& file, const std::function<bool()>& stop, StagedBankFlush flush) {
    const auto dataFolder = settings.dataFolder(false);
    const auto saveFolder = settings.getSaveFolder();
    // The lock first: a staging folder without one is taken for a dead import's.
    if (dataFolder.empty() || createFileIO(settings)->createFolder("", saveFolder.c_str()) != kFileOk)
        return BankImportResult::notWritten;
    lock = HeldLockFile(dataFolder + "/" + joinPath(settings, saveFolder, importLockFileName(stagingName)));
    if (!lock.holds()) {
        noteFileFailure(lock.path(), errno);
        return BankImportResult::notWritten;
    }
    staged = true;
    bank = std::make_unique<Bank>(settings);
    const int result = bank->importFromFile(saveFolder, stagingName, &file, stop, flush);
    if (result == kBankFileStopped) return BankImportResult::stopped;
    if (result == kBankFileWriteFailed) return BankImportResult::notWritten;
    if (result != kBankFileOk) return BankImportResult::damagedFile;
    whole = true;
    return BankImportResult::imported;
}

std::string BankImport::stagingFolder() const {
    return settings.dataFolder(false) + "/" + joinPath(settings, settings.getSaveFolder(), stagingName);
}

std::string BankImport::bankName() const { return bank != nullptr ? bank->getName() : std::string(); }

BankImportResult BankImport::commit(PresetDatabase& database) {
    if (!staged || !whole) return BankImportResult::nothingRead;
    if (database.addStagedBank(std::move(bank), stagingName) != kPresetOk) return BankImportResult::notWritten;
    staged = false;  // the staging folder is the bank's folder now
    return BankImportResult::imported;
}

}  // namespace obel
