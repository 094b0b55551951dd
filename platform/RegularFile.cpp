// Reading only regular files, without blocking, and checking UTF-8 text.
#include "platform/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obel {

// Checks the type on the open descriptor rather than on the path, so the descriptor returned is
// the very object that passed the check. On any failure it returns -1 with status set; a returned
// descriptor belongs to the caller.
int openRegularFileForReading(const std::string& path, FileReadStatus& status) {
    // O_NONBLOCK: opening a pipe without a writer would otherwise wait for one.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // ENOTDIR means a component of the path is a plain file, so nothing can be at the full
        // path either. Every other open error, such as a permission denial, counts as failed.
        status = errno == ENOENT || errno == ENOTDIR ? FileReadStatus::missing : FileReadStatus::failed;
        return -1;
    }
    struct stat info {};
    // A failing fstat is reported as notRegular as well, and the descriptor is closed before
    // returning.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        status = FileReadStatus::notRegular;
        return -1;
    }
    // A regular file never blocks; the flag only matters to what else the path might have been.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    status = FileReadStatus::ok;
    return descriptor;
}

// On every status other than ok, bytes comes back empty. Example: with maxBytes 10, a 12-byte file
// returns tooLarge without a single read.
FileReadStatus readRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    FileReadStatus status = FileReadStatus::failed;
    const int descriptor = openRegularFileForReading(path, status);
    if (descriptor < 0) return status;

    struct stat info {};
    // The size from fstat lets an oversized file fail before anything is read. When fstat fails,
    // this check is skipped and the limit inside the loop still applies.
    if (::fstat(descriptor, &info) == 0 && static_cast<unsigned long long>(info.st_size) > maxBytes) {
        ::close(descriptor);
        return FileReadStatus::tooLarge;
    }
    char buffer[65536];
    status = FileReadStatus::ok;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than counted as a failure.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            status = FileReadStatus::failed;
            break;
        }
        if (got == 0) break;
        // The check comes before the append, so bytes never holds more than maxBytes, even when
        // the file grows after the fstat check.
        if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            status = FileReadStatus::tooLarge;  // grew while read
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    if (status != FileReadStatus::ok) bytes.clear();
    return status;
}

// stat follows symbolic links. Any stat error other than ENOENT, such as a permission denial or
// ENOTDIR, gives false.
bool isRegularFileOrMissing(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// Walks one sequence at a time. The lead byte fixes the length and the allowed range of the second
// byte; any further bytes need only the continuation pattern 10xxxxxx.
bool isWellFormedUtf8(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        // NUL is refused even though it is valid UTF-8.
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Sequence length and the range of its second byte (which excludes overlong forms,
        // surrogates and code points above U+10FFFF).
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out because they only begin overlong two-byte forms; leads from
        // 0xF5 upward reach the final else.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead == 0xE0)
            length = 3, low = 0xA0;
        else if (lead == 0xED)
            length = 3, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            length = 3;
        else if (lead == 0xF0)
            length = 4, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = 4;
        else if (lead == 0xF4)
            length = 4, high = 0x8F;
        else
            return false;
        // The size - i < length test rejects a sequence cut off at the end before any byte past
        // the end is read. Example: ED A0 80 fails because A0 is above the 0x9F limit, which
        // excludes surrogates.
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace obel
