// The library's folder changes: their records, their steps, and the recovery of those cut short.
#include "presets/TreeChange.h"

#include "parameters/Fnv1a.h"
#include "platform/LockFile.h"
#include "platform/RegularFile.h"
#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace obel {

namespace {

constexpr const char* kRecordPrefix = ".change-";
constexpr const char* kRecordHeader = "tree change 2";
// The previous version's records, without the end line: used only where the folders prove them whole.
constexpr const char* kFirstRecordHeader = "tree change 1";
constexpr const char* kEndWord = "end";
constexpr const char* kUndoState = "undo";
constexpr const char* kFinishState = "finish";
constexpr const char* kTemporaryMark = ".part-";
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

// Where a move's element ends: its new place (finish), its old one (undo), or none (it goes).
std::string destinationOf(const RecordedMove& move, bool finish) {
    return finish ? move.to : move.isNew ? std::string() : move.from;
}

// Every move whose private name is still there takes its new place (finish) or its old one (undo), or
// goes; a move already settled is passed over, so a settling cut short can run again. 0 or the first
// error (the others are tried all the same).
int settle(const PathSettings& settings, const std::vector<RecordedMove>& moves, bool finish) {
    auto io = createFileIO(settings);
    int firstError = kFileOk;
    for (const auto& move : moves) {
        if (!exists(settings, move.folder, move.temporary)) continue;
        const std::string target = destinationOf(move, finish);
        const int result = target.empty() ? io->deleteFolder(joinPath(settings, move.folder, move.temporary).c_str())
                                          : rename(settings, *io, move.folder, move.temporary, target);
        if (result != kFileOk && firstError == kFileOk) firstError = result;
    }
    return firstError;
}

// A call that fails once (a passing error of the disk) is tried once more.
int settleWithRetry(const PathSettings& settings, const std::vector<RecordedMove>& moves, bool finish) {
    const int result = settle(settings, moves, finish);
    return result == kFileOk ? kFileOk : settle(settings, moves, finish);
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

// The file layer's temporaries of the moves' private names ("<private name>.part-..."), which a kill
// while new content was written leaves. Nothing else: a private name that the moves do not name is
// not the change's to remove.
void removeTemporariesOfMoves(const PathSettings& settings, const std::vector<RecordedMove>& moves) {
    auto io = createFileIO(settings);
    for (const auto& folder : foldersOf(moves))
        for (const auto& name : io->fileNames(folder.c_str()))
            for (const auto& move : moves)
                if (move.folder == folder && startsWith(name, move.temporary + kTemporaryMark)) {
                    io->deleteFile(joinPath(settings, folder, name).c_str());
                    break;
                }
}

// The renames of a change reach the disk before the change goes on (before its record says it is to
// be finished, before the record goes); under a DeferredFileSync, with everything else at its sync.
int flushFolders(const PathSettings& settings, const std::vector<RecordedMove>& moves) {
    if (DeferredFileSync::isActive()) return kFileOk;
    for (const auto& folder : foldersOf(moves))
        if (!flushToDisk(fullPath(settings, folder))) return kFileWriteFailed;
    return kFileOk;
}

// A new folder's own names (its files and sub-folders, theirs in turn) reach the disk with it.
bool flushFolderTree(const PathSettings& settings, CCPFileIO& io, const std::string& folder) {
    if (!flushToDisk(fullPath(settings, folder))) return false;
    for (const auto& child : io.folderNames(folder.c_str()))
        if (!flushFolderTree(settings, io, joinPath(settings, folder, child))) return false;
    return true;
}

// New content reaches the disk before the record says "finish": its files flush as they are written,
// the names in its folders here.
int flushNewContent(const PathSettings& settings, const std::vector<RecordedMove>& moves) {
    if (DeferredFileSync::isActive()) return kFileOk;
    auto io = createFileIO(settings);
    for (const auto& move : moves)
        if (move.isNew && isFolder(settings, move.folder, move.temporary) &&
            !flushFolderTree(settings, *io, joinPath(settings, move.folder, move.temporary)))
            return kFileWriteFailed;
    return kFileOk;
}

// A check of a record's bytes against damage, not against intent.
std::string checkOf(const std::string& bytes) {
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Fnv1a::of(bytes)));
    return text;
}

std::string endLine(std::size_t moveCount, const std::string& body) {
    return std::string(kEndWord) + " " + std::to_string(moveCount) + " " + checkOf(body);
}

std::string recordText(bool finish, const std::vector<RecordedMove>& moves) {
    std::string body = std::string(kRecordHeader) + "\n" + (finish ? kFinishState : kUndoState) + "\n";
    for (const auto& move : moves)
        body += move.folder + "\t" + move.from + "\t" + move.temporary + "\t" + move.to + "\t" +
                (move.isNew ? "new" : "old") + "\n";
    return body + endLine(moves.size(), body) + "\n";
}

