// The library's folder changes: their records, their steps, and the recovery of those cut short.
#include "presets/TreeChange.h"

#include "platform/LockFile.h"
#include "platform/RegularFile.h"
#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <map>
#include <set>
#include <sstream>

namespace obel {

namespace {

constexpr const char* kRecordPrefix = ".change-";
constexpr const char* kRecordHeader = "tree change 1";
constexpr const char* kUndoState = "undo";
constexpr const char* kFinishState = "finish";
constexpr std::size_t kMaxRecordBytes = 64u << 20;

using RecordedMove = TreeChange::Move;

std::string privatePrefix(const std::string& token) { return ".c" + token + "-"; }

std::string recordPath(const PathSettings& settings, const std::string& token) {
    return joinPath(settings, settings.getSaveFolder(), kRecordPrefix + token);
}

std::string fullPath(const PathSettings& settings, const std::string& relative) {
    return settings.dataFolder(false) + "/" + relative;
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Whether `folder`/`name` is there: asked of the system for that one name, since a level of the tree may
// hold a thousand presets and a change moves a few. Not a change of the disk, so not the file layer's.
bool exists(const PathSettings& settings, const std::string& folder, const std::string& name) {
    struct stat info {};
    return ::lstat(fullPath(settings, joinPath(settings, folder, name)).c_str(), &info) == 0;
}

bool isFolder(const PathSettings& settings, const std::string& folder, const std::string& name) {
    struct stat info {};
    return ::lstat(fullPath(settings, joinPath(settings, folder, name)).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `folder`/`from` takes the name `to`: a file replaces its target in one step, a folder takes a free
// name (the file layer refuses to replace a folder that holds anything).
int rename(const PathSettings& settings, CCPFileIO& io, const std::string& folder, const std::string& from,
           const std::string& to) {
    if (isFolder(settings, folder, from)) return io.renameInFolder(folder.c_str(), from.c_str(), to.c_str());
    return io.replaceFile(joinPath(settings, folder, from).c_str(), joinPath(settings, folder, to).c_str());
}

// Every move whose private name is still there takes its new place (finish) or its old one (undo), or
// goes; a move already settled is passed over, so a recovery cut short can run again. 0 or the first
// error (the others are tried all the same).
int settle(const PathSettings& settings, const std::vector<RecordedMove>& moves, bool finish) {
    auto io = createFileIO(settings);
    int firstError = kFileOk;
    for (const auto& move : moves) {
        if (!exists(settings, move.folder, move.temporary)) continue;
        const std::string target = finish ? move.to : move.isNew ? std::string() : move.from;
        const int result = target.empty() ? io->deleteFolder(joinPath(settings, move.folder, move.temporary).c_str())
                                          : rename(settings, *io, move.folder, move.temporary, target);
        if (result != kFileOk && firstError == kFileOk) firstError = result;
    }
    return firstError;
}

// A folder of the tree may take only a name that is free once everything moves out of the way: a
// folder there that the library does not know (behind a gap in the numbers, say) is never replaced.
int checkTargetsAreFree(const PathSettings& settings, const std::vector<RecordedMove>& moves) {
    std::set<std::pair<std::string, std::string>> leaving;
    for (const auto& move : moves)
        if (!move.isNew) leaving.emplace(move.folder, move.from);
    for (const auto& move : moves) {
        if (move.to.empty() || leaving.count({move.folder, move.to}) != 0) continue;
        if (isFolder(settings, move.folder, move.to)) {
            noteFileFailure(fullPath(settings, joinPath(settings, move.folder, move.to)), EEXIST);
            return kFileOperationFailed;
        }
    }
    return kFileOk;
}

std::set<std::string> foldersOf(const std::vector<RecordedMove>& moves) {
    std::set<std::string> folders;
    for (const auto& move : moves) folders.insert(move.folder);
    return folders;
}

// What remains under the change's private names once it is settled: the file layer's temporaries of
// new content that a kill cut short.
void removePrivateLeftovers(const PathSettings& settings, const std::vector<RecordedMove>& moves,
                            const std::string& token) {
    auto io = createFileIO(settings);
    const std::string prefix = privatePrefix(token);
    for (const auto& folder : foldersOf(moves))
        for (const auto& list : {io->fileNames(folder.c_str()), io->folderNames(folder.c_str())})
            for (const auto& name : list)
                if (startsWith(name, prefix)) io->deleteFolder(joinPath(settings, folder, name).c_str());
}

// The renames of a change reach the disk before the change goes on (before its record says it is to
// be finished, before the record goes); under a DeferredFileSync, with everything else at its sync.
int flushFolders(const PathSettings& settings, const std::vector<RecordedMove>& moves) {
    if (DeferredFileSync::isActive()) return kFileOk;
    for (const auto& folder : foldersOf(moves))
        if (!flushToDisk(fullPath(settings, folder))) return kFileWriteFailed;
    return kFileOk;
}

std::string recordText(bool finish, const std::vector<RecordedMove>& moves) {
    std::string text = std::string(kRecordHeader) + "\n" + (finish ? kFinishState : kUndoState) + "\n";
    for (const auto& move : moves)
        text += move.folder + "\t" + move.from + "\t" + move.temporary + "\t" + move.to + "\t" +
                (move.isNew ? "new" : "old") + "\n";
    return text;
}

bool parseRecord(const std::string& text, bool& finish, std::vector<RecordedMove>& moves) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kRecordHeader || !std::getline(lines, line)) return false;
    if (line != kFinishState && line != kUndoState) return false;
    finish = line == kFinishState;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        // A name of a move is one name in its folder, never a path (the record is ours, but it lies in
        // the player's folder).
        if (fields.size() != 5 || fields[2].empty()) return false;
        for (std::size_t i = 1; i < 4; ++i)
            if (fields[i].find_first_of("/\\") != std::string::npos || fields[i] == "." || fields[i] == "..")
                return false;
        if (fields[0].find("..") != std::string::npos) return false;
        moves.push_back({fields[0], fields[1], fields[2], fields[3], fields[4] == "new"});
    }
    return true;
}

}  // namespace

TreeChange::TreeChange(const PathSettings& settings) : settings(settings), token(uniqueToken()) {}

TreeChange::~TreeChange() {
    if (begun) undo();
}

std::string TreeChange::privateName() { return privatePrefix(token) + std::to_string(nextName++); }

void TreeChange::move(const std::string& folder, const std::string& from, const std::string& to) {
    if (from == to) return;
    const bool isNew = startsWith(from, ".");
    moves.push_back({folder, from, isNew ? from : privateName(), to, isNew});
}

int TreeChange::writeRecord(bool finish) {
    const auto path = recordPath(settings, token);
    if (const int result = writeWholeFile(settings, path, recordText(finish, moves)); result != kFileOk) return result;
    // The record's name reaches the disk with it: from here on the change cannot be lost half made.
    if (DeferredFileSync::isActive()) return kFileOk;
    return flushToDisk(fullPath(settings, settings.getSaveFolder())) ? kFileOk : kFileWriteFailed;
}

int TreeChange::begin() {
    if (begun) return kFileOk;
    // A fresh library has no save folder yet: the record lies there.
    if (const int made = createFileIO(settings)->createFolder("", settings.getSaveFolder().c_str()); made != kFileOk)
        return made;
    if (const int result = writeRecord(false); result != kFileOk) {
        createFileIO(settings)->deleteFile(recordPath(settings, token).c_str());
        return result;
    }
    begun = true;
    return kFileOk;
}

int TreeChange::commit() {
    if (moves.empty()) {
        undo();
        return kFileOk;
    }
    if (const int result = begin(); result != kFileOk) return result;
    const std::vector<RecordedMove> recorded = moves;
    auto io = createFileIO(settings);
    if (const int result = checkTargetsAreFree(settings, recorded); result != kFileOk) {
        undo();
        return result;
    }

    // Out of the way.
    for (const auto& move : moves) {
        if (move.isNew) continue;
        if (const int result = io->renameInFolder(move.folder.c_str(), move.from.c_str(), move.temporary.c_str());
            result != kFileOk) {
            undo();
            return result;
        }
    }
    int result = flushFolders(settings, recorded);
    if (result == kFileOk) result = writeRecord(true);
    if (result != kFileOk) {
        undo();
        return result;
    }
    // Made: from here on only forward.
    begun = false;
    result = settle(settings, recorded, true);
    if (result == kFileOk) result = flushFolders(settings, recorded);
    if (result != kFileOk) return result;  // the record stays for the next opening
    io->deleteFile(recordPath(settings, token).c_str());
    moves.clear();
    return kFileOk;
}

void TreeChange::undo() {
    if (!begun) return;
    begun = false;
    const std::vector<RecordedMove> recorded = std::move(moves);
    moves.clear();
    // Left for the next opening when it cannot be undone now.
    if (settle(settings, recorded, false) != kFileOk) return;
    removePrivateLeftovers(settings, recorded, token);
    createFileIO(settings)->deleteFile(recordPath(settings, token).c_str());
}

int rewriteTreeFile(const PathSettings& settings, const std::string& folder, const std::string& fileName,
                    const std::string& bytes) {
    TreeChange change(settings);
    const auto staged = change.privateName();
    change.move(folder, staged, fileName);
    int result = change.begin();
    if (result == kFileOk) result = writeWholeFile(settings, joinPath(settings, folder, staged), bytes);
    if (result == kFileOk) result = change.commit();
    if (result != kFileOk) change.undo();
    return result;
}

int recoverTreeChanges(const PathSettings& settings) {
    auto io = createFileIO(settings);
    const auto saveFolder = settings.getSaveFolder();
    int recovered = 0;
    for (const auto& name : io->fileNames(saveFolder.c_str())) {
        if (!startsWith(name, kRecordPrefix)) continue;
        const auto path = joinPath(settings, saveFolder, name);
        // A record whose own write was cut short: its change never began.
        if (name.find(".part-") != std::string::npos) {
            io->deleteFile(path.c_str());
            continue;
        }
        std::string text;
        bool finish = false;
        std::vector<RecordedMove> moves;
        if (readRegularFile(fullPath(settings, path), text, kMaxRecordBytes) != FileReadStatus::ok ||
            !parseRecord(text, finish, moves)) {
            std::printf("[ERROR] A change of the preset library that was cut short cannot be read: %s\n",
                        fullPath(settings, path).c_str());
            continue;
        }
        if (settle(settings, moves, finish) != kFileOk || flushFolders(settings, moves) != kFileOk) {
            std::printf("[ERROR] A change of the preset library that was cut short cannot be %s yet: %s\n",
                        finish ? "finished" : "undone", fullPath(settings, path).c_str());
            continue;
        }
        removePrivateLeftovers(settings, moves, name.substr(std::string(kRecordPrefix).size()));
        io->deleteFile(path.c_str());
        ++recovered;
    }
    return recovered;
}

}  // namespace obel
