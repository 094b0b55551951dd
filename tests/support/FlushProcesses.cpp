// The processes around a file system's write-back: the host's SIGCHLD action, /proc's children, and the
// variables of the preloaded stand-in.
#include "tests/support/FlushProcesses.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace obel::test {

namespace {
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
    }
    return "";
}

void PrintTo(HostChildren children, std::ostream* out) { *out << nameOf(children); }

HostChildrenScope::HostChildrenScope(HostChildren children) {
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    action.sa_handler = children == HostChildren::ignored              ? SIG_IGN
                        : children == HostChildren::reapedByItsHandler ? reapEveryChild
                                                                       : SIG_DFL;
    ::sigaction(SIGCHLD, &action, &previous);
}

HostChildrenScope::~HostChildrenScope() { ::sigaction(SIGCHLD, &previous, nullptr); }

std::set<pid_t> childrenOfThisProcess() {
    std::set<pid_t> children;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return children;
    while (const dirent* entry = ::readdir(processes)) {
        const pid_t process = static_cast<pid_t>(std::atoi(entry->d_name));
        if (process <= 0) continue;
        // "pid (name) state parent ...": the name may hold spaces and parentheses.
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == ::getpid()) children.insert(process);
    }
    ::closedir(processes);
    return children;
}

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
    release();
}

bool FlushStandIn::isUnderWay() const { return !heldPath.empty() && ::access((heldPath + ".held").c_str(), F_OK) == 0; }

void FlushStandIn::release() {
    if (!heldPath.empty()) std::ofstream(heldPath + ".released").put('\n');
}

std::vector<std::string> FlushStandIn::flushingProcesses() const {
    std::vector<std::string> processes;
    std::ifstream log(logPath);
    for (std::string line; std::getline(log, line);) processes.push_back(line);
    return processes;
}

}  // namespace obel::test
