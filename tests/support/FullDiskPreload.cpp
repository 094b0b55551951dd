// Preloaded into a test's program: its writes to the files under one path fail as on a full disk, and
// the renames of folders under one path as on a disk with errors.
// LD_PRELOAD=libobel_full_disk_preload.so OBEL_FULL_DISK_UNDER=PATH: every write(2), writev(2) and pwrite(2) to a
// file whose full path begins with PATH (a folder with its trailing '/', or a file name, which also
// covers the temporaries written beside it) fails with ENOSPC; everything else is written. Opening,
// creating and removing files still work, as they mostly do on a full disk.
// OBEL_DISK_ERROR_RENAMING_UNDER=PATH: every rename(2) of a folder whose full path begins with PATH fails
// with EIO, as on a disk that reports an error; files are renamed as ever.
// OBEL_FAILING_OPEN_NAME=NAME with OBEL_FAILING_OPEN_ERRNO=NUMBER: every open(2) or openat(2) of a path whose
// last component is NAME fails with that error (EMFILE in a host whose descriptor table is full, ESTALE on a
// network file system, EINTR under a signal), whatever it would have found there.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFunction = ssize_t (*)(int, const void*, std::size_t);
using WritevFunction = ssize_t (*)(int, const struct iovec*, int);
using PwriteFunction = ssize_t (*)(int, const void*, std::size_t, off_t);

const char* fullPath() {
    static const char* path = std::getenv("OBEL_FULL_DISK_UNDER");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

bool isOnTheFullDisk(int descriptor) {
    const char* under = fullPath();
    if (under == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    return std::strncmp(target, under, std::strlen(under)) == 0;
}

bool isFailingFolderRename(const char* from) {
    static const char* under = std::getenv("OBEL_DISK_ERROR_RENAMING_UNDER");
    if (under == nullptr || under[0] == '\0' || from == nullptr || std::strncmp(from, under, std::strlen(under)) != 0)
        return false;
    struct stat info {};
    return ::lstat(from, &info) == 0 && S_ISDIR(info.st_mode);
}

// The error every open of the failing name gives, or 0 for an open that goes on.
int failingOpenError(const char* path) {
    static const char* name = std::getenv("OBEL_FAILING_OPEN_NAME");
    static const char* error = std::getenv("OBEL_FAILING_OPEN_ERRNO");
    if (name == nullptr || name[0] == '\0' || error == nullptr || path == nullptr) return 0;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0 ? std::atoi(error) : 0;
}

using OpenatFunction = int (*)(int, const char*, int, ...);

int openFailingOrNot(int folder, const char* path, int flags, mode_t mode) {
    static const auto next = reinterpret_cast<OpenatFunction>(::dlsym(RTLD_NEXT, "openat"));
    if (const int error = failingOpenError(path); error != 0) {
        errno = error;
        return -1;
    }
    return next(folder, path, flags, mode);
}

mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openFailingOrNot(AT_FDCWD, path, flags, mode);
}

extern "C" [[gnu::visibility("default")]] int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openFailingOrNot(AT_FDCWD, path, flags, mode);
}

extern "C" [[gnu::visibility("default")]] int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openFailingOrNot(folder, path, flags, mode);
}

extern "C" [[gnu::visibility("default")]] int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openFailingOrNot(folder, path, flags, mode);
}

extern "C" [[gnu::visibility("default")]] ssize_t write(int descriptor, const void* data, std::size_t size) {
    static const auto next = reinterpret_cast<WriteFunction>(::dlsym(RTLD_NEXT, "write"));
    if (size > 0 && isOnTheFullDisk(descriptor)) {
        errno = ENOSPC;
        return -1;
    }
    return next(descriptor, data, size);
}

extern "C" [[gnu::visibility("default")]] ssize_t writev(int descriptor, const struct iovec* parts, int count) {
    static const auto next = reinterpret_cast<WritevFunction>(::dlsym(RTLD_NEXT, "writev"));
    if (count > 0 && isOnTheFullDisk(descriptor)) {
        errno = ENOSPC;
        return -1;
    }
    return next(descriptor, parts, count);
}

extern "C" [[gnu::visibility("default")]] ssize_t pwrite(int descriptor, const void* data, std::size_t size,
                                                         off_t offset) {
    static const auto next = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, "pwrite"));
    if (size > 0 && isOnTheFullDisk(descriptor)) {
        errno = ENOSPC;
        return -1;
    }
    return next(descriptor, data, size, offset);
}

// The same function under its other name, which a program built with 64-bit file offsets calls.
extern "C" [[gnu::visibility("default")]] ssize_t pwrite64(int descriptor, const void* data, std::size_t size,
                                                           off_t offset) {
    return pwrite(descriptor, data, size, offset);
}

extern "C" [[gnu::visibility("default")]] int rename(const char* from, const char* to) {
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    if (isFailingFolderRename(from)) {
        errno = EIO;
        return -1;
    }
    return next(from, to);
}

extern "C" [[gnu::visibility("default")]] int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    using RenameatFunction = int (*)(int, const char*, int, const char*);
    static const auto next = reinterpret_cast<RenameatFunction>(::dlsym(RTLD_NEXT, "renameat"));
    if (fromFolder == AT_FDCWD && isFailingFolderRename(from)) {
        errno = EIO;
        return -1;
    }
    return next(fromFolder, from, toFolder, to);
}
