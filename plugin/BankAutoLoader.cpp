// The bank auto-loader and its preset-library support.
#include "plugin/BankAutoLoader.h"

#include "platform/LockFile.h"
#include "platform/RegularFile.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/ElementIdentity.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"
#include "presets/VstInstPresetInterface.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace obel {

namespace {
// The settings' extension with a leading '.', as the file pattern "*<extension>" matches it.
std::string bankFileSuffix(const PathSettings& settings) {
    auto extension = settings.getBankExtension();
    if (extension.empty() || extension[0] != '.') extension.insert(0, 1, '.');
    return extension;
}

bool hasSuffix(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stem(const std::string& fileName, const std::string& suffix) {
    return fileName.substr(0, fileName.size() - suffix.size());
}

// The names of the files imported from the folder so far, one a line, in a file of the folder
// itself that no bank-file pattern matches. A file's bank may carry a name other than the file's,
// and the import makes it unique: only this list tells that such a file was imported already.
// A file is listed as its bank goes into the library, so that a version of the plug-in that knows no
// pending note (below) imports it no second time.
constexpr const char* kImportedListName = ".imported";

std::string importedListPath(const std::string& folder, const PathSettings& settings) {
    return folder + settings.getSeparator() + kImportedListName;
}

std::set<std::string> readImportedList(const std::string& folder, const PathSettings& settings) {
    std::set<std::string> names;
    auto file = createFileIO(settings);
    if (file->open(importedListPath(folder, settings).c_str(), "rb") != kFileOk) return names;
    std::string line;
    char c = 0;
    while (file->read(&c, 1, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty()) names.insert(line);
        line.clear();
    }
    if (!line.empty()) names.insert(line);
    file->close();
    return names;
}

void writeImportedList(const std::string& folder, const PathSettings& settings, const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += name + "\n";
    auto file = createFileIO(settings);
    if (file->open(importedListPath(folder, settings).c_str(), "wb") != kFileOk) return;
    file->write(text.data(), 1, text.size());
    file->close();
}

// The files whose bank went into the library while its files were not yet known to be on the disk,
// one a line: the token that names the mark of the write-back started for them, the system's boot
// they were imported in, the token of the bank's folder (ElementToken) and, last, the file's name (which may hold
// a tab). Written whole and flushed before the bank goes in, so that a power cut finds the note of
// any bank whose files it may have lost.
constexpr const char* kPendingListName = ".pending";
// "<prefix><token>" in the folder: made by the write-back's process once the files written before it
// started are on the disk (DeferredFileSync::start).
constexpr const char* kFlushedMarkPrefix = ".flushed-";
// The largest file of a bank compared with its bank file; a bank file's preset files are far smaller.
constexpr std::size_t kMaxComparedFileBytes = 16 * 1024 * 1024;

struct PendingImport {
    std::string token;
    std::string boot;
    ElementToken bank;
    std::string fileName;
};

std::string pendingListPath(const std::string& folder, const PathSettings& settings) {
    return folder + settings.getSeparator() + kPendingListName;
}

std::string markPath(const std::string& folder, const PathSettings& settings, const std::string& token) {
    return folder + settings.getSeparator() + kFlushedMarkPrefix + token;
}

bool isMarked(const std::string& folder, const PathSettings& settings, const std::string& token) {
    return ::access(markPath(folder, settings, token).c_str(), F_OK) == 0;
}

std::vector<PendingImport> readPendingList(const std::string& folder, const PathSettings& settings) {
    std::vector<PendingImport> pending;
    std::string text;
    if (readRegularFile(pendingListPath(folder, settings), text, kMaxComparedFileBytes) != FileReadStatus::ok)
        return pending;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        PendingImport entry;
        std::string bank;
        if (!std::getline(fields, entry.token, '\t') || !std::getline(fields, entry.boot, '\t') ||
            !std::getline(fields, bank, '\t') || !std::getline(fields, entry.fileName) || entry.fileName.empty())
            continue;  // damaged: its bank is then imported again, once, where it is not in the library
        entry.bank.value = std::strtoull(bank.c_str(), nullptr, 16);
        pending.push_back(std::move(entry));
    }
    return pending;
}

bool writePendingList(const std::string& folder, const PathSettings& settings,
                      const std::vector<PendingImport>& pending) {
    std::string text;
    for (const auto& entry : pending) {
        char bank[17] = {};
        std::snprintf(bank, sizeof bank, "%016llx", static_cast<unsigned long long>(entry.bank.value));
        text += entry.token + "\t" + entry.boot + "\t" + bank + "\t" + entry.fileName + "\n";
    }
    // The file layer flushes the new list to the disk before it takes the old one's place; the folder
    // is flushed after, so that the list's name is on the disk before any bank it notes goes in (and
    // the imported list written before it with it).
    bool written = true;
    if (pending.empty()) {
        written = createFileIO(settings)->deleteFile(pendingListPath(folder, settings).c_str()) == kFileOk;
    } else {
        auto file = createFileIO(settings);
        written = file->open(pendingListPath(folder, settings).c_str(), "wb") == kFileOk &&
                  file->write(text.data(), 1, text.size()) == kFileOk;
        written = file->close() == kFileOk && written;
    }
    return written && flushToDisk(folder);
}

std::vector<PendingImport>::iterator findPending(std::vector<PendingImport>& pending, const std::string& fileName) {
    return std::find_if(pending.begin(), pending.end(),
                        [&](const PendingImport& entry) { return entry.fileName == fileName; });
}

std::function<std::string()> bootIdentityReplacement;

// The identity the system gives each boot anew.
std::string currentBoot() {
    if (bootIdentityReplacement) return bootIdentityReplacement();
    std::string text;
    if (readRegularFile("/proc/sys/kernel/random/boot_id", text, 64) != FileReadStatus::ok) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.find_first_of("\t\n") == std::string::npos ? text : std::string();
}

bool isSameBoot(const PendingImport& entry, const std::string& boot) { return !boot.empty() && entry.boot == boot; }

// The write-backs this process started for pending imports, by their tokens: while one may still
// run, a later instance starts no other. Under the auto-load's process-wide lock.
std::set<std::string> flushesStartedHere;

// The stored bank whose folder keeps that token, or -1.
int locateBank(const PresetDatabase& database, const ElementToken& bank) {
    for (int b = 0; b < database.storedBankCount(); ++b)
        if (database.identityOf(b).levels[0] == bank) return b;
    return -1;
}

// The regular files below a folder, by their paths relative to it, with their bytes, less the tokens of
// its elements (which the library gives the folders it reads, and a staging folder lacks); false when one
// cannot be read.
bool filesBelow(const std::string& folder, std::map<std::string, std::string>& files) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        std::error_code typeError;
        if (!entries->is_regular_file(typeError) || isElementIdentityFile(entries->path().filename().string()))
            continue;
        std::string bytes;
        if (readRegularFile(entries->path().string(), bytes, kMaxComparedFileBytes) != FileReadStatus::ok) return false;
        files.emplace(entries->path().lexically_relative(folder).string(), std::move(bytes));
    }
    return !error;
}

