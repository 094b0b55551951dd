// The preset database's folder tree on disk: name files, preset files and the repair check.
#include "presets/PresetDatabase.h"

#include "presets/CCPFileIO.h"
#include "presets/FolderRemoval.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>

namespace obel {

std::string PresetDatabase::bankFolderPath(int b) const { return obel::bankFolderPath(pathSettings, b); }

namespace {
std::unique_ptr<CCPFileIO> openPresetFile(const PathSettings& settings, const std::string& path, const char* mode) {
    auto io = createFileIO(settings);
    if (io->openInDataFolder(path.c_str(), mode) != kFileOk) return nullptr;
    return io;
}

}  // namespace

std::unique_ptr<CCPFileIO> PresetDatabase::openParametres(int b, int s, int p, bool write) const {
    const auto folder = presetFolderPath(pathSettings, bankFolderPath(b), s, p);
    return openPresetFile(pathSettings, joinPath(pathSettings, folder, kParametresFile), write ? "wb" : "rt");
}

std::unique_ptr<CCPFileIO> PresetDatabase::openPatchFile(int b, int s, int p, int n, bool write) const {
    const auto folder = presetFolderPath(pathSettings, bankFolderPath(b), s, p);
    return openPresetFile(pathSettings, joinPath(pathSettings, folder, kPatchFilePrefix + std::to_string(n)),
                          write ? "wb" : "rb");
}

int PresetDatabase::createBankFolder(const std::string& name, const std::string& stagedName,
                                     const std::string& subBankName, const std::string& presetName) {
    auto io = createFileIO(pathSettings);
    const auto saveFolder = pathSettings.getSaveFolder();
    const auto folder = joinPath(pathSettings, saveFolder, stagedName);
    int result = io->createFolder("", saveFolder.c_str());
    if (result == kFileOk) result = io->createFolder(saveFolder.c_str(), stagedName.c_str());
    if (result == kFileOk) result = writeWholeFile(pathSettings, joinPath(pathSettings, folder, kBankNameFile), name);
    if (result == kFileOk && !subBankName.empty())
        result = createSubBankFolder(folder, kSubBankFolders.folderName(0), subBankName, presetName);
    return result;
}

int PresetDatabase::createSubBankFolder(const std::string& bankFolder, const std::string& stagedName,
                                        const std::string& subBankName, const std::string& presetName) {
    const auto folder = joinPath(pathSettings, bankFolder, stagedName);
    int result = createFileIO(pathSettings)->createFolder(bankFolder.c_str(), stagedName.c_str());
    if (result == kFileOk)
        result = writeWholeFile(pathSettings, joinPath(pathSettings, folder, kSubBankNameFile), subBankName);
    if (result == kFileOk)
        result = SubBank(pathSettings).createPresetFolder(presetName, folder, kPresetFolders.folderName(0));
    return result;
}

// A name file of the tree is replaced in a change of its own (the name and a NUL byte, the form a rename
// writes), so that no temporary of it outlives a kill.
namespace {
int rewriteNameFile(const PathSettings& settings, const std::string& folder, const char* nameFile,
                    const std::string& text) {
    return rewriteTreeFile(settings, folder, nameFile, text + std::string(1, '\0'));
}
}  // namespace

int PresetDatabase::writeBankNameFile(const std::string& name, int b) {
    const bool factory = b >= 0 && b < storedBankCount() && !banks[static_cast<std::size_t>(b)]->isUserBank();
    return rewriteNameFile(pathSettings, bankFolderPath(b), kBankNameFile, factory ? name + " FACTORY" : name);
}

int PresetDatabase::writeSubBankNameFile(const std::string& name, int b, int s) {
    return rewriteNameFile(pathSettings, subBankFolderPath(pathSettings, bankFolderPath(b), s), kSubBankNameFile, name);
}

int PresetDatabase::writePresetNameFile(const std::string& name, int b, int s, int p) {
    return rewriteNameFile(pathSettings, presetFolderPath(pathSettings, bankFolderPath(b), s, p), kPresetNameFile,
                           name);
}

void PresetDatabase::clearFreeNumber(const std::string& levelFolder, const FolderLevel& level, int number) {
    const auto dataFolder = pathSettings.dataFolder(false);
    if (dataFolder.empty()) return;
    const std::string folder = dataFolder + "/" + joinPath(pathSettings, levelFolder, level.folderName(number));
    DIR* const entries = ::opendir(folder.c_str());
    if (entries == nullptr) return;
    std::vector<std::string> identityFiles;
    bool other = false;
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (isElementIdentityFile(name))
            identityFiles.push_back(folder + "/" + name);
        else
            other = true;
    }
    other = other || errno != 0;
    ::closedir(entries);
    if (other) return;
    // Removed file by file: a kill leaves a folder that holds less of the same, which the next element's
    // change removes the same way.
    for (const auto& file : identityFiles) ::unlink(file.c_str());
    ::rmdir(folder.c_str());
}

