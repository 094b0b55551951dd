// Preloaded into a test's programs: the write-back of a whole file system is held, as another
// program's pending writes on a loaded machine would hold it, until the test lets it go.
// LD_PRELOAD=libobel_held_flush_preload.so OBEL_HELD_FLUSH=PATH: a syncfs(2) first makes the file
// PATH.held, then waits until the file PATH.released exists (a minute at most), then flushes. From
// the moment PATH.held exists until PATH.released does, an fsync(2) or fdatasync(2) of one file waits
// for PATH.released as well (a minute at most): the unwritten data that holds the whole file system's
// write-back holds that of any one file too, which waits for the journal the other data fills.
// OBEL_FLUSH_LOG=PATH: each syncfs(2) first adds a line to the file PATH, the number of the process
// that made it. Every other call, and every program without these variables, is as without them. The
// variables pass on to the programs that a preloaded program starts, so a flush made there is held
// (and told) as well.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using FlushFunction = int (*)(int);

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

const char* heldPath() {
    const char* held = std::getenv("OBEL_HELD_FLUSH");
    return held != nullptr && held[0] != '\0' ? held : nullptr;
}

void awaitRelease(const std::string& held) {
    const std::string released = held + ".released";
    const timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && !exists(released); ++i) ::nanosleep(&pause, nullptr);
}

void holdUntilReleased(const std::string& held) {
    const int marker = ::open((held + ".held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (marker >= 0) ::close(marker);
    awaitRelease(held);
}

void holdWhileHeld() {
    if (const char* held = heldPath(); held != nullptr && exists(std::string(held) + ".held")) awaitRelease(held);
}

void tellFlush() {
    const char* log = std::getenv("OBEL_FLUSH_LOG");
    if (log == nullptr || log[0] == '\0') return;
    const int file = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file < 0) return;
    const std::string line = std::to_string(::getpid()) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(file, line.data(), line.size());
    ::close(file);
}

FlushFunction next(const char* name) { return reinterpret_cast<FlushFunction>(::dlsym(RTLD_NEXT, name)); }

}  // namespace

extern "C" [[gnu::visibility("default")]] int syncfs(int descriptor) {
    static const auto call = next("syncfs");
    tellFlush();
    if (const char* held = heldPath()) holdUntilReleased(held);
    return call(descriptor);
}

extern "C" [[gnu::visibility("default")]] int fsync(int descriptor) {
    static const auto call = next("fsync");
    holdWhileHeld();
    return call(descriptor);
}

extern "C" [[gnu::visibility("default")]] int fdatasync(int descriptor) {
    static const auto call = next("fdatasync");
    holdWhileHeld();
    return call(descriptor);
}
