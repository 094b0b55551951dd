// The identities of the stored tree's elements.
#include "presets/TreeIdentities.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace obel {

TreeIdentities::TreeIdentities(const std::vector<std::unique_ptr<Bank>>& banks, const PathSettings& settings)
    : banks(banks), settings(settings) {}

std::string TreeIdentities::fullPathOf(const std::string& relativePath) const {
    const auto dataFolder = settings.dataFolder(false);
    return dataFolder.empty() ? std::string() : dataFolder + "/" + relativePath;
}

namespace {
// The whole names of a preset, from its bank down, as the tree holds them.
std::vector<std::string> presetNamesOf(const TreeElement& element) {
    return {element.bank->getName(), element.subBank->getName(), element.preset->getName()};
}

// The whole names the preset's folders hold now, from its bank down (another program may have written
// them since the tree was read); false where one could not be read.
bool presetNamesOnDisk(const TreeElement& element, const PathSettings& settings, std::vector<std::string>& names) {
    const auto bankFolder = bankFolderPath(settings, element.bank->getIndex());
    const auto subBankFolder = subBankFolderPath(settings, bankFolder, element.subBank->getIndex());
    const auto presetFolder = joinPath(settings, subBankFolder, kPresetFolders.folderName(element.preset->getIndex()));
    names.assign(3, std::string());
    bool factory = false;  // a bank's type word is no part of its name
    return readNameFile(settings, joinPath(settings, bankFolder, kBankNameFile), names[0], &factory) == kFileOk &&
           readNameFile(settings, joinPath(settings, subBankFolder, kSubBankNameFile), names[1]) == kFileOk &&
           readNameFile(settings, joinPath(settings, presetFolder, kPresetNameFile), names[2]) == kFileOk;
}
}  // namespace

// One reading of every folder's token files first, copies settled next, and only then are tokens given,
// completed and proven, under the library's lock: a folder whose token another folder keeps too (a copy
// made by hand, or one half made, its digits copied before its proof) proves nothing by being completed.
void TreeIdentities::learn(bool mayGive) {
    std::vector<std::pair<TreeElement, FolderToken>> found;
    walkTree(banks, TreeElement::presetLevel, [&](const TreeElement& element) {
        if (element.identity().known()) return;
        const FolderToken read = readFolderToken(fullPathOf(element.folder(settings)));
        // A token that could not be read is not one that is gone: the folder is left as it is, and the element
        // known by this reading alone.
        element.setIdentity(read.reading == TokenReading::kept ? read.token : localElementToken());
        found.emplace_back(element, read);
    });
    if (found.empty()) return;
    settleCopies(mayGive);
    if (!mayGive) return;
    for (const auto& [element, read] : found) {
        if (read.reading == TokenReading::unreadable) continue;
        // Whole, or given a token of its own as a copy.
        if (read.reading == TokenReading::kept && (read.whole || element.identity() != read.token)) continue;
        const auto fullPath = fullPathOf(element.folder(settings));
        const FolderToken given = giveFolderToken(fullPath);
        if (given.reading != TokenReading::kept) continue;
        element.setIdentity(given.token);
        recordDigestIfNone(element, fullPath);
    }
}

void TreeIdentities::recordDigestIfNone(const TreeElement& element, const std::string& fullPath) const {
    if (element.level == TreeElement::presetLevel)
        recordPresetDigestIfNone(fullPath, element.identity(), namesDigest(presetNamesOf(element)));
}

void TreeIdentities::renew(const TreeElement& element, bool mayGive) const {
    const auto fullPath = fullPathOf(element.folder(settings));
    const ElementToken renewed = mayGive ? renewElementToken(fullPath) : ElementToken{};
    element.setIdentity(renewed.known() ? renewed : localElementToken());
    if (renewed.known()) recordDigestIfNone(element, fullPath);
}

// A folder copied by hand (in a file manager, or a whole bank copied) carries the token files of the
// element it was copied from. The folder that proves the token was given there keeps it; the others are
// new elements. Where that cannot be told (no folder, or more than one, proves it: a copy of a library from
// another disk, hard links, a file system without birth times), every one of them is a new element: none
// is proven to be the one a session or a menu named.
void TreeIdentities::settleCopies(bool mayGive) {
    // Sorted by token, each run of one token is the elements that keep it.
    std::vector<std::pair<std::uint64_t, TreeElement>> keepers;
    walkTree(banks, TreeElement::presetLevel, [&](const TreeElement& element) {
        const ElementToken& token = element.identity();
        if (token.known() && !token.local) keepers.emplace_back(token.value, element);
    });
    std::sort(keepers.begin(), keepers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t first = 0, end = 0; first < keepers.size(); first = end) {
        const std::uint64_t value = keepers[first].first;
        for (end = first + 1; end < keepers.size() && keepers[end].first == value;) ++end;
        if (end - first < 2) continue;
        std::vector<bool> madeHere;
        int made = 0;
        for (std::size_t i = first; i < end; ++i) {
            const FolderToken found = readFolderToken(fullPathOf(keepers[i].second.folder(settings)));
            madeHere.push_back(found.reading == TokenReading::kept && found.token.value == value && found.madeHere);
            if (madeHere.back()) ++made;
        }
        if (made != 1) copiedAway.insert(value);
        for (std::size_t i = first; i < end; ++i)
            if (made != 1 || !madeHere[i - first]) renew(keepers[i].second, mayGive);
    }
}

