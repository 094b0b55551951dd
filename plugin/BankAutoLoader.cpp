// The bank auto-loader and its preset-library support.
#include "plugin/BankAutoLoader.h"

#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/VstInstPresetInterface.h"

#include <mutex>
#include <set>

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
}  // namespace

void IAutoloaderSupport::autoload(const PathSettings& settings) {
    const auto folder = getAutoloadFolder();
    if (folder.empty()) return;
    const auto suffix = bankFileSuffix(settings);

    // Files only, directly in the folder; a missing folder lists nothing.
    std::vector<std::string> bankFiles;
    for (const auto& name : createFileIO(settings)->fileNames(folder.c_str()))
        if (hasSuffix(name, suffix)) bankFiles.push_back(name);

    const auto imported = readImportedList(folder, settings);
    bool anyNew = false;
    for (const auto& name : bankFiles)
        anyNew = anyNew || (imported.count(name) == 0 && !isBankLoaded(stem(name, suffix).c_str()));
    if (!anyNew) return;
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
    const auto suffix = bankFileSuffix(settings);
    const auto isNew = [&](const std::string& name, const std::set<std::string>& imported) {
        return imported.count(name) == 0 && !support.isBankLoaded(stem(name, suffix).c_str());
    };
    auto imported = readImportedList(folder, settings);
    for (const auto& name : fileNames) {
        // Asked again for each file: a bank imported earlier in this run counts.
        if (!isNew(name, imported)) continue;
        auto file = createFileIO(settings);
        const auto path = folder + settings.getSeparator() + name;
        if (file->open(path.c_str(), "rb") != kFileOk) continue;
        // Made before the hold below, so it goes after it: a staging folder that is not put into the
        // library is removed with the library let go. The host's thread that makes the instance waits
        // for no write-back: the staged files' flush is only started, and the bank goes in at once.
        BankImport job(settings);
        const auto never = [] { return false; };
        const auto staged = job.stage(*file, never, StagedBankFlush::started);
        file->close();
        if (staged != BankImportResult::imported) continue;

        const auto library = support.holdLibrary();
        if (library == nullptr) continue;
        // Another process may have imported the file since the look above.
        imported = readImportedList(folder, settings);
        if (!isNew(name, imported) || !support.importAutoloadBank(job)) continue;
        imported.insert(name);
        writeImportedList(folder, settings, imported);
    }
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
