// Preloaded into a test's programs: the write-back of a whole file system is held, as another
// program's pending writes on a loaded machine would hold it, until the test lets it go.
// LD_PRELOAD=libobel_held_flush_preload.so OBEL_HELD_FLUSH=PATH: a syncfs(2) first makes the file
// PATH.held, then waits until the file PATH.released exists (a minute at most), then flushes. Every
// other call, and every program without OBEL_HELD_FLUSH, is as without it. The variables pass on to
// the programs that a preloaded program starts, so a flush made there is held as well.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using SyncfsFunction = int (*)(int);

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void holdUntilReleased(const std::string& held) {
    const int marker = ::open((held + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0) ::close(marker);
    const std::string released = held + ".released";
    const timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && !exists(released); ++i) ::nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int syncfs(int descriptor) {
    static const auto next = reinterpret_cast<SyncfsFunction>(::dlsym(RTLD_NEXT, "syncfs"));
    if (const char* held = std::getenv("OBEL_HELD_FLUSH"); held != nullptr && held[0] != '\0') holdUntilReleased(held);
    return next(descriptor);
}