bool TreeIdentities::holdsWhatItNames(int b, int s, int p, bool mayGive) {
    bool holds = true;
    walkTree(banks, TreeElement::presetLevel, [&](const TreeElement& element) {
        if (element.level != TreeElement::presetLevel || element.b != b || element.s != s || element.p != p) return;
        const ElementToken token = element.identity();
        if (!token.known() || token.local) return;
        const auto fullPath = fullPathOf(element.folder(settings));
        ElementDigest recorded;
        if (!readElementDigest(fullPath, token, recorded)) return;
        std::vector<std::string> names;
        if (!presetNamesOnDisk(element, settings, names)) return;
        ElementDigest now{namesDigest(names), 0};
        // The sound is read only where it decides, or where a digest is written anew.
        if (now.names == recorded.names && !mayGive) return;
        if (!readSoundDigest(fullPath, now.sound)) return;
        if (now == recorded) return;
        if (now.names == recorded.names || now.sound == recorded.sound) {
            if (mayGive) recordElementDigest(fullPath, token, now);
            return;
        }
        holds = false;
        if (mayGive) renew(element, true);
    });
    return holds;
}

void TreeIdentities::followRename(int b, int s, int p) const {
    walkTree(banks, TreeElement::presetLevel, [&](const TreeElement& element) {
        if (element.level != TreeElement::presetLevel || element.b != b || element.s != s || element.p != p) return;
        const auto fullPath = fullPathOf(element.folder(settings));
        ElementDigest digest;
        if (!readElementDigest(fullPath, element.identity(), digest)) return;
        digest.names = namesDigest(presetNamesOf(element));
        recordElementDigest(fullPath, element.identity(), digest);
    });
}

bool TreeIdentities::wasCopied(const ElementToken& token) const {
    return token.known() && !token.local && copiedAway.count(token.value) > 0;
}

ElementIdentity TreeIdentities::of(int b, int s, int p) const {
    ElementIdentity element;
    if (b < 0 || b >= static_cast<int>(banks.size())) return element;
    const Bank& bank = *banks[static_cast<std::size_t>(b)];
    element.levels[0] = bank.getIdentity();
    element.depth = 1;
    if (s < 0) return element;
    const SubBank* subBank = bank.subBankAt(s);
    if (subBank == nullptr) return element;
    element.levels[1] = subBank->getIdentity();
    element.depth = 2;
    if (p < 0) return element;
    const Preset* preset = subBank->presetAt(p);
    if (preset == nullptr) return element;
    element.levels[2] = preset->getIdentity();
    element.depth = 3;
    return element;
}

int TreeIdentities::locate(const ElementIdentity& element, int& b, int& s, int& p) const {
    for (int level = std::min(element.depth, 3); level >= 1; --level) {
        const ElementToken& token = element.levels[static_cast<std::size_t>(level - 1)];
        if (!token.known()) continue;
        // No two elements keep one token (learn settles copies): the first keeper is the element. Kept by
        // none, the level above is looked for by its own token.
        bool found = false;
        walkTree(banks, level, [&](const TreeElement& candidate) {
            if (found || candidate.level != level || candidate.identity() != token) return;
            found = true;
            b = candidate.b;
            if (level > 1) s = candidate.s;
            if (level > 2) p = candidate.p;
        });
        if (found) return level;
    }
    return 0;
}

// One look at each folder of the levels the caller acts on: a handful of calls to the system, where
// reading the tree again reads a name file for every element.
bool TreeIdentities::foldersHold(int b, int s) const {
    const auto holds = [this](const std::string& folder, const ElementToken& token) {
        const auto fullPath = fullPathOf(folder);
        const ElementToken kept = readElementToken(fullPath);
        // An element known by this reading alone: its folder is still there and keeps no token of another.
        struct stat info {};
        if (token.local) return !kept.known() && ::stat(fullPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        return kept == token;
    };
    const int bankTotal = static_cast<int>(banks.size());
    for (int i = 0; i < bankTotal; ++i) {
        const Bank& bank = *banks[static_cast<std::size_t>(i)];
        if (!holds(bankFolderPath(settings, bank.getIndex()), bank.getIdentity())) return false;
    }
    const Bank* bank = b >= 0 && b < bankTotal ? banks[static_cast<std::size_t>(b)].get() : nullptr;
    if (bank == nullptr) return true;
    const auto bankFolder = bankFolderPath(settings, bank->getIndex());
    for (int i = 0; i < bank->subBankCount(); ++i) {
        const SubBank& subBank = *bank->subBankAt(i);
        if (!holds(subBankFolderPath(settings, bankFolder, subBank.getIndex()), subBank.getIdentity())) return false;
    }
    const SubBank* subBank = bank->subBankAt(s);
    if (subBank == nullptr) return true;
    const auto subBankFolder = subBankFolderPath(settings, bankFolder, subBank->getIndex());
    for (int i = 0; i < subBank->presetCount(); ++i) {
        const Preset& preset = *subBank->presetAt(i);
        if (!holds(joinPath(settings, subBankFolder, kPresetFolders.folderName(preset.getIndex())),
                   preset.getIdentity()))
            return false;
    }
    return true;
}

}  // namespace obel