// `name` is a private name of the change `token` (".c" + token + "-" + number), and of no other.
bool isPrivateNameOf(const std::string& name, const std::string& token) {
    const std::string prefix = privatePrefix(token);
    return name.size() > prefix.size() && startsWith(name, prefix) &&
           name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

bool parseMove(const std::string& line, RecordedMove& move) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    // A name of a move is one name in its folder, never a path (the record is ours, but it lies in the
    // player's folder).
    if (fields.size() != 5 || fields[2].empty() || (fields[4] != "new" && fields[4] != "old")) return false;
    for (std::size_t i = 1; i < 4; ++i)
        if (fields[i].find_first_of("/\\") != std::string::npos || fields[i] == "." || fields[i] == "..") return false;
    if (fields[0].find("..") != std::string::npos) return false;
    move = {fields[0], fields[1], fields[2], fields[3], fields[4] == "new"};
    return true;
}

enum class RecordVersion { current, first };

// A record's state and moves, when it is whole: its header, its state, its moves and (current version)
// the end line that counts them and checks every byte before it, each line ended. False for anything
// else: a record cut anywhere, damaged, or of a version this code does not know; and a record of the
// change `token` (its file's name) whose moves go through private names of another change: acting on
// it would move another change's elements, or find its own missing and close the hole they leave
// over an element that is only hidden.
bool parseRecord(const std::string& text, const std::string& token, RecordVersion& version, bool& finish,
                 std::vector<RecordedMove>& moves) {
    if (text.empty() || text.back() != '\n') return false;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
    }
    if (lines.size() < 3 || (lines[1] != kFinishState && lines[1] != kUndoState)) return false;
    finish = lines[1] == kFinishState;
    std::size_t moveEnd = lines.size();
    if (lines[0] == kRecordHeader) {
        version = RecordVersion::current;
        moveEnd = lines.size() - 1;
        const std::size_t bodyBytes = text.size() - lines.back().size() - 1;
        if (lines.back() != endLine(moveEnd - 2, text.substr(0, bodyBytes))) return false;
    } else if (lines[0] == kFirstRecordHeader) {
        version = RecordVersion::first;
    } else {
        return false;
    }
    for (std::size_t i = 2; i < moveEnd; ++i) {
        RecordedMove move;
        if (!parseMove(lines[i], move) || !isPrivateNameOf(move.temporary, token) ||
            (move.isNew && move.from != move.temporary))
            return false;
        moves.push_back(move);
    }
    return !moves.empty();
}

// A record of the previous version has no end line: it is taken as whole only when every private name
// of its change that the folders hold is one it names, so that no element of the change is left out of
// its settling.
bool namesEveryPrivateName(const PathSettings& settings, const std::vector<RecordedMove>& moves,
                           const std::string& token) {
    auto io = createFileIO(settings);
    std::set<std::pair<std::string, std::string>> named;
    for (const auto& move : moves) named.emplace(move.folder, move.temporary);
    for (const auto& folder : foldersOf(moves))
        for (const auto& list : {io->fileNames(folder.c_str()), io->folderNames(folder.c_str())})
            for (const auto& name : list)
                if (startsWith(name, privatePrefix(token)) && name.find(kTemporaryMark) == std::string::npos &&
                    named.count({folder, name}) == 0)
                    return false;
    return true;
}

