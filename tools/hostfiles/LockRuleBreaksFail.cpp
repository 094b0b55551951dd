// In the project's test programs and test hosts a broken rule of the plug-in's lock order ends the
// process with the rule's report, so the test that took the path fails. The plug-in itself only
// reports a broken rule and goes on (platform/RankedMutex.h): a host of a musician's never ends on it.
#include <cstdio>
#include <cstdlib>

extern "C" [[gnu::visibility("default")]] void obelLockRuleBroken(const char* report) {
    std::fputs(report, stderr);
    std::fflush(stderr);
    std::abort();
}
