// The write-back of a file system in a process of its own: the system's sync program, run by a shell
// that stays a child of this process until the flush has ended, and waited for through a pipe it
// answers on, so that the waiting thread can go at any moment. A flush that is left goes on without
// the shell, under the system's reaper; in a host that is that reaper itself, the shell stays and is
// reaped at its end by a thread that waits for nothing else.
#include "platform/FileSystemFlush.h"

#include "platform/PluginFilePin.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace obel {

namespace {

// Fixed places only: nothing of the environment chooses what runs.
constexpr const char* kShell = "/bin/sh";
constexpr const char* kSyncPrograms[] = {"/usr/bin/sync", "/bin/sync"};
constexpr int kPollIntervalMs = 10;
// The shell says at once that the flush started, and ends as soon as the flush has answered: a bound
// for a machine that stopped it, never reached.
constexpr int kShellEndLimitMs = 2000;

// Run by the shell as `sh -c SCRIPT SYNC PATH MARK`, descriptor 3 the answer's pipe and 4 the start's
// socket. It waits for the line that lets it go (the socket closed without one: it ends, nothing run),
// then runs the flush in a subshell, says "started" and waits for the subshell. The subshell waits for
// the sync program, makes the file MARK when one is named and the flush ended well, and writes the
// sync program's exit status as one line: the waiting thread learns how the flush ended without
// waiting on a process, and every process of a flush waited for is reaped by its parent, the shell by
// this process. SIGTERM (trapped from the start, sent only once "started" has come) ends the shell at
// once and leaves the subshell to the system's reaper: a flush left goes on alone.
constexpr const char* kScript =
    "trap 'exit 0' TERM\n"
    "read go <&4 || exit 1\n"
    "exec 4<&-\n"
    "{ \"$0\" -f -- \"$1\" 3>&-; status=$?\n"
    "  if [ \"$status\" -eq 0 ] && [ -n \"$2\" ]; then : >\"$2\"; fi 3>&-\n"
    "  echo \"$status\" >&3; } &\n"
    "echo started >&3\n"
    "wait $!\n";

// Shells whose end no thread could be made to wait for (a host out of threads), by the descriptors of
// their processes, reaped by a later flush. Trivial destructors: usable while the exit destroys the
// rest. A leaf lock: nothing is called while it is held but waitid(2) without waiting and close(2).
std::mutex leftMutex;
std::array<int, 8> leftShells{-1, -1, -1, -1, -1, -1, -1, -1};

// Set by the exit (or the unloading of the file, when no waiting thread holds it): a thread that ends
// then keeps the file to the end of the process, whose exit handlers in the file run on meanwhile.
std::atomic<bool> exiting{false};
struct ExitMark {
    ~ExitMark() { exiting = true; }
};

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
    ::close(processDescriptor);  // more left at once than slots: reaped when this process ends
}

// Waits on a thread of its own, asleep until the shell's descriptor tells its end, then reaps it: the
// shell of a flush left running in a host that is its own reaper ends when the flush does, and no
// ended process of ours stays behind, whoever else is left (the instances and the plug-in file
// included: the thread holds the file loaded until it has returned). Takes the descriptor.
void reapAtItsEnd(int shell) {
    static ExitMark exitMark;
    auto pin = std::make_unique<PluginFilePin>();
    try {
        std::thread([shell, pin = std::move(pin)] {
            pollfd ended{shell, POLLIN, 0};
            while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {}
            // Ended (or out of the kernel's reach, which ends the wait too): reaped, or left to a later flush.
            if (reapIfEnded(shell))
                ::close(shell);
            else
                rememberLeftShell(shell);
            if (exiting.load())
                pin->keepForever();
            else
                pin->releaseWhenThisThreadEnds();
        }).detach();
    } catch (const std::system_error&) {
        rememberLeftShell(shell);
    }
}