// ---- what dead writers left ----------------------------------------------------------------

namespace {
bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// "<name>.part-..." for one of `names` (or a name starting with `namePrefix`): a temporary of the file
// layer beside that file.
bool isTemporaryOf(const std::string& file, std::initializer_list<const char*> names, const char* namePrefix) {
    const auto part = file.find(".part-");
    if (part == std::string::npos) return false;
    const auto name = file.substr(0, part);
    for (const char* known : names)
        if (name == known) return true;
    return namePrefix != nullptr && startsWith(name, namePrefix);
}
}  // namespace

void PresetDatabase::setAsideDeadImportStaging() {
    auto io = createFileIO(pathSettings);
    const auto saveFolder = pathSettings.getSaveFolder();
    const auto dataFolder = pathSettings.dataFolder(false);
    if (dataFolder.empty()) return;
    const auto lockOf = [&](const std::string& staging) {
        return dataFolder + "/" + joinPath(pathSettings, saveFolder, importLockFileName(staging));
    };
    // A staging folder whose import holds its lock is written right now; one without a held lock (or
    // without a lock file at all) belongs to an import that died.
    bool toRemove = false;
    for (const auto& name : io->folderNames(saveFolder.c_str())) {
        toRemove = toRemove || startsWith(name, kSetAsidePrefix);
        if (!startsWith(name, kImportStagingPrefix)) continue;
        AbandonedLockFile dead(lockOf(name));
        if (!dead.taken() && lockHolderOf(lockOf(name)) != LockHolder::none) continue;
        if (!setAsideForRemoval(pathSettings, name)) continue;
        toRemove = true;
        dead.removeFile();
    }
    for (const auto& name : io->fileNames(saveFolder.c_str()))
        if (startsWith(name, kImportStagingPrefix) && name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0)
            AbandonedLockFile(dataFolder + "/" + joinPath(pathSettings, saveFolder, name)).removeFile();
    // With what removals cut short left before.
    if (toRemove) removeSetAsideFolders(pathSettings);
}

void PresetDatabase::removeDeadWritersLeftovers() {
    const auto dataFolder = pathSettings.dataFolder(false);
    if (dataFolder.empty()) return;
    removeDeadNotedWrites(dataFolder);
    // The library writes these files under its lock between processes, which this process holds now:
    // a temporary of one of them belongs to a writer that died.
    auto io = createFileIO(pathSettings);
    const auto cache = pathSettings.getCacheFileName(), session = pathSettings.getSessionFileName();
    const auto modified = pathSettings.getModifiedMarker();
    for (const auto& name : io->fileNames(""))
        if (isTemporaryOf(name, {cache.c_str(), session.c_str()}, modified.c_str())) io->deleteFile(name.c_str());
    const auto saveFolder = pathSettings.getSaveFolder();
    for (const auto& name : io->fileNames(saveFolder.c_str()))
        if (isTemporaryOf(name, {"controlMidi"}, nullptr))
            io->deleteFile(joinPath(pathSettings, saveFolder, name).c_str());
}

// ---- the repair check ----------------------------------------------------------------------

namespace {
// "P12", "P-1" -> the number; false for "Pad", "P", "P-".
bool numberAfterPrefix(const std::string& name, char prefix, long long& value) {
    if (name.size() < 2 || name[0] != prefix) return false;
    std::size_t i = 1;
    const bool negative = name[i] == '-';
    if (negative) ++i;
    if (i >= name.size()) return false;
    long long number = 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        if (number < LLONG_MAX / 100) number = number * 10 + (name[i] - '0');
    }
    value = negative ? -number : number;
    return true;
}

