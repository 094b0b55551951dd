// The write-back of a file system in a process of its own: the system's sync program, started by a
// short-lived shell that leaves it running on its own, and waited for through a pipe it answers on, so
// that the waiting thread can go at any moment.
#include "platform/FileSystemFlush.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>

extern char** environ;

namespace obel {

namespace {

// Fixed places only: nothing of the environment chooses what runs.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kSyncPrograms[] = {"/usr/bin/sync", "/bin/sync"};
constexpr int kPollIntervalMs = 10;
// The shell only starts the flush and ends: a bound for a machine that stopped it, never reached.
constexpr int kShellEndLimitMs = 2000;

// Run by the shell as `sh -c SCRIPT SYNC PATH`, descriptor 3 the answer's pipe and 4 the start's. It
// waits for the line that lets it go (the start's pipe closed without one: it ends, nothing run), then
// runs the flush in a subshell of its own and ends at once: the subshell goes to the system's reaper,
// so a flush that nobody waits for any more leaves no ended process of ours behind, whatever the host
// does with its children's ends. The subshell waits for the sync program and writes its exit status
// as one line: the waiting thread learns how the flush ended without waiting on the flush's process.
constexpr const char* kScript =
    "read go <&4 || exit 1\n"
    "exec 4<&-\n"
    "{ \"$0\" -f -- \"$1\" 3>&-; echo $? >&3; } &\n";

// Shells left before they ended (only when the machine held one past kShellEndLimitMs), by the
// descriptors of their processes, reaped by a later flush. Trivial destructors: usable while the exit
// destroys the rest. A leaf lock: nothing is called while it is held but waitid(2) without waiting
// and close(2).
std::mutex leftMutex;
std::array<int, 8> leftShells{-1, -1, -1, -1, -1, -1, -1, -1};

int openProcess(pid_t process) { return static_cast<int>(::syscall(SYS_pidfd_open, process, 0)); }

// Reaps our ended child behind the descriptor without waiting: answers false while it runs. A child
// the host already reaped (or the system, for a host that ignores its children's ends) is just gone:
// only that child is ever waited on, never a process number that may name another by now.
bool reapIfEnded(int processDescriptor) {
    siginfo_t info{};
    const long reaped = ::syscall(SYS_waitid, P_PIDFD, processDescriptor, &info, WEXITED | WNOHANG, nullptr);
    return reaped != 0 || info.si_pid != 0;
}

void reapLeftShells() {
    const std::lock_guard<std::mutex> lock(leftMutex);
    for (int& shell : leftShells)
        if (shell >= 0 && reapIfEnded(shell)) {
            ::close(shell);
            shell = -1;
        }
}

void rememberLeftShell(int processDescriptor) {
    const std::lock_guard<std::mutex> lock(leftMutex);
    for (int& slot : leftShells)
        if (slot < 0) {
            slot = processDescriptor;
            return;
        }
    ::close(processDescriptor);  // more left at once than slots: the system reaps it when this process ends
}

// Descriptors of the process know a process without a number: a kernel without them runs no flush
// apart (the caller flushes another way).
bool canKnowProcesses() {
    static const bool known = [] {
        const int own = openProcess(::getpid());
        if (own < 0) return false;
        ::close(own);
        return true;
    }();
    return known;
}

// A descriptor at 5 or above, closed at an exec: the shell's file actions place 0 to 4 without
// overwriting it (a host may run with its standard streams closed).
int movedAbove(int descriptor) {
    if (descriptor < 0 || descriptor >= 5) return descriptor;
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 5);
    ::close(descriptor);
    return moved;
}

struct Pipe {
    int read = -1;
    int write = -1;
    bool open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return false;
        read = movedAbove(ends[0]);
        write = movedAbove(ends[1]);
        return read >= 0 && write >= 0;
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
};

// The shell gets nothing of this process but its environment: no descriptor but the two pipes' ends
// (a lock held through one would stay held while the flush runs, a window's connection would stay
// open), /dev/null for its standard streams, no blocked or ignored signal (an ignored end of its
// children would lose the flush's status). -1 when it cannot be started.
pid_t startShell(const char* syncProgram, const std::string& fullPath, int answer, int start) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (::posix_spawnattr_init(&attributes) != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t noSignals;
    sigset_t allSignals;
    ::sigemptyset(&noSignals);
    ::sigfillset(&allSignals);
    const bool prepared = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                          ::posix_spawn_file_actions_adddup2(&actions, answer, 3) == 0 &&
                          ::posix_spawn_file_actions_adddup2(&actions, start, 4) == 0 &&
                          ::posix_spawn_file_actions_addclosefrom_np(&actions, 5) == 0 &&
                          ::posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
                          ::posix_spawnattr_setsigdefault(&attributes, &allSignals) == 0 &&
                          ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    std::string path = fullPath;
    std::string program = syncProgram;
    std::string script = kScript;
    char name[] = "sh";
    char command[] = "-c";
    char* const arguments[] = {name, command, script.data(), program.data(), path.data(), nullptr};
    pid_t process = -1;
    if (prepared && ::posix_spawn(&process, kShell, &actions, &attributes, arguments, environ) != 0) process = -1;
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    return process;
}

const char* syncProgram() {
    for (const char* program : kSyncPrograms)
        if (::access(program, X_OK) == 0) return program;
    return nullptr;
}

// Waits for the shell to end (it starts the flush and ends; the flush itself is not waited for here)
// and reaps it; one that a stopped machine holds is left to a later flush.
void awaitShellEnd(int shell) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShellEndLimitMs);
    for (;;) {
        pollfd ended{shell, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (::poll(&ended, 1, static_cast<int>(left.count())) > 0) break;
    }
    if (reapIfEnded(shell))
        ::close(shell);
    else
        rememberLeftShell(shell);
}

