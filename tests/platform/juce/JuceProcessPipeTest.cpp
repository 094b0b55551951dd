// A child's output read through JUCE's ChildProcess, as JUCE's desktop reads gsettings inside a host:
// each descriptor it opened is closed once, and none is left open.
#include <dirent.h>
#include <dlfcn.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> closesOfNothing{0};

int openDescriptors() {
    int count = 0;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
        while (::readdir(folder) != nullptr) ++count;
        ::closedir(folder);
    }
    return count;
}

}  // namespace

// Every close of this program, JUCE's among them, comes here first. A close of a number that is not
// open is counted: in a host, another thread may have been given that number meanwhile, and loses it.
extern "C" int close(int descriptor) {
    using Close = int (*)(int);
    static const auto next = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "close"));
    const int result = next(descriptor);
    if (result != 0 && errno == EBADF) ++closesOfNothing;
    return result;
}

TEST(JuceProcessPipe, AChildsOutputReadThroughJuceClosesEachDescriptorOnce) {
    const int before = openDescriptors();
    {
        juce::ChildProcess child;
        ASSERT_TRUE(child.start("/bin/echo hello", juce::ChildProcess::wantStdOut));
        EXPECT_EQ(child.readAllProcessOutput(), "hello\n");
        closesOfNothing = 0;
    }
    EXPECT_EQ(closesOfNothing.load(), 0);
    EXPECT_EQ(openDescriptors(), before);
}
