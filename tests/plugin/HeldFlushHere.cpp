// The calls of this test program that write back to the disk, the C library's but for while a test holds
// them (holdFlushesHere): a flush that a thread of this program makes then waits as one in a started
// program with the preloaded stand-in does.
#include "tests/plugin/HeldFlushHere.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

namespace obel::test {

namespace {

using FlushFunction = int (*)(int);

// Never freed: a call on another thread may still read the prefix it took.
std::atomic<const std::string*> heldPrefix{nullptr};

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void awaitRelease(const std::string& held) {
    const std::string released = held + ".released";
    const timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && !exists(released); ++i) ::nanosleep(&pause, nullptr);
}

FlushFunction next(const char* name) { return reinterpret_cast<FlushFunction>(::dlsym(RTLD_NEXT, name)); }

void holdFileFlush() {
    if (const std::string* held = heldPrefix.load(); held != nullptr && exists(*held + ".held")) awaitRelease(*held);
}

}  // namespace

void holdFlushesHere(const std::string& prefix) { heldPrefix = prefix.empty() ? nullptr : new std::string(prefix); }

}  // namespace obel::test

extern "C" int syncfs(int descriptor) {
    static const auto call = obel::test::next("syncfs");
    if (const std::string* held = obel::test::heldPrefix.load(); held != nullptr) {
        const int marker = ::open((*held + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (marker >= 0) ::close(marker);
        obel::test::awaitRelease(*held);
    }
    return call(descriptor);
}

extern "C" int fsync(int descriptor) {
    static const auto call = obel::test::next("fsync");
    obel::test::holdFileFlush();
    return call(descriptor);
}

extern "C" int fdatasync(int descriptor) {
    static const auto call = obel::test::next("fdatasync");
    obel::test::holdFileFlush();
    return call(descriptor);
}
