// Bank-file import: a file of tagged chunks read into a new bank, then written as one new bank folder.
#include "presets/Bank.h"

#include "presets/BankFileFormat.h"
#include "presets/CCPFileIO.h"
#include "presets/NameWords.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace obel {

namespace {
// Every chunk but the second is taken by its position in the file, whatever its tag.
int readText(ChunkFile& chunks, const char* tag, std::string& text) {
    if (const int result = chunks.read(tag); result != kChunkOk) return result;
    text = chunks.payloadText().c_str();  // a name ends at a stored NUL byte
    return kChunkOk;
}

// A name as its name file will give it back (wholeNameOf): up to a stored NUL byte, less trailing blanks
// and line ends; a bank's name less a trailing type word, since an imported bank is a user bank. A name
// of more than kLongestStoredName bytes is cut there, as the library cuts every name it reads, but
// between two characters (ChunkExcess::cut). `whole`: nothing was trimmed off it.
int readName(ChunkFile& chunks, const char* tag, std::string& name, bool isBank = false, bool* whole = nullptr) {
    if (const int result = chunks.read(tag, ChunkExcess::cut); result != kChunkOk) return result;
    bool factory = false;
    const std::string payload = chunks.payloadText();
    name = isBank ? wholeNameOf(payload, &factory) : wholeNameOf(payload);
    if (whole != nullptr) *whole = name == payload;
    return kChunkOk;
}

// A level's names as they were read, and whether each came whole (readName).
using LevelNames = std::vector<std::pair<std::string, bool>>;

// The names a level of the file takes in the library, none alike: each keeps its own unless a sibling
// has it, a whole name before one that reading trimmed ("Lead " beside "Lead") and an earlier before a
// later one; the one that cannot keep it takes a number after it, as a name saved as new does.
std::vector<std::string> siblingNames(const LevelNames& read) {
    std::vector<std::string> names(read.size());
    std::set<std::string> taken;
    std::vector<std::size_t> renamed;
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].second && taken.insert(read[i].first).second)
            names[i] = read[i].first;
        else
            renamed.push_back(i);
    }
    for (const std::size_t i : renamed) {
        const auto& name = read[i].first;
        names[i] = taken.count(name) == 0 ? name : numberedName(name, [&taken](const std::string& candidate) {
            return taken.count(candidate) != 0;
        });
        taken.insert(names[i]);
    }
    return names;
}

// A count that is not a number, or below the minimum, refuses the file.
int readCount(ChunkFile& chunks, const char* tag, int minimum, int& count) {
    if (const int result = chunks.read(tag); result != kChunkOk) return result;
    count = minimum - 1;
    chunks.payloadAsInt(count);
    return count < minimum ? static_cast<int>(kBankFileBadCount) : static_cast<int>(kChunkOk);
}

// count PARA/PARV pairs. A word of 256 bytes or more leaves its entry without that word.
template <typename Owner>
int readPairs(ChunkFile& chunks, int count, Owner& owner) {
    std::string name;
    std::string value;
    for (int i = 0; i < count; ++i) {
        if (const int result = readText(chunks, bankfile::kPairNameTag, name); result != kChunkOk) return result;
        if (const int result = readText(chunks, bankfile::kPairValueTag, value); result != kChunkOk) return result;
        auto entry = std::make_unique<ParameterEntry>();
        entry->setName(name.c_str());
        entry->setValue(value.c_str());
        owner.appendEntry(std::move(entry));
    }
    return kChunkOk;
}

std::string pairLines(int count, const std::function<const ParameterEntry*(int)>& entryAt) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const ParameterEntry* entry = entryAt(i);
        lines += std::string(entry->getName()) + " " + entry->getValue() + "\n";
    }
    return lines;
}
}  // namespace

int Bank::importFromFile(const std::string& saveFolder, const std::string& stagingName, CCPFileIO* file,
                         const std::function<bool()>& stop, StagedBankFlush flush) {
    if (const int result = chunks.attach(file); result != kChunkOk) return result;
    // Everything is read and checked before anything is written.
    if (const int result = readChunks(stop); result != kBankFileOk) {
        clearSubBankList();
        return result;
    }
    return writeImportedTree(saveFolder, stagingName, stop, flush);
}

int Bank::readFromFile(CCPFileIO* file) {
    if (const int result = chunks.attach(file); result != kChunkOk) return result;
    const int result = readChunks([] { return false; });
    if (result != kBankFileOk) clearSubBankList();
    return result;
}

