// The processes around a file system's write-back: the host's SIGCHLD action, /proc's children, and the
// variables of the preloaded stand-in.
#include "tests/support/FlushProcesses.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace obel::test {

namespace {
// Runs as a signal handler, so errno is saved and restored around waitpid for the interrupted
// code; the WNOHANG loop reaps every ended child, since several ends can arrive as one SIGCHLD.
void reapEveryChild(int) {
    const int saved = errno;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
    errno = saved;
}
}  // namespace

std::string nameOf(HostChildren children) {
    switch (children) {
        case HostChildren::leftToTheirWaiters: return "ThatWaitsForEachChild";
        case HostChildren::ignored: return "ThatIgnoresItsChildrensEnds";
        case HostChildren::reapedByItsHandler: return "ThatReapsEveryChild";
        case HostChildren::subreaperWaitingForItsOwn: return "SubreaperThatWaitsForItsOwnChildren";
    }
    return "";
}

void PrintTo(HostChildren children, std::ostream* out) { *out << nameOf(children); }

HostChildrenScope::HostChildrenScope(HostChildren children) {
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    // SA_NOCLDSTOP limits SIGCHLD to children that end rather than stop; SA_RESTART resumes system
    // calls the signal interrupts.
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    // leftToTheirWaiters and subreaperWaitingForItsOwn both keep the default action; only the
    // subreaper case also changes the subreaper flag below.
    action.sa_handler = children == HostChildren::ignored              ? SIG_IGN
                        : children == HostChildren::reapedByItsHandler ? reapEveryChild
                                                                       : SIG_DFL;
    ::sigaction(SIGCHLD, &action, &previous);
    ::prctl(PR_GET_CHILD_SUBREAPER, &previousSubreaper);
    // The previous flag is read first into previousSubreaper, so the destructor can restore it.
    if (children == HostChildren::subreaperWaitingForItsOwn) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Undoes the constructor in reverse order: the subreaper flag, then the saved SIGCHLD action.
HostChildrenScope::~HostChildrenScope() {
    ::prctl(PR_SET_CHILD_SUBREAPER, previousSubreaper);
    ::sigaction(SIGCHLD, &previous, nullptr);
}

namespace {
// The children of this process with their state letters ('Z': ended, not reaped).
std::map<pid_t, char> childrenWithStates() {
    std::map<pid_t, char> children;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return children;
    while (const dirent* entry = ::readdir(processes)) {
        // Entries that are not numbers, such as "self" or ".", convert to 0 and are skipped.
        const pid_t process = static_cast<pid_t>(std::atoi(entry->d_name));
        if (process <= 0) continue;
        // "pid (name) state parent ...": the name may hold spaces and parentheses.
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        // A process that ends between readdir and the read gives no line and is skipped.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // Fields are read after the last ')', because the name may hold one: "12 (a) b) S 7"
        // leaves " S 7", so the state is 'S' and the parent is 7.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid() && !state.empty()) children.emplace(process, state[0]);
    }
    ::closedir(processes);
    return children;
}
}  // namespace

std::set<pid_t> childrenOfThisProcess() {
    std::set<pid_t> children;
    for (const auto& [process, state] : childrenWithStates()) children.insert(process);
    return children;
}

// The children present at construction are the baseline every later query excludes.
ChildrenSince::ChildrenSince() : before(childrenOfThisProcess()) {}

std::set<pid_t> ChildrenSince::all() const {
    std::set<pid_t> since;
    for (const auto& [process, state] : childrenWithStates())
        if (before.count(process) == 0) since.insert(process);
    return since;
}

std::set<pid_t> ChildrenSince::ended() const {
    std::set<pid_t> ended;
    for (const auto& [process, state] : childrenWithStates())
        if (state == 'Z' && before.count(process) == 0) ended.insert(process);
    return ended;
}

std::set<pid_t> ChildrenSince::onceOnly(const std::set<pid_t>& kept) const {
    // Polls every 10 ms for up to a minute until the new children equal `kept` exactly; the last
    // set seen is returned either way, so the caller compares it with `kept`.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::set<pid_t> children = all();
    while (children != kept && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        children = all();
    }
    return children;
}

// heldPath stays empty when not held, which turns isUnderWay and release into no-ops.
FlushStandIn::FlushStandIn(const std::string& preload, const std::string& prefix, bool held)
    : heldPath(held ? prefix : ""), logPath(prefix + ".flushes") {
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv("OBEL_FLUSH_LOG", logPath.c_str(), 1);
    if (held) ::setenv("OBEL_HELD_FLUSH", heldPath.c_str(), 1);
}

FlushStandIn::~FlushStandIn() {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("OBEL_FLUSH_LOG");
    ::unsetenv("OBEL_HELD_FLUSH");
    // Releasing at the end keeps a held flush in a child still running from waiting out its full
    // minute.
    release();
}

// True once the preloaded syncfs has made its PATH.held marker.
bool FlushStandIn::isUnderWay() const { return !heldPath.empty() && ::access((heldPath + ".held").c_str(), F_OK) == 0; }

void FlushStandIn::release() {
    // Only the existence of PATH.released matters to the waiting side; the newline just creates
    // the file.
    if (!heldPath.empty()) std::ofstream(heldPath + ".released").put('\n');
}

void FlushStandIn::killFlushes() const {
    // Each log line is one flushing process's decimal number.
    for (const std::string& process : flushingProcesses())
        ::kill(static_cast<pid_t>(std::atoi(process.c_str())), SIGKILL);
}

std::vector<std::string> FlushStandIn::flushingProcesses() const {
    std::vector<std::string> processes;
    std::ifstream log(logPath);
    // One line per syncfs, in append order; a missing log gives an empty list.
    for (std::string line; std::getline(log, line);) processes.push_back(line);
    return processes;
}

}  // namespace obel::test