// Descriptors of processes know a process without a number, and waitid(2) takes one to reap it (from
// Linux 5.4; 5.3 opens them but waits through none): a kernel or a sandbox without both runs no flush
// apart (the caller flushes another way), for a process whose end this process could not reap would
// stay behind. Asked at each flush: one thread may be refused what another is allowed.
bool canKnowProcesses() {
    const int own = openProcess(::getpid());
    if (own < 0) return false;
    siginfo_t info{};
    // This process is no child of its own: a kernel that can wait through a descriptor says so.
    const long waited = ::syscall(SYS_waitid, P_PIDFD, own, &info, WEXITED | WNOHANG, nullptr);
    const bool canWait = waited < 0 && errno == ECHILD;
    ::close(own);
    return canWait;
}

// A descriptor at 5 or above, closed at an exec: the shell's file actions place 0 to 4 without
// overwriting it (a host may run with its standard streams closed).
int movedAbove(int descriptor) {
    if (descriptor < 0 || descriptor >= 5) return descriptor;
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 5);
    ::close(descriptor);
    return moved;
}

// A pipe, or for the start's line a pair of connected sockets: a line sent there to a shell that has
// already ended fails with EPIPE and raises no SIGPIPE (MSG_NOSIGNAL), whose default action would end
// the host; a write to a pipe raises it.
struct Channel {
    int read = -1;
    int write = -1;
    bool openPipe() {
        int ends[2];
        return ::pipe2(ends, O_CLOEXEC) == 0 && placed(ends);
    }
    bool openSockets() {
        int ends[2];
        return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0 && placed(ends);
    }
    void closeRead() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void closeWrite() {
        if (write >= 0) ::close(write);
        write = -1;
    }
    ~Channel() {
        closeRead();
        closeWrite();
    }

private:
    bool placed(const int (&ends)[2]) {
        read = movedAbove(ends[0]);
        write = movedAbove(ends[1]);
        return read >= 0 && write >= 0;
    }
};

// The shell gets nothing of this process but its environment: no descriptor but the answer's pipe and
// the start's socket (a lock held through one would stay held while the flush runs, a window's
// connection would stay open), /dev/null for its standard streams, no blocked or ignored signal (an
// ignored end of its children would lose the flush's status). -1 when it cannot be started.
pid_t startShell(const char* syncProgram, const std::string& fullPath, const std::string& mark, int answer, int start) {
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
    std::string marked = mark;
    std::string program = syncProgram;
    std::string script = kScript;
    char name[] = "sh";
    char command[] = "-c";
    char* const arguments[] = {name, command, script.data(), program.data(), path.data(), marked.data(), nullptr};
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

// Reaps the shell once it has ended, which it does as it answers or at once when it runs nothing; one
// that a stopped machine holds past the bound is reaped at its end on a thread of its own.
void reapShell(int shell) {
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
        reapAtItsEnd(shell);
}

// Whether a process that loses its parent below this one becomes this process's child: the host marked
// itself a child subreaper (sandboxing hosts and plug-in bridges do), and waits only for the children it
// started. Unknown counts as so.
bool isOwnReaper() {
    int subreaper = 1;
    return ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || subreaper != 0;
}

// Lets the flush go on without anyone waiting for it. Once the shell has started it, SIGTERM ends the
// shell at once (sent through its descriptor, so to that shell alone) and the flush's subshell goes to
// the system's reaper, unless this process is that reaper: then, as when the shell has not said that
// the flush started, the shell is reaped at its end.
void leaveRunning(int shell, bool started) {
    if (started && !isOwnReaper() && ::syscall(SYS_pidfd_send_signal, shell, SIGTERM, nullptr, 0) == 0)
        reapShell(shell);
    else
        reapAtItsEnd(shell);
}

// The flush's answer, once its whole line has come: the sync program's exit status, beside the
// shell's "started" line (either may come first). A pipe that ended without a status (its processes
// were killed) is a failed flush as well.
enum class Answer { none, flushed, failed };

Answer readAnswer(int answer, std::string& text, bool& started) {
    char bytes[16];
    for (;;) {
        const ssize_t got = ::read(answer, bytes, sizeof bytes);
        if (got > 0) {
            text.append(bytes, static_cast<std::size_t>(got));
            for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
                const std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                if (line == "started")
                    started = true;
                else
                    return line == "0" ? Answer::flushed : Answer::failed;
            }
            continue;
        }
        if (got == 0) return Answer::failed;  // ended without a status
        if (errno == EINTR) continue;
        return Answer::none;  // nothing yet
    }
}

