// Bank-file export: a bank, sub-bank or preset of the folder tree written as tagged chunks.
#include "presets/Bank.h"

#include "presets/BankFileFormat.h"
#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace obel {

namespace {
bool readNextWord(CCPFileIO& io, char* buffer) {
    buffer[0] = '\0';
    // A zero byte reads as an empty word: the end of the text for these files.
    return io.readWord(buffer) == kFileOk && buffer[0] != '\0';
}

bool isHeaderWord(const char* word) { return std::strcmp(word, "Nom") == 0 || word[0] == '#'; }

// Reads a parameter text file as name/value word pairs. While recogniseHeaders is set, a name
// word "Nom" or one beginning with '#' skips the rest of its line; with headersEndAtFirstValue
// the first value read clears the flag (patch files share one flag per preset).
// Returns false when the file ends with a name that has no value.
bool readWordPairs(CCPFileIO& io, bool& recogniseHeaders, bool headersEndAtFirstValue,
                   std::vector<std::unique_ptr<ParameterEntry>>& pairs) {
    char name[kNameBufferSize];
    char value[kNameBufferSize];
    char skipped[kNameBufferSize];
    while (readNextWord(io, name)) {
        if (recogniseHeaders && isHeaderWord(name)) {
            io.skipLine(kNameBufferSize, skipped);
            continue;
        }
        if (!readNextWord(io, value)) return false;
        if (headersEndAtFirstValue) recogniseHeaders = false;
        pairs.push_back(std::make_unique<ParameterEntry>(name, value));
    }
    return true;
}

int readParametres(const PathSettings& settings, const std::string& presetFolder, Preset& preset) {
    auto io = createFileIO(settings);
    const auto path = joinPath(settings, presetFolder, kParametresFile);
    if (const int result = io->openInDataFolder(path.c_str(), "rb"); result != kFileOk) return result;
    bool recogniseHeaders = true;
    std::vector<std::unique_ptr<ParameterEntry>> pairs;
    readWordPairs(*io, recogniseHeaders, false, pairs);  // a last name without value is dropped
    io->close();
    for (auto& pair : pairs) preset.appendEntry(std::move(pair));
    return kFileOk;
}

std::string fullPathOf(const PathSettings& settings, const std::string& relativePath) {
    return joinPath(settings, settings.dataFolder(false), relativePath);
}

int readPatchFiles(const PathSettings& settings, const std::string& presetFolder, Preset& preset) {
    auto lister = createFileIO(settings);
    std::vector<std::string> names;
    for (const auto& file : lister->fileNames(presetFolder.c_str()))
        if (bankfile::isPatchFileName(file)) names.push_back(file);
    // Byte order rather than the order of the directory listing: the same folder always gives
    // the same bank file.
    std::sort(names.begin(), names.end());

    bool recogniseHeaders = true;
    for (const auto& fileName : names) {
        auto io = createFileIO(settings);
        const auto path = joinPath(settings, presetFolder, fileName);
        if (io->openInDataFolder(path.c_str(), "rb") != kFileOk) return kFileOpenFailed;
        auto patch = std::make_unique<PresetPatch>();
        patch->setFileName(fileName.c_str());
        std::vector<std::unique_ptr<ParameterEntry>> pairs;
        const bool complete = readWordPairs(*io, recogniseHeaders, true, pairs);
        io->close();
        if (!complete) {
            noteFileFailure(fullPathOf(settings, path), EBADMSG);
            return kBankFileDanglingName;
        }
        for (auto& pair : pairs) patch->appendEntry(std::move(pair));
        preset.appendPatch(std::move(patch));
    }
    return kFileOk;
}

std::vector<int> allUpTo(int count) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(i);
    return numbers;
}

// The folders of `level` numbered 0, 1 ... in parent whose name file opens, up to the first number that
// has no folder. A folder of that number is there but cannot be read: the open of its name file, again,
// notes why, and its code fails the count.
int countReadableFolders(const PathSettings& settings, const std::string& parent, const FolderLevel& level) {
    auto io = createFileIO(settings);
    for (int count = 0;; ++count) {
        const std::string folder = level.folderName(count);
        const auto nameFilePath = joinPath(settings, joinPath(settings, parent, folder), level.nameFile);
        if (io->fileExists(nameFilePath.c_str())) continue;
        if (!io->hasFolderNamed(parent.c_str(), folder.c_str())) return count;
        const int result = io->openInDataFolder(nameFilePath.c_str(), "r");
        if (result != kFileOk) return result;
        io->close();  // readable by now
    }
}
}  // namespace

int Bank::countBankFolders(const std::string& saveFolder) const {
    auto io = createFileIO(*pathSettings);
    int count = 0;
    while (io->fileExists(joinPath(*pathSettings, bankFolderPathIn(saveFolder, count), kBankNameFile).c_str())) ++count;
    return count;
}

int Bank::countSubBankFolders(const std::string& bankFolder) const {
    return countReadableFolders(*pathSettings, bankFolder, kSubBankFolders);
}

int Bank::countPresetFolders(const std::string& bankFolder, int subBank) const {
    return countReadableFolders(*pathSettings, subBankFolderPath(*pathSettings, bankFolder, subBank), kPresetFolders);
}

std::string Bank::bankFolderPathIn(const std::string& saveFolder, int bankNumber) const {
    return joinPath(*pathSettings, saveFolder, kBankFolders.folderName(bankNumber));
}