// Whether the bank's folder holds every file the import of its bank file writes, byte for byte, and
// nothing more (the bank's name file aside: the import made the name unique, the player may rename it).
bool holdsTheStagedBank(const std::string& bankFolder, const std::string& stagingFolder) {
    std::map<std::string, std::string> held;
    std::map<std::string, std::string> staged;
    if (!filesBelow(bankFolder, held) || !filesBelow(stagingFolder, staged)) return false;
    held.erase(kBankNameFile);
    staged.erase(kBankNameFile);
    return held == staged;
}

// Removes the marks of write-backs whose import is settled (or was never noted): the mark of an import
// still being noted in another process may go too, which only leaves its note to a later write-back.
void removeStrayMarks(const std::string& folder, const PathSettings& settings,
                      const std::vector<PendingImport>& pending) {
    const std::string prefix = kFlushedMarkPrefix;
    for (const auto& name : createFileIO(settings)->fileNames(folder.c_str())) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string token = name.substr(prefix.size());
        if (std::none_of(pending.begin(), pending.end(),
                         [&](const PendingImport& entry) { return entry.token == token; }))
            createFileIO(settings)->deleteFile(markPath(folder, settings, token).c_str());
    }
}
}  // namespace

void setBootIdentitySource(std::function<std::string()> identity) { bootIdentityReplacement = std::move(identity); }