// Opens what names the file system to flush, a folder or a file.
int openForFlush(const std::string& fullPath) {
    for (;;) {
        const int descriptor = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0 || errno != EINTR) return descriptor;
    }
}

}  // namespace

bool flushFileSystemOnThread(const std::string& fullPath, const std::string& markWhenFlushed) {
    static ExitMark exitMark;
    auto pin = std::make_unique<PluginFilePin>();
    try {
        std::thread([fullPath, markWhenFlushed, pin = std::move(pin)] {
            const int descriptor = openForFlush(fullPath);
            const bool flushed = descriptor >= 0 && ::syncfs(descriptor) == 0;
            if (descriptor >= 0) ::close(descriptor);
            if (flushed && !markWhenFlushed.empty()) {
                const int mark = ::open(markWhenFlushed.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (mark >= 0) ::close(mark);
            }
            if (exiting.load())
                pin->keepForever();
            else
                pin->releaseWhenThisThreadEnds();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

FileSystemFlushEnd flushFileSystemApart(const std::string& fullPath, const std::function<bool()>& leave,
                                        const std::string& markWhenFlushed) {
    reapLeftShells();
    const char* program = syncProgram();
    if (program == nullptr || !canKnowProcesses()) return FileSystemFlushEnd::notFlushed;
    Channel answer;
    Channel start;
    if (!answer.openPipe() || !start.openSockets()) return FileSystemFlushEnd::notFlushed;
    if (::fcntl(answer.read, F_SETFL, O_NONBLOCK) != 0) return FileSystemFlushEnd::notFlushed;

    const pid_t process = startShell(program, fullPath, markWhenFlushed, answer.write, start.read);
    answer.closeWrite();
    start.closeRead();
    if (process < 0) return FileSystemFlushEnd::notFlushed;
    // Known by a descriptor while it waits for the start's line, so surely ours: then let go. Without a
    // descriptor (a host out of them) it ends without running anything, and the system reaps it when
    // this process ends: its number alone is never waited on.
    const int shell = openProcess(process);
    const bool going = shell >= 0 && ::send(start.write, "\n", 1, MSG_NOSIGNAL) == 1;
    start.closeWrite();
    if (shell < 0) return FileSystemFlushEnd::notFlushed;
    if (!going) {
        reapShell(shell);
        return FileSystemFlushEnd::notFlushed;
    }

    std::string text;
    bool started = false;
    bool leaving = false;
    auto leaveBy = std::chrono::steady_clock::time_point::max();
    for (;;) {
        switch (readAnswer(answer.read, text, started)) {
            case Answer::flushed: reapShell(shell); return FileSystemFlushEnd::flushed;
            case Answer::failed: reapShell(shell); return FileSystemFlushEnd::notFlushed;
            case Answer::none: break;
        }
        if (!leaving && leave()) {
            leaving = true;
            leaveBy = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShellEndLimitMs);
        }
        // Leaving closes the answer's pipe: the flush's status then goes nowhere. It goes once the shell
        // has said that the flush started, which takes a moment (a machine that stopped the shell is
        // waited for no longer than its bound).
        if (leaving && (started || std::chrono::steady_clock::now() >= leaveBy)) {
            leaveRunning(shell, started);
            return FileSystemFlushEnd::left;
        }
        pollfd ready{answer.read, POLLIN, 0};
        ::poll(&ready, 1, kPollIntervalMs);
    }
}

}  // namespace obel