// The flush's answer, once its whole line has come: the sync program's exit status. A pipe that ended
// without one (its process was killed) is a failed flush as well.
enum class Answer { none, flushed, failed };

Answer readAnswer(int answer, std::string& text) {
    char bytes[16];
    for (;;) {
        const ssize_t got = ::read(answer, bytes, sizeof bytes);
        if (got > 0) {
            text.append(bytes, static_cast<std::size_t>(got));
            if (text.find('\n') != std::string::npos) return text == "0\n" ? Answer::flushed : Answer::failed;
            continue;
        }
        if (got == 0) return Answer::failed;  // ended without a status
        if (errno == EINTR) continue;
        return Answer::none;  // nothing yet
    }
}

}  // namespace

FileSystemFlushEnd flushFileSystemApart(const std::string& fullPath, const std::function<bool()>& leave) {
    reapLeftShells();
    const char* program = syncProgram();
    if (program == nullptr || !canKnowProcesses()) return FileSystemFlushEnd::notFlushed;
    Pipe answer;
    Pipe start;
    if (!answer.open() || !start.open()) return FileSystemFlushEnd::notFlushed;
    if (::fcntl(answer.read, F_SETFL, O_NONBLOCK) != 0) return FileSystemFlushEnd::notFlushed;

    const pid_t process = startShell(program, fullPath, answer.write, start.read);
    answer.closeWrite();
    start.closeRead();
    if (process < 0) return FileSystemFlushEnd::notFlushed;
    // Known by a descriptor while it waits for the start's line, so surely ours: then let go. Without a
    // descriptor (a host out of them) it ends without running anything, and the system reaps it when
    // this process ends: its number alone is never waited on.
    const int shell = openProcess(process);
    const bool going = shell >= 0 && ::write(start.write, "\n", 1) == 1;
    start.closeWrite();
    if (shell < 0) return FileSystemFlushEnd::notFlushed;
    awaitShellEnd(shell);
    if (!going) return FileSystemFlushEnd::notFlushed;

    std::string text;
    for (;;) {
        switch (readAnswer(answer.read, text)) {
            case Answer::flushed: return FileSystemFlushEnd::flushed;
            case Answer::failed: return FileSystemFlushEnd::notFlushed;
            case Answer::none: break;
        }
        // Leaving closes the answer's pipe: the subshell's status then goes nowhere, and it ends.
        if (leave()) return FileSystemFlushEnd::left;
        pollfd ready{answer.read, POLLIN, 0};
        ::poll(&ready, 1, kPollIntervalMs);
    }
}

}  // namespace obel
