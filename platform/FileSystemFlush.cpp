// The write-back of a file system in a process of its own: the system's sync program, waited for by
// polling so that the waiting thread can go at any moment.
#include "platform/FileSystemFlush.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace obel {

namespace {

// Fixed places only: nothing of the environment chooses what runs.
constexpr const char* kSyncPrograms[] = {"/usr/bin/sync", "/bin/sync"};
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Flush processes left running, reaped by a later flush so that a process which goes on keeps no
// ended child of ours for long. Trivial destructors: usable while the exit destroys the rest. A leaf
// lock: nothing is called while it is held but waitpid(2) without waiting.
std::mutex leftMutex;
std::array<pid_t, 8> leftProcesses{};  // 0: a free slot

void reapLeftProcesses() {
    const std::lock_guard<std::mutex> lock(leftMutex);
    for (pid_t& process : leftProcesses)
        if (process > 0 && ::waitpid(process, nullptr, WNOHANG) != 0) process = 0;  // ended, or not ours to reap
}

void rememberLeftProcess(pid_t process) {
    const std::lock_guard<std::mutex> lock(leftMutex);
    for (pid_t& slot : leftProcesses)
        if (slot == 0) {
            slot = process;
            return;
        }
    // More flushes left at once than slots: the system reaps that one when this process ends.
}

// The program gets nothing of this process but its environment: no descriptor (a lock held through
// one would stay held while it runs, a window's connection would stay open), /dev/null for its
// standard streams, no blocked signal.
pid_t startFlushProcess(const std::string& fullPath) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t noSignals;
    ::sigemptyset(&noSignals);
    const bool prepared = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                          ::posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
                          ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0;
    std::string path = fullPath;
    char name[] = "sync";
    char fileSystem[] = "-f";
    char endOfOptions[] = "--";
    char* const arguments[] = {name, fileSystem, endOfOptions, path.data(), nullptr};
    pid_t process = -1;
    for (const char* program : kSyncPrograms) {
        if (!prepared) break;
        if (::access(program, X_OK) != 0) continue;
        if (::posix_spawn(&process, program, &actions, &attributes, arguments, environ) == 0) break;
        process = -1;
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return process;
}

}  // namespace

FileSystemFlushEnd flushFileSystemApart(const std::string& fullPath, const std::function<bool()>& leave) {
    reapLeftProcesses();
    const pid_t process = startFlushProcess(fullPath);
    if (process < 0) return FileSystemFlushEnd::notFlushed;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(process, &status, WNOHANG);
        if (ended == process)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? FileSystemFlushEnd::flushed
                                                                 : FileSystemFlushEnd::notFlushed;
        // A host that reaps every child (or ignores their ends) took it: how it ended is not known.
        if (ended < 0 && errno != EINTR) return FileSystemFlushEnd::notFlushed;
        if (leave()) {
            rememberLeftProcess(process);
            return FileSystemFlushEnd::left;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace obel
