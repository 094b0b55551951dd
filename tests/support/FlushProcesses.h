// The processes around a file system's write-back, as a test sees them: what the host does with its
// children's ends, the children of this process, and the preloaded stand-in for the write-back
// (HeldFlushPreload.cpp) in the programs this process starts.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace obel::test {

// What a host does with the ends of its children (SIGCHLD): leaves each to the one who waits for it,
// ignores them (the system reaps every child at once), or reaps every child in a handler of its own;
// or, marked a child subreaper (as sandboxing hosts and plug-in bridges are), it leaves each to its
// waiter and so waits only for the children it started, while every process that loses its parent
// below it becomes its child.
enum class HostChildren { leftToTheirWaiters, ignored, reapedByItsHandler, subreaperWaitingForItsOwn };
void PrintTo(HostChildren children, std::ostream* out);
std::string nameOf(HostChildren children);  // a test name's part

// The host's SIGCHLD action for the scope; the previous one comes back at its end.
class HostChildrenScope {
public:
    explicit HostChildrenScope(HostChildren children);
    ~HostChildrenScope();
    HostChildrenScope(const HostChildrenScope&) = delete;
    HostChildrenScope& operator=(const HostChildrenScope&) = delete;

private:
    struct sigaction previous {};
    int previousSubreaper = 0;
};

// The processes whose parent is this one, ended or running, as the kernel lists them.
std::set<pid_t> childrenOfThisProcess();

// The children of this process that were not among them when the object was made: a test's own, not
// one that the test's runner left it (the shell that starts a test may leave it a child of its own).
class ChildrenSince {
public:
    ChildrenSince();

    std::set<pid_t> all() const;    // ended or running
    std::set<pid_t> ended() const;  // ended, waiting to be reaped
    // Once they are `kept` alone, or what they are after a minute: a process of ours still running
    // ends and is reaped without this process calling anything.
    std::set<pid_t> onceOnly(const std::set<pid_t>& kept) const;

private:
    std::set<pid_t> before;
};

// While it lives, the programs this process starts get the stand-in: each write-back of a whole file
// system they make is told (flushingProcesses), and, when `held`, held from its start until release()
// (or the end of the scope), with every flush of one file from then on. Its files are named `prefix`
// and a suffix of their own.
class FlushStandIn {
public:
    FlushStandIn(const std::string& preload, const std::string& prefix, bool held);
    ~FlushStandIn();
    FlushStandIn(const FlushStandIn&) = delete;
    FlushStandIn& operator=(const FlushStandIn&) = delete;

    bool isUnderWay() const;  // a held flush has started
    void release();
    // Kills the processes of the flushes made so far, whoever their parents are by now, as a power cut
    // ends them: a held one never completes.
    void killFlushes() const;
    // The process number of each flush made so far, in their order.
    std::vector<std::string> flushingProcesses() const;

private:
    std::string heldPath;
    std::string logPath;
};

}  // namespace obel::test
