// The name cache "ambt.dat" and the marker files shared with instances in other processes.
#include "presets/PresetDatabase.h"

#include "presets/CCPFileIO.h"
#include "presets/NameCacheSeal.h"
#include "presets/PresetPaths.h"
#include "presets/TreeWalk.h"

#include <cstring>
#include <mutex>

namespace obel {

bool PresetDatabase::canOpen(const std::string& relativePath) const {
    return createFileIO(pathSettings)->fileExists(relativePath.c_str());
}

// Children are counted by their name files from number 0 on; a gap ends the count.
int PresetDatabase::countChildren(const std::string& folder, const FolderLevel& level) const {
    int count = 0;
    while (canOpen(joinPath(pathSettings, joinPath(pathSettings, folder, level.folderName(count)), level.nameFile)))
        ++count;
    return count;
}

int PresetDatabase::loadCache() {
    const auto cacheName = pathSettings.getCacheFileName();
    if (cacheName.empty()) return kPresetNotFound;
    auto io = createFileIO(pathSettings);
    if (rebuildFlag || io->openInDataFolder(cacheName.c_str(), "rb") != kFileOk) return rebuildCache(true);
    const int result = readCache(*io);
    io->close();
    return result;
}

// The cache and the session marker hold nothing the folders do not: the tree is read from the folders
// again whenever either is missing, damaged or not trusted. Each is written whole and takes its
// target's place in one rename, but is not flushed to the disk: they are written on the host's threads
// (the first instance's making, the last one's close), which wait for no write-back, and a flush there
// takes the time of every other program's pending writes. The system writes them back in its own time.
namespace {
// Closes a cache written whole, which then takes its place. The old cache goes first, so that the new
// one is renamed into a free name: on ext4 a rename over an existing file starts the write-back of the
// file renamed and waits for it (auto_da_alloc), which, beside other programs' unwritten data, is
// seconds of the host's close. Killed in between, the data folder holds no cache, which the next
// opening rebuilds from the folders as it does a stale one; a failed write leaves none either.
int closeIntoFreeName(CCPFileIO& cache, const PathSettings& settings) {
    createFileIO(settings)->deleteFile(settings.getCacheFileName().c_str());
    return cache.close();
}
}  // namespace

int PresetDatabase::rebuildCache(bool buildTree) {
    std::vector<std::unique_ptr<Bank>> tree;
    const int result = rebuildCacheReading(buildTree ? &tree : nullptr);
    if (buildTree) takeTree(tree, result);
    return result;
}

int PresetDatabase::rebuildCacheReading(std::vector<std::unique_ptr<Bank>>* tree) {
    const DeferredFileSync noFlush;
    auto io = createFileIO(pathSettings);
    int result = io->openInDataFolder(pathSettings.getCacheFileName().c_str(), "wb");
    if (result != kFileOk) {
        if (tree == nullptr) return result;
        // Without a writable cache the tree still comes from the folders.
        auto discard = createFileIO(pathSettings);
        return walkFolders(*discard, tree);
    }
    result = walkFolders(*io, tree);
    const int closed = closeIntoFreeName(*io, pathSettings);
    return result != kPresetOk ? result : closed;
}

// What was read stays, even when a name file vanished during the walk.
void PresetDatabase::takeTree(std::vector<std::unique_ptr<Bank>>& tree, int walked) {
    banks.swap(tree);
    tree.clear();
    treeReadFromFolders = walked == kPresetOk;
}

void PresetDatabase::writeCacheHeader(CCPFileIO& file) {
    chunks.attach(&file);  // a closed file only loses the cache, never the walk
    chunks.setTag(pathSettings.getProductWord().c_str());
    chunks.setPayload(codeBytes.data(), static_cast<int>(codeBytes.size()));
    chunks.write();
}

int PresetDatabase::writeCacheFromTree() {
    const DeferredFileSync noFlush;
    auto io = createFileIO(pathSettings);
    if (const int opened = io->openInDataFolder(pathSettings.getCacheFileName().c_str(), "wb"); opened != kFileOk)
        return opened;
    writeCacheHeader(*io);
    NameCacheSeal seal;
    seal.add(std::string(codeBytes.data(), codeBytes.size()));
    const auto put = [this, &seal](const char* tag, const std::string& text) {
        chunks.writeText(tag, text);
        seal.add(text);
    };
    put("NBBK", formatTwoDigits(storedBankCount()));
    walkTree(banks, TreeElement::presetLevel, [&put](const TreeElement& element) {
        if (element.level == TreeElement::bankLevel) {
            put("BANK", element.name());
            put("TYPE", element.bank->isUserBank() ? "USER" : "FACTORY");
            put("NBSB", formatTwoDigits(element.bank->subBankCount()));
        } else if (element.level == TreeElement::subBankLevel) {
            put("SBNK", element.name());
            put("NBPR", formatTwoDigits(element.subBank->presetCount()));
        } else {
            put("PRST", element.name());
        }
    });
    chunks.writeText(NameCacheSeal::kTag, seal.text());
    return closeIntoFreeName(*io, pathSettings);
}

bool PresetDatabase::foldersHoldMoreThanTree() const {
    const auto holds = [this](const std::string& folder, const FolderLevel& level, int count) {
        return canOpen(joinPath(pathSettings, joinPath(pathSettings, folder, level.folderName(count)), level.nameFile));
    };
    if (holds(pathSettings.getSaveFolder(), kBankFolders, storedBankCount())) return true;
    bool more = false;
    walkTree(banks, TreeElement::subBankLevel, [&](const TreeElement& element) {
        if (more) return;
        const auto folder = element.folder(pathSettings);
        more = element.level == TreeElement::bankLevel ? holds(folder, kSubBankFolders, element.bank->subBankCount())
                                                       : holds(folder, kPresetFolders, element.subBank->presetCount());
    });
    return more;
}

int PresetDatabase::writeCache(CCPFileIO& file, bool buildTree) {
    std::vector<std::unique_ptr<Bank>> tree;
    const int result = walkFolders(file, buildTree ? &tree : nullptr);
    if (buildTree) takeTree(tree, result);
    return result;
}

int PresetDatabase::walkFolders(CCPFileIO& file, std::vector<std::unique_ptr<Bank>>* tree) {
    writeCacheHeader(file);
    NameCacheSeal seal;
    seal.add(std::string(codeBytes.data(), codeBytes.size()));
    const auto put = [this, &seal](const char* tag, const std::string& text) {
        chunks.writeText(tag, text);
        seal.add(text);
    };

    const auto saveFolder = pathSettings.getSaveFolder();
    const int bankTotal = countChildren(saveFolder, kBankFolders);
    put("NBBK", formatTwoDigits(bankTotal));

    std::vector<std::unique_ptr<Bank>> built;
    int result = kPresetOk;
    for (int b = 0; b < bankTotal && result == kPresetOk; ++b) {
        const auto bankFolder = obel::bankFolderPath(pathSettings, b);
        std::string name;
        bool factory = false;
        result = readNameFile(pathSettings, joinPath(pathSettings, bankFolder, kBankNameFile), name, &factory);
        if (result != kFileOk) break;
        put("BANK", name);
        put("TYPE", factory ? "FACTORY" : "USER");
        auto bank = std::make_unique<Bank>(pathSettings);
        bank->setName(name);
        bank->setUserBank(!factory);

        const int subBankTotal = countChildren(bankFolder, kSubBankFolders);
        put("NBSB", formatTwoDigits(subBankTotal));
        for (int s = 0; s < subBankTotal && result == kPresetOk; ++s) {
            const auto subBankFolder = subBankFolderPath(pathSettings, bankFolder, s);
            result = readNameFile(pathSettings, joinPath(pathSettings, subBankFolder, kSubBankNameFile), name);
            if (result != kFileOk) break;
            put("SBNK", name);
            auto subBank = std::make_unique<SubBank>(pathSettings);
            subBank->setName(name);

            const int presetTotal = countChildren(subBankFolder, kPresetFolders);
            put("NBPR", formatTwoDigits(presetTotal));
            for (int p = 0; p < presetTotal && result == kPresetOk; ++p) {
                const auto presetFolder = presetFolderPath(pathSettings, bankFolder, s, p);
                result = readNameFile(pathSettings, joinPath(pathSettings, presetFolder, kPresetNameFile), name);
                if (result != kFileOk) break;
                put("PRST", name);
                auto preset = std::make_unique<Preset>();
                preset->setName(name);
                subBank->addPreset(std::move(preset));
            }
            bank->addSubBank(std::move(subBank));
        }
        bank->setIndex(static_cast<int>(built.size()));
        built.push_back(std::move(bank));
    }
    // Only a whole walk seals its cache: one cut short is rebuilt at its next reading.
    if (result == kPresetOk) chunks.writeText(NameCacheSeal::kTag, seal.text());
    if (tree != nullptr) tree->swap(built);
    return result;
}

int PresetDatabase::readCache(CCPFileIO& file) {
    if (const int attached = chunks.attach(&file); attached != kChunkOk) return attached;

    // Read into a tree of our own and take it only when the whole cache made sense and lists whole names.
    NameCacheSeal seal;
    const auto readChunk = [this, &seal](const char* tag) -> int {
        const int result = chunks.read(tag);
        if (result == kChunkOk) seal.add(chunks.payloadText());
        return result;
    };
    const auto readCount = [this, &readChunk](const char* tag, int& count) -> int {
        count = 0;
        const int result = readChunk(tag);
        if (result != kChunkOk) return result;
        chunks.payloadAsInt(count);
        return count > 0 ? kPresetOk : kCacheUnreadable;
    };

    if (const int result = readChunk(pathSettings.getProductWord().c_str()); result != kChunkOk) return result;
    std::array<char, 4> readCode{'0', '0', '0', '0'};
    std::memcpy(readCode.data(), chunks.payloadText().data(), std::min<std::size_t>(4, chunks.payloadText().size()));

    int bankTotal = 0;
    if (const int result = readCount("NBBK", bankTotal); result != kPresetOk) return result;

    std::vector<std::unique_ptr<Bank>> built;
    for (int b = 0; b < bankTotal; ++b) {
        auto bank = std::make_unique<Bank>(pathSettings);
        if (const int result = readChunk("BANK"); result != kChunkOk) return result;
        bank->setName(chunks.payloadText());
        if (const int result = readChunk("TYPE"); result != kChunkOk) return result;
        bank->setUserBank(chunks.payloadText() != "FACTORY");

        int subBankTotal = 0;
        if (const int result = readCount("NBSB", subBankTotal); result != kPresetOk) return result;
        for (int s = 0; s < subBankTotal; ++s) {
            auto subBank = std::make_unique<SubBank>(pathSettings);
            if (const int result = readChunk("SBNK"); result != kChunkOk) return result;
            subBank->setName(chunks.payloadText());
            int presetTotal = 0;
            if (const int result = readCount("NBPR", presetTotal); result != kPresetOk) return result;
            for (int p = 0; p < presetTotal; ++p) {
                if (const int result = readChunk("PRST"); result != kChunkOk) return result;
                auto preset = std::make_unique<Preset>();
                preset->setName(chunks.payloadText());
                subBank->addPreset(std::move(preset));
            }
            bank->addSubBank(std::move(subBank));
        }
        built.push_back(std::move(bank));
    }
    // A cache of first words (the previous version's) has no seal; it would name other elements.
    const std::string sealed = seal.text();
    if (const int result = chunks.read(NameCacheSeal::kTag); result != kChunkOk) return kCacheUnreadable;
    if (chunks.payloadText() != sealed) return kCacheUnreadable;

    codeBytes = readCode;
    banks.clear();
    for (auto& bank : built) addBank(std::move(bank), false);
    treeReadFromFolders = false;
    return kPresetOk;
}

int PresetDatabase::countRunningInstances() {
    int count = 0;
    const auto runningMarker = pathSettings.getRunningMarker();
    for (const auto& file : createFileIO(pathSettings)->fileNames(pathSettings.getProductName().c_str()))
        if (file.compare(0, runningMarker.size(), runningMarker) == 0) ++count;
    return count;
}

void PresetDatabase::checkSessionMarker() {
    auto io = createFileIO(pathSettings);
    const auto session = pathSettings.getSessionFileName();
    const auto cache = pathSettings.getCacheFileName();
    if (io->fileExists(session.c_str()))
        io->deleteFile(session.c_str());  // the last lone instance ended cleanly: trust the cache
    else if (io->fileExists(cache.c_str()))
        io->deleteFile(cache.c_str());
}

void PresetDatabase::writeSessionMarker() {
    const DeferredFileSync noFlush;
    if (countRunningInstances() == 1) writeWholeFile(pathSettings, pathSettings.getSessionFileName(), "");
}

// Other processes learn of a change through the library's lock file, which counts the changes
// (LibraryChange): the change-marker files are neither written nor read.
int PresetDatabase::notifyOtherInstances() {
    const LibraryChange change(*this);
    changeMade = true;
    return kPresetOk;
}

// Looked at from the editor's idle: a glance at the lock file's count, and the tree read again (by the
// change scope, which waits for a change another process is making) only when another process changed
// it. The count is read under the library's lock, where no thread of this process writes it.
int PresetDatabase::syncWithOtherInstances() {
    const std::lock_guard<RankedRecursiveMutex> access(accessMutex());
    if (changeDepth > 0 || syncGuard || !lockFile.countMoved()) return kPresetOk;
    syncGuard = true;
    { const LibraryChange look(*this); }
    syncGuard = false;
    return kPresetOk;
}

}  // namespace obel