void IAutoloaderSupport::autoload(const PathSettings& settings) {
    const auto folder = getAutoloadFolder();
    if (folder.empty()) return;
    const auto suffix = bankFileSuffix(settings);

    // Files only, directly in the folder; a missing folder lists nothing.
    std::vector<std::string> bankFiles;
    for (const auto& name : createFileIO(settings)->fileNames(folder.c_str()))
        if (hasSuffix(name, suffix)) bankFiles.push_back(name);

    const auto imported = readImportedList(folder, settings);
    auto pending = readPendingList(folder, settings);
    const std::string boot = currentBoot();
    // A pending import whose write-back this process started, in this boot, waits for its mark.
    bool anyToDo = std::any_of(pending.begin(), pending.end(), [&](const PendingImport& entry) {
        return !isSameBoot(entry, boot) || flushesStartedHere.count(entry.token) == 0 ||
               isMarked(folder, settings, entry.token);
    });
    for (const auto& name : bankFiles)
        anyToDo = anyToDo || (imported.count(name) == 0 && findPending(pending, name) == pending.end() &&
                              !isBankLoaded(stem(name, suffix).c_str()));
    if (!anyToDo) return;
    BankAutoLoader loader(*this, bankFiles, folder, settings);
    loader.run();
}

void autoloadUnderProcessLock(IAutoloaderSupport& support, const PathSettings& settings) {
    static std::mutex autoloadMutex;
    std::lock_guard<std::mutex> lock(autoloadMutex);
    support.autoload(settings);
}

BankAutoLoader::BankAutoLoader(IAutoloaderSupport& support_, const std::vector<std::string>& fileNames_,
                               const std::string& folder_, const PathSettings& settings_)
    : support(support_), fileNames(fileNames_), folder(folder_), settings(settings_) {}

void BankAutoLoader::run() {
    settleMarkedImports();
    for (const auto& name : fileNames) importOrSettle(name);
}

void BankAutoLoader::settleMarkedImports() {
    std::vector<std::string> flushesToStart;  // their tokens; started once the library is let go
    {
        const auto library = support.holdLibrary();
        PresetDatabase* database = PresetDatabase::instance();
        if (library == nullptr || database == nullptr) return;
        settleMarkedImports(*database, flushesToStart);
    }
    for (const auto& token : flushesToStart) {
        DeferredFileSync flush;
        flush.start(settings.dataFolder(false), markPath(folder, settings, token));
    }
}

void BankAutoLoader::settleMarkedImports(const PresetDatabase& database, std::vector<std::string>& flushesToStart) {
    auto imported = readImportedList(folder, settings);
    auto pending = readPendingList(folder, settings);
    const std::string boot = currentBoot();
    bool settled = false;
    for (auto entry = pending.begin(); entry != pending.end();) {
        const bool listed = std::find(fileNames.begin(), fileNames.end(), entry->fileName) != fileNames.end();
        const bool inLibrary = locateBank(database, entry->bank) >= 0;
        if (!listed || (inLibrary && isMarked(folder, settings, entry->token))) {
            // On the disk; or its file is gone, and nothing is left to import it from.
            if (listed) imported.insert(entry->fileName);
            entry = pending.erase(entry);
            settled = true;
            continue;
        }
        // In the boot that imported it, its files are whole wherever they are: only the mark is missing,
        // for a write-back that another process started and that ended with it, say.
        if (inLibrary && isSameBoot(*entry, boot) && flushesStartedHere.insert(entry->token).second)
            flushesToStart.push_back(entry->token);
        ++entry;
    }
    // The imported list first: a note taken out is never left without its file listed.
    if (settled) writeImportedList(folder, settings, imported);
    if (settled && !writePendingList(folder, settings, pending)) return;
    removeStrayMarks(folder, settings, pending);
}

