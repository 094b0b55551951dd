// The removal of folders set aside: one thread, alive only while there is something to remove.
#include "presets/FolderRemoval.h"

#include "platform/LockFile.h"
#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace obel {

namespace {

// One run of the removal thread: the save folders it has still to look through, and its stop.
struct Remover {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::vector<std::string> saveFolders;  // under removalMutex
    bool looking = true;                   // under removalMutex: false once the thread has left its loop
    pid_t process = ::getpid();            // a child made by fork() has no such thread
};

// Constant initialisers and trivial destructors: usable while the process's exit destroys the rest.
// A leaf lock: held only to hand work over and to take a run out of service; nothing is called while
// it is held but the start of a thread.
std::mutex removalMutex;
int holds = 0;               // open libraries of the process
bool exited = false;         // the exit has stopped the removals for good
Remover* current = nullptr;  // running, or finished and not yet joined

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isSetAside(const char* name) { return std::strncmp(name, kSetAsidePrefix, std::strlen(kSetAsidePrefix)) == 0; }

bool isFolderEntry(int folder, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
    struct stat info {};
    return ::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Removes everything inside `folder` (an open descriptor, kept open), a file at a time, asking for the
// stop before each. True when it is empty now. What another process removed meanwhile is passed over.
bool removeContents(int folder, const std::atomic<bool>& stop) {
    const int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) ::close(listing);
        return false;
    }
    bool emptied = true;
    while (const dirent* entry = ::readdir(entries)) {
        if (stop.load()) {
            emptied = false;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (!isFolderEntry(folder, *entry)) {
            if (::unlinkat(folder, entry->d_name, 0) != 0 && errno != ENOENT) emptied = false;
            continue;
        }
        const int child = ::openat(folder, entry->d_name, kOpenFolder);
        if (child < 0) {
            if (errno != ENOENT) emptied = false;
            continue;
        }
        const bool childEmptied = removeContents(child, stop);
        ::close(child);
        if (!childEmptied || (::unlinkat(folder, entry->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT)) emptied = false;
    }
    ::closedir(entries);
    return emptied && !stop.load();
}

// Removes the folders set aside in `saveFolder`, each under a lock on the folder itself: a folder that
// another process is removing is left to it.
void removeSetAsideIn(const std::string& saveFolder, const std::atomic<bool>& stop) {
    const int save = ::open(saveFolder.c_str(), kOpenFolder);
    if (save < 0) return;
    std::vector<std::string> names;
    if (const int listing = ::dup(save); listing >= 0) {
        if (DIR* entries = ::fdopendir(listing)) {
            while (const dirent* entry = ::readdir(entries))
                if (isSetAside(entry->d_name)) names.emplace_back(entry->d_name);
            ::closedir(entries);
        } else {
            ::close(listing);
        }
    }
    for (const std::string& name : names) {
        if (stop.load()) break;
        const int folder = ::openat(save, name.c_str(), kOpenFolder);
        if (folder < 0) continue;
        // The lock goes with the descriptor, after the folder: a remover that opened it meanwhile finds
        // it empty and gone. A file system without such locks lets both remove it, which harms nothing.
        const bool otherRemover = ::flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (!otherRemover && removeContents(folder, stop)) ::unlinkat(save, name.c_str(), AT_REMOVEDIR);
        ::close(folder);
    }
    ::close(save);
}

void work(Remover* remover) {
    for (;;) {
        std::string saveFolder;
        {
            const std::lock_guard<std::mutex> lock(removalMutex);
            if (remover->saveFolders.empty() || remover->stop.load()) {
                remover->looking = false;
                return;
            }
            saveFolder = std::move(remover->saveFolders.back());
            remover->saveFolders.pop_back();
        }
        removeSetAsideIn(saveFolder, remover->stop);
    }
}

// A run of the parent's, in a child made by fork(): its thread is not in this process, so it is
// forgotten (never joined). Under removalMutex.
void forgetParentsRun() {
    if (current != nullptr && current->process != ::getpid()) current = nullptr;
}

// The run has left its loop, or has been asked to stop, which it does before its next file.
void joinAndDelete(Remover* remover) {
    if (remover == nullptr) return;
    remover->thread.join();
    delete remover;
}

// Takes the run out of service and stops it. Under removalMutex.
Remover* stopCurrent() {
    forgetParentsRun();
    Remover* stopping = std::exchange(current, nullptr);
    if (stopping != nullptr) stopping->stop = true;
    return stopping;
}

// A child made by fork() gets the mutex unlocked, whatever the parent's removal thread was doing.
void lockForFork() { removalMutex.lock(); }
void unlockAfterFork() { removalMutex.unlock(); }
[[maybe_unused]] const int forkHandlers = ::pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);

// The exit stops a removal under way: what is left stays set aside for the next opening.
struct StopAtExit {
    ~StopAtExit() {
        Remover* stopping = nullptr;
        {
            const std::lock_guard<std::mutex> lock(removalMutex);
            exited = true;
            stopping = stopCurrent();
        }
        joinAndDelete(stopping);
    }
} stopAtExit;

}  // namespace

bool setAsideForRemoval(const PathSettings& settings, const std::string& name) {
    const auto dataFolder = settings.dataFolder(false);
    const auto saveFolder = settings.getSaveFolder();
    struct stat info {};
    if (dataFolder.empty() || ::lstat((dataFolder + "/" + saveFolder + "/" + name).c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return false;
    const std::string setAside = kSetAsidePrefix + uniqueToken();
    return createFileIO(settings)->renameInFolder(saveFolder.c_str(), name.c_str(), setAside.c_str()) == kFileOk;
}

void removeSetAsideFolders(const PathSettings& settings) {
    const auto dataFolder = settings.dataFolder(false);
    if (dataFolder.empty()) return;
    const std::string saveFolder = dataFolder + "/" + settings.getSaveFolder();
    Remover* finished = nullptr;
    {
        const std::lock_guard<std::mutex> lock(removalMutex);
        forgetParentsRun();
        if (holds == 0 || exited) return;
        if (current != nullptr && current->looking) {
            // It looks through the folder again once it is done, for what was set aside meanwhile.
            auto& folders = current->saveFolders;
            if (std::find(folders.begin(), folders.end(), saveFolder) == folders.end()) folders.push_back(saveFolder);
            return;
        }
        auto starting = std::make_unique<Remover>();
        starting->saveFolders.push_back(saveFolder);
        try {
            starting->thread = std::thread(work, starting.get());
        } catch (const std::system_error&) {
            return;  // no thread to be had now: the next opening asks again
        }
        finished = std::exchange(current, starting.release());
    }
    joinAndDelete(finished);
}

FolderRemovalHold::FolderRemovalHold() {
    const std::lock_guard<std::mutex> lock(removalMutex);
    ++holds;
}

FolderRemovalHold::~FolderRemovalHold() {
    Remover* stopping = nullptr;
    {
        const std::lock_guard<std::mutex> lock(removalMutex);
        if (--holds > 0) return;
        stopping = stopCurrent();
    }
    joinAndDelete(stopping);
}

}  // namespace obel
