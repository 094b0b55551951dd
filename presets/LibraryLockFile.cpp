// The library's lock file between processes: its hold, its count of changes and the version noted with it.
#include "presets/LibraryLockFile.h"

#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"
#include "presets/PathSettings.h"
#include "presets/TreeChange.h"
#include "presets/UserMessages.h"

#include <cerrno>
#include <cstdio>

namespace obel {

namespace {
constexpr const char* kLibraryLockFile = "library.lock";

std::string libraryLockPath(const PathSettings& settings) {
    const auto dataFolder = settings.dataFolder(false);
    return dataFolder.empty() ? std::string() : dataFolder + "/" + kLibraryLockFile;
}

std::string versionNote(unsigned long long count, const std::string& version) {
    return std::to_string(count) + " " + version;
}
}  // namespace

LibraryLockFile::LibraryLockFile(const PathSettings& settings)
    : settings(settings), lockPath(libraryLockPath(settings)), lock(lockPath) {}

LibraryLockFile::Hold::Hold(LibraryLockFile& file, bool outermost) : file(file), outermost(outermost) {
    if (outermost) file.take();
}

LibraryLockFile::Hold::~Hold() {
    if (outermost) file.letGo();
}

void LibraryLockFile::take() {
    errno = 0;
    holds = lock.lock();
    // A fresh install has no data folder yet: the lock file is its first file.
    if (!holds && errno == ENOENT && !settings.dataFolder(true).empty()) {
        errno = 0;
        holds = lock.lock();
    }
    // Without the lock file (no data folder, a file or folder of another user in its place) a change
    // could meet another process's change, and a record found could be another process's change in
    // progress: the tree is read, but nothing is changed or put right.
    if (!holds) refuseChanges(errno);
}

void LibraryLockFile::letGo() {
    if (holds)
        lock.unlock();
    else
        allowTreeChanges();
    holds = false;
    changeCounted = false;
}

// Told before the refusal is set: a telling that throws leaves nothing refused on the thread.
void LibraryLockFile::refuseChanges(int error) {
    if (!refusalTold && !lockPath.empty()) {
        std::printf("[ERROR] The preset library cannot be changed: its lock file cannot be opened: %s\n",
                    lockPath.c_str());
        holdLibraryNotice(kPresetLibraryTitle, libraryLockMessage({lockPath, error, FailureOf::libraryLock}));
        refusalTold = true;
    }
    refuseTreeChanges(lockPath, error);
}

bool LibraryLockFile::knowCurrentCount() {
    const auto count = lock.readNumber();
    const bool moved = count != knownChangeCount;
    knowCount(count);
    return moved;
}

// Read without the lock, where another process may be writing it: a torn number reads as 0, which only makes the
// look take the lock and read the count again.
bool LibraryLockFile::countMoved() { return lock.readNumber() != knownChangeCount; }

// The lock file notes the library's version after its count of changes, as "<count> <version>": the
// version holds while the count is the one it was noted with. A count moved past it (by a process that
// counts changes but notes no version), or no note (a lock file made anew), is a change of unknown
// kind: a new version, never one named before, since each is a token of its own.
void LibraryLockFile::knowCount(unsigned long long count) {
    knownChangeCount = count;
    // Without the lock file the library's changes go uncounted.
    if (!holds) {
        knownVersion.clear();
        return;
    }
    const std::string note = lock.readNote();
    const std::string countText = std::to_string(count) + " ";
    if (note.size() > countText.size() && note.compare(0, countText.size(), countText) == 0)
        knownVersion = note.substr(countText.size());
    else
        noteVersion(count, uniqueToken());
}

int LibraryLockFile::countChange() {
    if (changeCounted || !holds) return kFileOk;
    const auto count = lock.readNumber() + 1;
    const std::string version = uniqueToken();
    // The count first: a note left behind it names no version, which every reader takes as a new one.
    if (!lock.writeNumber(count) || !lock.writeNote(versionNote(count, version))) {
        noteFileFailure(lockPath, errno, FailureOf::libraryLock);
        return kFileWriteFailed;
    }
    if (!DeferredFileSync::isActive() && !flushToDisk(lockPath, FailureOf::libraryLock)) return kFileWriteFailed;
    changeCounted = true;
    countedChanges = count;
    countedVersion = version;
    return kFileOk;
}

void LibraryLockFile::endChange(bool elementsInPlace) {
    if (!changeCounted) return;
    changeCounted = false;
    knownChangeCount = countedChanges;
    // Every element where it was: what was read of the version before still names each of them. When
    // that note cannot be written, the new version noted stands, which only makes a map built before
    // this scope be built again.
    if (elementsInPlace && !knownVersion.empty() && lock.writeNote(versionNote(countedChanges, knownVersion))) return;
    knownVersion = countedVersion;
}

void LibraryLockFile::noteVersion(unsigned long long count, const std::string& version) {
    // Not written, another process names this library with a token of its own: two names for one
    // library, never one name for two.
    lock.writeNote(versionNote(count, version));
    knownVersion = version;
}

}  // namespace obel
