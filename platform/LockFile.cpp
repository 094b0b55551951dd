// Lock files on flock(2): a lock belongs to one open file description, so two objects of one process
// exclude each other as two processes do, and the system lets go of it when its process ends.
#include "platform/LockFile.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obel {

namespace {

int openFile(const std::string& path, int flags) {
    for (;;) {
        const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (descriptor >= 0 || errno != EINTR) return descriptor;
    }
}

bool takeLock(int descriptor, int operation) {
    for (;;) {
        if (::flock(descriptor, operation) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The lock was taken on the file that the path names now: a file removed (and perhaps made anew)
// between the open and the lock holds nothing for anybody.
bool stillNamedBy(int descriptor, const std::string& path) {
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

// ---- HeldLockFile ----

HeldLockFile::HeldLockFile(const std::string& path) : filePath(path) {
    // A checker that found an earlier file of this name free may remove it at any moment: the lock
    // counts only once it is held on the file the path still names.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int opened = openFile(path, O_RDWR | O_CREAT);
        if (opened < 0) return;
        if (takeLock(opened, LOCK_EX | LOCK_NB) && stillNamedBy(opened, path)) {
            descriptor = opened;
            return;
        }
        ::close(opened);
    }
}

HeldLockFile::~HeldLockFile() { release(); }

HeldLockFile::HeldLockFile(HeldLockFile&& other) noexcept : descriptor(other.descriptor), filePath(other.filePath) {
    other.descriptor = -1;
}

HeldLockFile& HeldLockFile::operator=(HeldLockFile&& other) noexcept {
    if (this != &other) {
        release();
        descriptor = other.descriptor;
        filePath = std::move(other.filePath);
        other.descriptor = -1;
    }
    return *this;
}

bool HeldLockFile::writeText(const std::string& text) {
    if (descriptor < 0 || ::ftruncate(descriptor, 0) != 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::pwrite(descriptor, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return ::fdatasync(descriptor) == 0;
}

void HeldLockFile::release() {
    if (descriptor < 0) return;
    // Removed while still held: a checker that opened it just before finds the lock free only once the
    // work is over.
    ::unlink(filePath.c_str());
    ::close(descriptor);
    descriptor = -1;
}

LockHolder lockHolderOf(const std::string& path) {
    const int descriptor = openFile(path, O_RDONLY);
    if (descriptor < 0) return errno == ENOENT ? LockHolder::none : LockHolder::unknown;
    const bool free = takeLock(descriptor, LOCK_SH | LOCK_NB);
    const int error = errno;
    ::close(descriptor);
    if (free) return LockHolder::none;
    return error == EWOULDBLOCK ? LockHolder::live : LockHolder::unknown;
}

// ---- AbandonedLockFile ----

AbandonedLockFile::AbandonedLockFile(const std::string& path) : filePath(path) {
    const int opened = openFile(path, O_RDONLY);
    if (opened < 0) return;
    if (takeLock(opened, LOCK_EX | LOCK_NB) && stillNamedBy(opened, path))
        descriptor = opened;
    else
        ::close(opened);
}

AbandonedLockFile::~AbandonedLockFile() {
    if (descriptor >= 0) ::close(descriptor);
}

std::string AbandonedLockFile::readText(std::size_t maximumBytes) {
    std::string text;
    if (descriptor < 0) return text;
    text.resize(maximumBytes);
    std::size_t got = 0;
    while (got < maximumBytes) {
        const ssize_t n = ::pread(descriptor, text.data() + got, maximumBytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

void AbandonedLockFile::removeFile() {
    if (descriptor >= 0) ::unlink(filePath.c_str());
}

// ---- InterProcessLock ----

InterProcessLock::~InterProcessLock() {
    if (descriptor >= 0) ::close(descriptor);  // lets go of the lock as well
}

bool InterProcessLock::open() {
    if (descriptor < 0 && !filePath.empty()) descriptor = openFile(filePath, O_RDWR | O_CREAT);
    return descriptor >= 0;
}

bool InterProcessLock::lock() {
    if (!open() || !takeLock(descriptor, LOCK_EX)) return false;
    locked = true;
    return true;
}

InterProcessLock::Attempt InterProcessLock::tryLock() {
    if (!open()) return Attempt::noFile;
    if (!takeLock(descriptor, LOCK_EX | LOCK_NB)) return errno == EWOULDBLOCK ? Attempt::busy : Attempt::noFile;
    locked = true;
    return Attempt::taken;
}

void InterProcessLock::unlock() {
    if (!locked) return;
    locked = false;
    takeLock(descriptor, LOCK_UN);
}

unsigned long long InterProcessLock::readNumber() {
    if (!open()) return 0;
    char text[24] = {};
    const ssize_t length = ::pread(descriptor, text, sizeof text - 1, 0);
    unsigned long long value = 0;
    if (length > 0) std::from_chars(text, text + length, value);
    return value;
}

namespace {
// The number is padded to this width, so that a number never leaves digits of a longer one behind it;
// the note begins where it ends.
constexpr std::size_t kNumberWidth = 20;
constexpr std::size_t kLongestNote = 128;

// Writes all `size` bytes at `offset`, going on after a write cut short (a signal); false, with errno
// set by the call that failed, when the file takes no more.
bool writeWhole(int descriptor, const char* bytes, std::size_t size, std::size_t offset) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(descriptor, bytes + written, size - written, static_cast<off_t>(offset + written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}
}  // namespace

bool InterProcessLock::writeNumber(unsigned long long value) {
    if (!open()) return false;
    char text[24] = {};
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    std::size_t length = static_cast<std::size_t>(end - text);
    while (length < kNumberWidth) text[length++] = ' ';
    return writeWhole(descriptor, text, kNumberWidth, 0);
}

std::string InterProcessLock::readNote() {
    if (!open()) return {};
    char text[kLongestNote + 1] = {};
    const ssize_t length = ::pread(descriptor, text, kLongestNote + 1, kNumberWidth);
    // A note is whole up to its line end; without one it was cut short.
    const char* end =
        length > 0 ? static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(length))) : nullptr;
    return end != nullptr ? std::string(static_cast<const char*>(text), end) : std::string();
}

bool InterProcessLock::writeNote(const std::string& line) {
    if (!open()) return false;
    if (line.size() > kLongestNote || line.find('\n') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    // A number written before the note pads the bytes before it.
    struct stat status = {};
    if (::fstat(descriptor, &status) != 0) return false;
    if (static_cast<std::size_t>(status.st_size) < kNumberWidth && !writeNumber(readNumber())) return false;
    const std::string text = line + '\n';
    if (!writeWhole(descriptor, text.data(), text.size(), kNumberWidth)) return false;
    // What a longer note left behind it goes; kept, it would be read as nothing (past the line end).
    return ::ftruncate(descriptor, static_cast<off_t>(kNumberWidth + text.size())) == 0;
}

std::string uniqueToken() {
    // Asked of the system each time: a generator of our own per thread would take kilobytes of the
    // static TLS block, which a plug-in library loaded into a running host must fit into.
    unsigned long long value = 0;
    ssize_t got = -1;
    do {
        got = ::getrandom(&value, sizeof value, GRND_NONBLOCK);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof value)) {
        // The system's pool is not ready yet (early at boot): the moment, the process and a count,
        // mixed (splitmix64's finaliser).
        static std::atomic<unsigned long long> count{0};
        value = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<unsigned long long>(::getpid()) << 40) ^ (count++ * 0x9e3779b97f4a7c15ULL);
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
        value ^= value >> 31;
    }
    char text[17] = {};
    std::snprintf(text, sizeof text, "%016llx", value);
    return text;
}

}  // namespace obel
