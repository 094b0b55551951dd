// Interposed file calls that end the process with SIGKILL at one chosen file operation, as a crash
// or a power cut would end it there: OBEL_KILL_AT_FILE_STEP=k ends it on entering the k-th operation
// that changes something on disk (creating or truncating a file, writing to one, flushing one,
// renaming or removing a name); unset or 0 never ends it. Link into a probe program only. The calls
// are those the preferences, the control maps and the lock files make (open, not openat or open64).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

long killStep() {
    static const long step = [] {
        const char* text = std::getenv("OBEL_KILL_AT_FILE_STEP");
        return text != nullptr ? std::atol(text) : 0L;
    }();
    return step;
}

std::atomic<long> steps{0};

void fileStep() {
    const long chosen = killStep();
    if (chosen > 0 && steps.fetch_add(1) + 1 == chosen) ::kill(::getpid(), SIGKILL);
}

// Writes and flushes count on regular files only: JUCE's message queue writes to a socket whenever
// a timer fires, which would make the count depend on timing.
void fileStepOn(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) fileStep();
}

// An open that creates or truncates a file is a step; the mode is the optional third argument.
mode_t creationMode(int flags, va_list arguments) {
    if ((flags & (O_CREAT | O_TRUNC)) != 0) fileStep();
    return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

template <class Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto call = real<int (*)(const char*, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = creationMode(flags, arguments);
    va_end(arguments);
    return call(path, flags, mode);
}

ssize_t write(int descriptor, const void* data, size_t size) {
    static const auto call = real<ssize_t (*)(int, const void*, size_t)>("write");
    fileStepOn(descriptor);
    return call(descriptor, data, size);
}

ssize_t pwrite(int descriptor, const void* data, size_t size, off_t offset) {
    static const auto call = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    fileStepOn(descriptor);
    return call(descriptor, data, size, offset);
}

int ftruncate(int descriptor, off_t length) {
    static const auto call = real<int (*)(int, off_t)>("ftruncate");
    fileStepOn(descriptor);
    return call(descriptor, length);
}

int fsync(int descriptor) {
    static const auto call = real<int (*)(int)>("fsync");
    fileStepOn(descriptor);
    return call(descriptor);
}

int fdatasync(int descriptor) {
    static const auto call = real<int (*)(int)>("fdatasync");
    fileStepOn(descriptor);
    return call(descriptor);
}

int rename(const char* from, const char* to) {
    static const auto call = real<int (*)(const char*, const char*)>("rename");
    fileStep();
    return call(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static const auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
    fileStep();
    return call(fromFolder, from, toFolder, to);
}

int unlink(const char* path) {
    static const auto call = real<int (*)(const char*)>("unlink");
    fileStep();
    return call(path);
}

int unlinkat(int folder, const char* path, int flags) {
    static const auto call = real<int (*)(int, const char*, int)>("unlinkat");
    fileStep();
    return call(folder, path, flags);
}

int remove(const char* path) {
    static const auto call = real<int (*)(const char*)>("remove");
    fileStep();
    return call(path);
}

}  // extern "C"