// "P12" -> true; a name of a numbered sequence of the tree (P, B or I and a number as the library
// writes it).
bool isNumberedName(const std::string& name) {
    if (name.size() < 2 || folderLevelOf(name[0]) == nullptr) return false;
    if (name[1] == '0' && name.size() > 2) return false;
    return name.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The sequences in which a settled change found no element where one belonged (its content was gone
// before the settling: removed by hand, say): (folder, letter of the level).
std::set<std::pair<std::string, char>> holesLeft(const PathSettings& settings, const std::vector<RecordedMove>& moves,
                                                 bool finish) {
    std::set<std::pair<std::string, char>> holes;
    for (const auto& move : moves) {
        const std::string target = destinationOf(move, finish);
        if (isNumberedName(target) && !exists(settings, move.folder, target)) holes.emplace(move.folder, target[0]);
    }
    return holes;
}

// The folders of a sequence with a hole take the numbers 0, 1, 2 ... in their order, in a change of
// their own: a reader counts the folders up to the first missing number, and would not see the others.
// 0 or the error of that change (the sequence is as before then).
int closeHole(const PathSettings& settings, const std::string& folder, const FolderLevel& level) {
    std::vector<std::string> names;
    for (const auto& name : createFileIO(settings)->folderNames(folder.c_str()))
        if (name[0] == level.letter && isNumberedName(name)) names.push_back(name);
    // Without leading zeros, the shorter number is the smaller one.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    TreeChange closing(settings);
    planRenumbering(closing, folder, level, names);
    return closing.commit();
}

// The changes whose record is in the save folder and not settled yet, by token, with their direction:
// this process's own whose settling failed (the disk refused a call twice), and those a recovery read
// from their records and could not settle. No change begins before they are settled (another
// process's recovery reads the same records): one that moved their folders meanwhile would leave their
// records naming places that no longer hold them. A leaf lock.
struct Unsettled {
    std::vector<RecordedMove> moves;
    bool finish = false;
};
std::mutex& unsettledMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<std::string, Unsettled>& unsettledChanges() {
    static std::map<std::string, Unsettled> changes;
    return changes;
}

void keepUnsettled(const std::string& token, const std::vector<RecordedMove>& moves, bool finish) {
    const std::lock_guard<std::mutex> lock(unsettledMutex());
    unsettledChanges()[token] = {moves, finish};
}

void forgetUnsettled(const std::string& token) {
    const std::lock_guard<std::mutex> lock(unsettledMutex());
    unsettledChanges().erase(token);
}

// Those whose record is still there: a recovery, here or in another process, settles the others.
std::map<std::string, Unsettled> unsettledWithRecord(const PathSettings& settings) {
    std::map<std::string, Unsettled> left;
    {
        const std::lock_guard<std::mutex> lock(unsettledMutex());
        left = unsettledChanges();
    }
    for (auto it = left.begin(); it != left.end();) {
        if (exists(settings, settings.getSaveFolder(), kRecordPrefix + it->first)) {
            ++it;
        } else {
            forgetUnsettled(it->first);
            it = left.erase(it);
        }
    }
    return left;
}

// Set while the calling thread settles: the change that closes a hole begins then, and is neither
// refused for the records being settled nor settles them once more.
thread_local bool settlingRecords = false;

// The calling thread's counter (plain data, as the refusal below).
thread_local TreeChangeCounter* changeCounter = nullptr;

int countChange() { return changeCounter != nullptr ? changeCounter->countTreeChange() : kFileOk; }

// Settles every change kept unsettled. First every move of each; then, once no folder of any of them
// is out of the way, the holes a settled change found where its whole record proves an element
// belongs; then their records go. A change is settled again from its start when anything of that
// fails (what is settled already is passed over), so its record stays until its holes are closed. 0,
// or the error of the first call that still fails, noted by the file layer.
int settleUnsettledChanges(const PathSettings& settings) {
    const auto left = unsettledWithRecord(settings);
    if (left.empty()) return kFileOk;
    // Finished or undone, the folders are not what the others read before.
    if (const int counted = countChange(); counted != kFileOk) return counted;
    settlingRecords = true;
    int result = kFileOk;
    for (const auto& [token, change] : left) {
        int settled = settle(settings, change.moves, change.finish);
        if (settled == kFileOk) settled = flushFolders(settings, change.moves);
        if (settled == kFileOk) removeTemporariesOfMoves(settings, change.moves);
        if (result == kFileOk) result = settled;
    }
    for (auto it = left.begin(); result == kFileOk && it != left.end(); ++it) {
        for (const auto& [folder, letter] : holesLeft(settings, it->second.moves, it->second.finish))
            if (result == kFileOk) result = closeHole(settings, folder, *folderLevelOf(letter));
        if (result != kFileOk) break;
        createFileIO(settings)->deleteFile(recordPath(settings, it->first).c_str());
        forgetUnsettled(it->first);
    }
    settlingRecords = false;
    return result;
}

// Plain data: a thread of a host pays nothing for it at its end.
thread_local struct {
    const std::string* lockPath = nullptr;  // the refuser's, which outlives the refusal
    int error = 0;
} refusal;

}  // namespace

TreeChange::TreeChange(const PathSettings& settings) : settings(settings), token(uniqueToken()) {}

TreeChange::~TreeChange() {
    if (begun) undo();
}

std::string TreeChange::privateName() { return privatePrefix(token) + std::to_string(nextName++); }

void TreeChange::move(const std::string& folder, const std::string& from, const std::string& to) {
    if (from == to) return;
    const bool isNew = startsWith(from, privatePrefix(token));
    moves.push_back({folder, from, isNew ? from : privateName(), to, isNew});
}

int TreeChange::writeRecord(bool finish) {
    return writeWholeFile(settings, recordPath(settings, token), recordText(finish, moves));
}

int TreeChange::begin() {
    if (begun) return kFileOk;
    if (const int refused = treeChangeRefusal(settings); refused != kFileOk) return refused;
    if (const int counted = countChange(); counted != kFileOk) return counted;
    // A fresh library has no save folder yet: the record lies there.
    if (const int made = createFileIO(settings)->createFolder("", settings.getSaveFolder().c_str()); made != kFileOk)
        return made;
    int result = writeRecord(false);
    // The record's name reaches the disk with it: from here on the change cannot be lost half made.
    if (result == kFileOk && !DeferredFileSync::isActive() &&
        !flushToDisk(fullPath(settings, settings.getSaveFolder())))
        result = kFileWriteFailed;
    if (result != kFileOk) {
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
    int result = flushNewContent(settings, recorded);
    if (result == kFileOk) result = flushFolders(settings, recorded);
    // The record says "finish" once its new text has taken its name, which happens whole or not at all.
    if (result == kFileOk) result = writeRecord(true);
    if (result != kFileOk) {
        undo();
        return result;
    }
    // Made: from here on only forward, and the answer is success. What cannot be finished now stays
    // in the record for the next change's catch-up or the next opening, which nothing else touches.
    begun = false;
    moves.clear();
    if (!DeferredFileSync::isActive()) flushToDisk(fullPath(settings, settings.getSaveFolder()));
    if (settleWithRetry(settings, recorded, true) == kFileOk && flushFolders(settings, recorded) == kFileOk)
        io->deleteFile(recordPath(settings, token).c_str());
    else
        keepUnsettled(token, recorded, true);
    return kFileOk;
}

bool TreeChange::undo() {
    if (!begun) return true;
    begun = false;
    const std::vector<RecordedMove> recorded = std::move(moves);
    moves.clear();
    // Left for the next opening when it cannot be undone now.
    if (settleWithRetry(settings, recorded, false) != kFileOk) {
        keepUnsettled(token, recorded, false);
        return false;
    }
    removeTemporariesOfMoves(settings, recorded);
    createFileIO(settings)->deleteFile(recordPath(settings, token).c_str());
    return true;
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

TreeRecovery recoverTreeChanges(const PathSettings& settings) {
    auto io = createFileIO(settings);
    const auto saveFolder = settings.getSaveFolder();
    TreeRecovery recovery;
    std::set<std::string> read;
    for (const auto& name : io->fileNames(saveFolder.c_str())) {
        if (!startsWith(name, kRecordPrefix)) continue;
        const auto path = joinPath(settings, saveFolder, name);
        // A record whose own write was cut short: its change never began, or the record as it was
        // before that write is beside it.
        if (name.find(kTemporaryMark) != std::string::npos) {
            io->deleteFile(path.c_str());
            continue;
        }
        const std::string token = name.substr(std::string(kRecordPrefix).size());
        std::string text;
        RecordVersion version = RecordVersion::current;
        bool finish = false;
        std::vector<RecordedMove> moves;
        if (readRegularFile(fullPath(settings, path), text, kMaxRecordBytes) != FileReadStatus::ok ||
            !parseRecord(text, token, version, finish, moves) ||
            (version == RecordVersion::first && !namesEveryPrivateName(settings, moves, token))) {
            recovery.unusable.push_back(fullPath(settings, path));
            continue;
        }
        keepUnsettled(token, moves, finish);
        read.insert(token);
    }
    // Settled together with this process's own: the holes wait until no folder is out of the way.
    const int result = settleUnsettledChanges(settings);
    const auto left = unsettledWithRecord(settings);
    for (const auto& token : read)
        if (left.count(token) == 0) ++recovery.settled;
    if (result != kFileOk) recovery.failure = lastFileFailure();
    for (const auto& [token, change] : left)
        recovery.unsettled.push_back(fullPath(settings, recordPath(settings, token)));
    return recovery;
}

TreeChangeCounter* countTreeChangesWith(TreeChangeCounter* counter) {
    TreeChangeCounter* const previous = changeCounter;
    changeCounter = counter;
    return previous;
}

int treeChangeRefusal(const PathSettings& settings) {
    if (refusal.lockPath != nullptr) {
        noteFileFailure(*refusal.lockPath, refusal.error, FailureOf::libraryLock);
        return kFileOperationFailed;
    }
    if (settlingRecords) return kFileOk;
    const int result = settleUnsettledChanges(settings);
    // Told as the earlier change's: its element could not be changed, not the one this change is for.
    if (result != kFileOk) markFailureAsEarlierChange();
    return result;
}

void refuseTreeChanges(const std::string& lockPath, int error) {
    refusal.lockPath = &lockPath;
    refusal.error = error;
}

void allowTreeChanges() { refusal.lockPath = nullptr; }

}  // namespace obel