int Bank::readChunks(const std::function<bool()>& stop) {
    if (const int result = chunks.read(pathSettings->getProductWord().c_str()); result != kChunkOk) return result;
    const auto header = chunks.payloadText();
    codeBytes.fill('0');
    std::copy_n(header.begin(), std::min(header.size(), codeBytes.size()), codeBytes.begin());

    std::string text;
    if (const int result = readName(chunks, bankfile::kBankTag, text, true); result != kChunkOk) return result;
    if (!chunks.tagMatched()) return kBankFileNotABank;
    setName(text);

    int subBanksInFile = 0;
    if (const int result = readCount(chunks, bankfile::kSubBankCountTag, 1, subBanksInFile); result != kChunkOk)
        return result;
    LevelNames subBankNames;
    for (int s = 0; s < subBanksInFile; ++s) {
        auto subBank = std::make_unique<SubBank>(*pathSettings);
        bool whole = true;
        if (const int result = readName(chunks, bankfile::kSubBankTag, text, false, &whole); result != kChunkOk)
            return result;
        subBankNames.emplace_back(text, whole);
        // An empty sub-bank (the export writes one with a count of 0) comes back as an empty folder.
        int presetsInFile = 0;
        if (const int result = readCount(chunks, bankfile::kPresetCountTag, 0, presetsInFile); result != kChunkOk)
            return result;
        LevelNames presetNames;
        for (int p = 0; p < presetsInFile; ++p) {
            if (stop()) return kBankFileStopped;
            auto preset = std::make_unique<Preset>();
            if (const int result = readName(chunks, bankfile::kPresetTag, text, false, &whole); result != kChunkOk)
                return result;
            presetNames.emplace_back(text, whole);
            int count = 0;
            if (const int result = readCount(chunks, bankfile::kPairCountTag, 0, count); result != kChunkOk)
                return result;
            if (const int result = readPairs(chunks, count, *preset); result != kChunkOk) return result;
            int patchesInFile = 0;
            if (const int result = readCount(chunks, bankfile::kPatchCountTag, 0, patchesInFile); result != kChunkOk)
                return result;
            std::set<std::string> patchNames;
            for (int t = 0; t < patchesInFile; ++t) {
                auto patch = std::make_unique<PresetPatch>();
                if (const int result = readText(chunks, bankfile::kPatchTag, text); result != kChunkOk) return result;
                if (!bankfile::isSafePatchFileName(text)) return kBankFileUnsafeName;
                // Files written on a system that ignores letter case may name a patch "PATCH1";
                // the preset reader opens "Patch1". Two names that differ only in case would be
                // one file there: which one the sender meant cannot be told.
                text = bankfile::canonicalPatchFileName(text);
                if (!patchNames.insert(text).second) return kBankFileUnsafeName;
                patch->setFileName(text.c_str());
                if (const int result = readCount(chunks, bankfile::kPairCountTag, 0, count); result != kChunkOk)
                    return result;
                if (const int result = readPairs(chunks, count, *patch); result != kChunkOk) return result;
                preset->appendPatch(std::move(patch));
            }
            subBank->addPreset(std::move(preset));
        }
        const auto names = siblingNames(presetNames);
        for (int p = 0; p < subBank->presetCount(); ++p)
            subBank->presetAt(p)->setName(names[static_cast<std::size_t>(p)]);
        addSubBank(std::move(subBank));
    }
    const auto names = siblingNames(subBankNames);
    for (int s = 0; s < subBankCount(); ++s) subBankAt(s)->setName(names[static_cast<std::size_t>(s)]);
    return kBankFileOk;
}

int Bank::writeImportedTree(const std::string& saveFolder, const std::string& stagingName,
                            const std::function<bool()>& stop, StagedBankFlush flush) {
    // Written under a name the library never reads; PresetDatabase::addStagedBank puts it in place.
    // Thousands of small files reach the disk together before that, not one by one; a stopped import
    // flushes nothing, and one stopped during that flush leaves it to end on its own. What a stopped or
    // failed write leaves is the caller's to take away.
    const auto staging = joinPath(*pathSettings, saveFolder, stagingName);
    auto io = createFileIO(*pathSettings);
    DeferredFileSync flushTogether;
    bool written = io->createFolder("", saveFolder.c_str()) == kFileOk &&
                   io->createFolder(saveFolder.c_str(), stagingName.c_str()) == kFileOk && writeTreeInto(staging, stop);
    const auto dataFolder = pathSettings->dataFolder(false);
    if (written && flush == StagedBankFlush::awaited)
        written = !stop() && flushTogether.sync(dataFolder + "/" + staging, stop);
    if (!written) return stop() ? kBankFileStopped : kBankFileWriteFailed;
    folderPath = staging;
    return kBankFileOk;
}

bool Bank::forEachImportedFile(const std::function<bool(int subBank, int preset, const std::string& fileName,
                                                        const std::string& bytes)>& visit) const {
    if (!visit(-1, -1, kBankNameFile, getName())) return false;
    for (int s = 0; s < subBankCount(); ++s) {
        const SubBank& subBank = *subBankAt(s);
        if (!visit(s, -1, kSubBankNameFile, subBank.getName())) return false;
        for (int p = 0; p < subBank.presetCount(); ++p) {
            const Preset& preset = *subBank.presetAt(p);
            if (!visit(s, p, kPresetNameFile, preset.getName()) ||
                !visit(s, p, kParametresFile,
                       pairLines(preset.entryCount(), [&preset](int i) { return preset.entryAt(i); })))
                return false;
            for (int t = 0; t < preset.patchCount(); ++t) {
                const PresetPatch& patch = *preset.patchAt(t);
                if (!visit(s, p, patch.getFileName(),
                           pairLines(patch.entryCount(), [&patch](int i) { return patch.entryAt(i); })))
                    return false;
            }
        }
    }
    return true;
}

bool Bank::writeTreeInto(const std::string& bankFolder, const std::function<bool()>& stop) const {
    const PathSettings& settings = *pathSettings;
    auto io = createFileIO(settings);
    // Each folder is made as its name file, the first of its files, comes.
    return forEachImportedFile([&](int s, int p, const std::string& fileName, const std::string& bytes) {
        const bool subBankOwn = p < 0 && s >= 0;
        if (subBankOwn && fileName == kSubBankNameFile &&
            io->createFolder(bankFolder.c_str(), kSubBankFolders.folderName(s).c_str()) != kFileOk)
            return false;
        const auto subBankFolder = s >= 0 ? subBankFolderPath(settings, bankFolder, s) : std::string();
        if (p >= 0 && fileName == kPresetNameFile &&
            (stop() || io->createFolder(subBankFolder.c_str(), kPresetFolders.folderName(p).c_str()) != kFileOk))
            return false;
        const auto folder = p >= 0 ? presetFolderPath(settings, bankFolder, s, p) : s >= 0 ? subBankFolder : bankFolder;
        return writeWholeFile(settings, joinPath(settings, folder, fileName), bytes) == kFileOk;
    });
}

}  // namespace obel
