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
// ignores them (the system reaps every child at once), or reaps every child in a handler of its own.
enum class HostChildren { leftToTheirWaiters, ignored, reapedByItsHandler };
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
};

// The processes whose parent is this one, ended or running, as the kernel lists them.
std::set<pid_t> childrenOfThisProcess();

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
    // The process number of each flush made so far, in their order.
    std::vector<std::string> flushingProcesses() const;

private:
    std::string heldPath;
    std::string logPath;
};

}  // namespace obel::test