// ".import-P<number>": where a bank import writes before renaming the folder into place.
bool isImportStagingFolder(const std::string& name) {
    static const std::string staging = ".import-";
    long long ignored = 0;
    return name.compare(0, staging.size(), staging) == 0 &&
           numberAfterPrefix(name.substr(staging.size()), kBankFolders.letter, ignored);
}

bool isPatchFileName(const std::string& name) {
    if (name.size() < 5) return false;
    const char* patch = "patch";
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != patch[i]) return false;
    return true;
}

struct Level {
    const char* nameFile;
    const char* defaultName;
    const FolderLevel* children;
};

// Save folder, bank folder, sub-bank folder.
constexpr Level kLevels[] = {{nullptr, nullptr, &kBankFolders},
                             {kBankNameFile, "Default_Bank", &kSubBankFolders},
                             {kSubBankNameFile, "Default_SubBank", &kPresetFolders}};
}  // namespace

void PresetDatabase::checkSaveFolder() {
    auto io = createFileIO(pathSettings);
    io->createFolder("", pathSettings.getSaveFolder().c_str());
    checkFolderLevel(pathSettings.getSaveFolder(), 0);
}

// The check completes and renumbers the tree but deletes nothing of the user's: files and folders
// it does not know (notes, backups, copies of a bank folder) stay where they are, outside the tree.
// The one thing it removes is its own leftover: the staging folder of an interrupted bank import.
void PresetDatabase::checkFolderLevel(const std::string& folder, int level) {
    const Level& rules = kLevels[level];
    auto io = createFileIO(pathSettings);
    const bool hadFolders = !io->folderNames(folder.c_str()).empty();

    const auto files = io->fileNames(folder.c_str());
    if (rules.nameFile != nullptr) {
        if (std::find(files.begin(), files.end(), rules.nameFile) == files.end())
            writeWholeFile(pathSettings, joinPath(pathSettings, folder, rules.nameFile), rules.defaultName);
    } else if (files.empty()) {
        writeWholeFile(pathSettings, joinPath(pathSettings, folder, "controlMidi"), "");
    }
    const FolderLevel& children = *rules.children;
    if (!hadFolders) io->createFolder(folder.c_str(), children.folderName(0).c_str());

    // Child folders named by their level's letter and a number are numbered 0, 1, ... in the order of their numbers
    // (equal numbers such as P01 and P1 keep both, in name order); other folders are left alone.
    std::vector<std::pair<long long, std::string>> numbered;
    for (const auto& child : io->folderNames(folder.c_str())) {
        long long value = 0;
        if (numberAfterPrefix(child, children.letter, value))
            numbered.emplace_back(value, child);
        else if (level == 0 && isImportStagingFolder(child))
            io->deleteFolder(joinPath(pathSettings, folder, child).c_str());
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (const auto& child : numbered) names.push_back(child.second);
    TreeChange renumbering(pathSettings);
    planRenumbering(renumbering, folder, children, names);
    renumbering.commit();

    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto child = joinPath(pathSettings, folder, children.folderName(static_cast<long long>(i)));
        if (level < 2)
            checkFolderLevel(child, level + 1);
        else
            checkPresetFolder(child);
    }
}

void PresetDatabase::checkPresetFolder(const std::string& folder) {
    auto io = createFileIO(pathSettings);
    // Complete what is missing, never overwriting a file; other files and folders stay.
    const auto files = io->fileNames(folder.c_str());
    const auto has = [&files](const char* name) { return std::find(files.begin(), files.end(), name) != files.end(); };
    std::string presetName = "Default_Preset";
    if (!has(kPresetNameFile))
        writeWholeFile(pathSettings, joinPath(pathSettings, folder, kPresetNameFile), presetName);
    else
        readNameFile(pathSettings, joinPath(pathSettings, folder, kPresetNameFile), presetName);
    if (!has(kParametresFile))
        writeWholeFile(pathSettings, joinPath(pathSettings, folder, kParametresFile),
                       placeholderParametres(presetName));
    const bool onlyNameAndParametres =
        std::none_of(files.begin(), files.end(), [](const std::string& f) { return isPatchFileName(f); });
    if (onlyNameAndParametres) writeWholeFile(pathSettings, joinPath(pathSettings, folder, "Patch1"), "");
}

}  // namespace obel