int Bank::exportToFile(CCPFileIO* file, int level, const std::string& saveFolder, int bankIndex, int subBankIndex,
                       int presetIndex) {
    if (level < kExportWholeBank || level > kExportPreset) return kBankFileOk;
    exportLevel = level;
    exportSubBank = level >= kExportSubBank ? subBankIndex : -1;
    exportPreset = level == kExportPreset ? presetIndex : -1;
    folderPath = bankFolderPathIn(saveFolder, bankIndex);

    if (const int result = chunks.attach(file); result != kChunkOk) return result;
    if (const int result = loadSelectionFromFolders(); result != kFileOk) return result;
    // A file of no preset would restore nothing.
    int presets = 0;
    for (int s = 0; s < subBankCount(); ++s) presets += subBankAt(s)->presetCount();
    if (presets == 0) {
        const auto exported =
            exportLevel == kExportWholeBank ? folderPath : subBankFolderPath(*pathSettings, folderPath, exportSubBank);
        noteFileFailure(fullPathOf(*pathSettings, exported), ENODATA);
        return kBankFileNoPreset;
    }
    return writeChunks();
}

int Bank::loadSelectionFromFolders() {
    // Names are whole, as the library lists them: a factory bank's type word is no part of its name, and
    // the file carries the bare name (its import makes a user bank).
    std::string text;
    bool factory = false;
    const auto readName = [this, &text](const std::string& folder, const char* nameFile, bool* isFactory = nullptr) {
        return readNameFile(*pathSettings, joinPath(*pathSettings, folder, nameFile), text, isFactory);
    };
    if (const int result = readName(folderPath, kBankNameFile, &factory); result != kFileOk) return result;
    setName(text);

    const int subBanks = exportLevel == kExportWholeBank ? countSubBankFolders(folderPath) : 1;
    if (subBanks < 0) return subBanks;
    const auto subBankNumbers = exportLevel == kExportWholeBank ? allUpTo(subBanks) : std::vector<int>{exportSubBank};
    for (const int s : subBankNumbers) {
        const auto subBankFolder = subBankFolderPath(*pathSettings, folderPath, s);
        if (const int result = readName(subBankFolder, kSubBankNameFile); result != kFileOk) return result;
        auto subBank = std::make_unique<SubBank>(*pathSettings);
        subBank->setName(text);

        const int presets = exportLevel == kExportPreset ? 1 : countPresetFolders(folderPath, s);
        if (presets < 0) return presets;
        const auto presetNumbers = exportLevel == kExportPreset ? std::vector<int>{exportPreset} : allUpTo(presets);
        for (const int p : presetNumbers) {
            const auto presetFolder = presetFolderPath(*pathSettings, folderPath, s, p);
            if (const int result = readName(presetFolder, kPresetNameFile); result != kFileOk) return result;
            auto preset = std::make_unique<Preset>();
            preset->setName(text);
            if (const int result = readParametres(*pathSettings, presetFolder, *preset); result != kFileOk)
                return result;
            if (const int result = readPatchFiles(*pathSettings, presetFolder, *preset); result != kFileOk)
                return result;
            subBank->addPreset(std::move(preset));
        }
        addSubBank(std::move(subBank));
    }
    return kFileOk;
}

int Bank::writeChunks() {
    // Keep writing after a failure (the file object discards a failed file at close) but report
    // the first failure.
    int firstFailure = kChunkOk;
    const auto note = [&firstFailure](int result) {
        if (firstFailure == kChunkOk && result != kChunkOk) firstFailure = result;
    };
    const auto writePairs = [&](int count, auto entryAt) {
        note(chunks.writeNumber(bankfile::kPairCountTag, count));
        for (int i = 0; i < count; ++i) {
            const ParameterEntry* entry = entryAt(i);
            note(chunks.writeText(bankfile::kPairNameTag, entry->getName()));
            note(chunks.writeText(bankfile::kPairValueTag, entry->getValue()));
        }
        chunks.flush();
    };

    chunks.setTag(pathSettings->getProductWord().c_str());
    note(chunks.setPayload(codeBytes.data(), static_cast<int>(codeBytes.size())));
    note(chunks.write());
    note(chunks.writeText(bankfile::kBankTag, getName()));
    note(chunks.writeNumber(bankfile::kSubBankCountTag, subBankCount()));
    for (int s = 0; s < subBankCount(); ++s) {
        const SubBank& subBank = *subBankAt(s);
        note(chunks.writeText(bankfile::kSubBankTag, subBank.getName()));
        note(chunks.writeNumber(bankfile::kPresetCountTag, subBank.presetCount()));
        for (int p = 0; p < subBank.presetCount(); ++p) {
            const Preset& preset = *subBank.presetAt(p);
            note(chunks.writeText(bankfile::kPresetTag, preset.getName()));
            writePairs(preset.entryCount(), [&preset](int i) { return preset.entryAt(i); });
            note(chunks.writeNumber(bankfile::kPatchCountTag, preset.patchCount()));
            for (int t = 0; t < preset.patchCount(); ++t) {
                const PresetPatch& patch = *preset.patchAt(t);
                note(chunks.writeText(bankfile::kPatchTag, patch.getFileName()));
                writePairs(patch.entryCount(), [&patch](int i) { return patch.entryAt(i); });
            }
        }
    }
    return firstFailure;
}

}  // namespace obel
