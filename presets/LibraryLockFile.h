// The library's lock between processes, with the count of the library's changes and its version.
#pragma once

#include "platform/LockFile.h"

#include <atomic>
#include <string>

namespace obel {

class PathSettings;

// "library.lock" in the data folder: a lock the system frees when its process dies, which every
// process holds around its changes of the library's folders (PresetDatabase::LibraryChange). The file
// counts those changes, and notes with the count the library's version: a token that names the library
// as every process reads it, from one change that added, deleted, renamed or moved an element to the
// next. Under PresetDatabase::accessMutex(), as the database that owns it.
class LibraryLockFile {
public:
    explicit LibraryLockFile(const PathSettings& settings);
    LibraryLockFile(const LibraryLockFile&) = delete;
    LibraryLockFile& operator=(const LibraryLockFile&) = delete;

    // The lock as a change scope holds it, from its making to its end, at the scope's outermost level
    // (`outermost`; a nested scope's Hold holds nothing). It waits for another process's change. Where the file
    // cannot be used (no data folder that can be made, a file or folder of another user in its place)
    // nothing is held: every change begun on the thread meanwhile refuses, noting the lock file as the
    // reason, and the player is told once in the process (LibraryNotices). Its end lets go of the lock, or
    // lifts the refusal, and forgets a count the scope did not end (endChange): the next scope then reads
    // the tree again.
    class Hold {
    public:
        Hold(LibraryLockFile& file, bool outermost);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        LibraryLockFile& file;
        const bool outermost;
    };

    // Whether the lock is held now.
    bool held() const { return holds; }

    // Under the lock: reads the count of changes and takes it, and the version noted with it, as the
    // tree's. True when the count moved since this process last took it: another process changed the
    // library, or a change of this one was not ended.
    bool knowCurrentCount();
    // Whether the count is not the one this process took last: under the lock, before the tree it counts
    // is read; without it, a glance at the file for a look from an idle.
    bool countMoved();
    // Moves the count on and notes a new version with it (once per scope), before anything of the change
    // moves; flushed, so that the folders never reach the disk ahead of it. 0, or the error with the lock
    // file noted as the failure (lastFileFailure, FailureOf::libraryLock). Nothing to count without the
    // lock: no change begins then (treeChangeRefusal).
    int countChange();
    // Whether the scope counted a change.
    bool counted() const { return changeCounted; }
    // As the scope ends, once it counted a change: the count it moved is the tree's; the version it
    // noted, unless `elementsInPlace` (the change moved, renamed, added and deleted nothing: a sound saved
    // over its preset, a change undone), which gives back the version it began with.
    void endChange(bool elementsInPlace);

    // The version of the library that the tree in memory shows; empty without the lock file, when this
    // process cannot tell.
    const std::string& version() const { return knownVersion; }

private:
    void take();
    void letGo();
    // The lock could not be taken (the system's `error`): the scope's changes refuse, and the player is
    // told once.
    void refuseChanges(int error);
    // Under the lock: the count of the file is the tree's, and the version noted with it the tree's version.
    void knowCount(unsigned long long count);
    void noteVersion(unsigned long long count, const std::string& version);

    const PathSettings& settings;  // the database's
    const std::string lockPath;    // full; kept while changes refuse (refuseTreeChanges)
    InterProcessLock lock;
    bool holds = false;
    bool refusalTold = false;
    // Moved by the scope (countChange): the count and the version noted with it.
    bool changeCounted = false;
    unsigned long long countedChanges = 0;
    std::string countedVersion;
    std::atomic<unsigned long long> knownChangeCount{0};
    std::string knownVersion;
};

}  // namespace obel