void BankAutoLoader::importOrSettle(const std::string& name) {
    const auto suffix = bankFileSuffix(settings);
    const std::string boot = currentBoot();
    // What the file needs: an import (a new file), or an import again or a comparison with its bank (a
    // pending import of another boot, or one whose bank is not in the library).
    const auto needsTheFile = [&](std::set<std::string>& imported, std::vector<PendingImport>& pending) {
        const auto entry = findPending(pending, name);
        if (entry == pending.end())
            return imported.count(name) == 0 && !support.isBankLoaded(stem(name, suffix).c_str());
        if (!isSameBoot(*entry, boot)) return true;
        const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
        const PresetDatabase* database = PresetDatabase::instance();
        return database != nullptr && locateBank(*database, entry->bank) < 0;
    };
    auto imported = readImportedList(folder, settings);
    auto pending = readPendingList(folder, settings);
    if (!needsTheFile(imported, pending)) return;

    auto file = createFileIO(settings);
    const auto path = folder + settings.getSeparator() + name;
    if (file->open(path.c_str(), "rb") != kFileOk) return;
    // Made before the hold below, so it goes after it: a staging folder that is not put into the
    // library is removed with the library let go. The host's thread that makes the instance waits
    // for no write-back: the staged files' flush is only started, and marks its end once they are on
    // the disk.
    BankImport job(settings);
    const std::string token = uniqueToken();
    const auto never = [] { return false; };
    const auto staged = job.stage(*file, never, StagedBankFlush::started, markPath(folder, settings, token));
    file->close();
    if (staged != BankImportResult::imported) return;

    const auto library = support.holdLibrary();
    PresetDatabase* database = PresetDatabase::instance();
    if (library == nullptr || database == nullptr) return;
    // Another process may have imported or settled the file since the look above.
    imported = readImportedList(folder, settings);
    pending = readPendingList(folder, settings);
    if (!needsTheFile(imported, pending)) return;
    auto entry = findPending(pending, name);
    if (entry != pending.end()) {
        const int b = locateBank(*database, entry->bank);
        if (b >= 0) {
            // A note of another boot: what the bank's folder holds now is what the disk holds.
            if (holdsTheStagedBank(settings.dataFolder(false) + "/" + database->bankFolderPath(b),
                                   job.stagingFolder())) {
                imported.insert(name);
                writeImportedList(folder, settings, imported);
                pending.erase(entry);
                writePendingList(folder, settings, pending);
                return;
            }
            // Not whole: it goes, and the file's bank takes its place. Killed in between, the note
            // finds no bank and the next start imports the file again.
            if (database->deleteBank(b) != kPresetOk) return;
        }
        pending.erase(entry);
    }
    // Noted before the bank goes in: a power cut at any moment after finds the note.
    // The bank's folder keeps its token from its staging on (given under the library's lock, held here),
    // on the disk before the note that names the bank by it.
    const ElementToken bankToken = giveElementToken(job.stagingFolder());
    if (!bankToken.known()) return;
    for (const auto& identityFile : elementIdentityFiles(job.stagingFolder()))
        if (!flushToDisk(identityFile)) return;
    if (!flushToDisk(job.stagingFolder())) return;
    pending.push_back({token, boot, bankToken, name});
    if (!writePendingList(folder, settings, pending) || !support.importAutoloadBank(job)) return;
    flushesStartedHere.insert(token);
    imported.insert(name);
    writeImportedList(folder, settings, imported);
}

// Another instance may change the library meanwhile, or a sync replace its tree.
bool PresetLibraryAutoloadSupport::isBankLoaded(const char* bankName) {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    return presets.hasBankNamed(bankName);
}

bool PresetLibraryAutoloadSupport::importAutoloadBank(BankImport& job) {
    return presets.commitImport(job) == BankImportResult::imported;
}

std::unique_ptr<PresetDatabase::LibraryChange> PresetLibraryAutoloadSupport::holdLibrary() {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? std::make_unique<PresetDatabase::LibraryChange>(*database) : nullptr;
}

std::string PresetLibraryAutoloadSupport::getAutoloadFolder() {
    const auto& settings = presets.getPathSettings();
    const auto dataFolder = settings.dataFolder(false);
    return dataFolder.empty() ? std::string() : dataFolder + settings.getSeparator() + kAutoloadFolderName;
}

}  // namespace obel
