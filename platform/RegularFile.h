// Reading files that a user, a damaged disk or another program may have replaced by something else.
#pragma once

#include <cstddef>
#include <string>

namespace obel {

enum class FileReadStatus {
    ok,
    missing,     // nothing at that path
    notRegular,  // a folder, a named pipe, a device or a socket
    tooLarge,    // larger than the caller accepts
    failed,      // no permission, or a read error
};

// Opens `path` for reading without blocking (a named pipe never waits for a writer) and keeps the
// descriptor only when it names a regular file (symbolic links followed). Returns the descriptor,
// or -1 with the reason in `status`. The caller closes it.
int openRegularFileForReading(const std::string& path, FileReadStatus& status);

// Reads the whole regular file at `path` into `bytes` when it holds at most `maxBytes` bytes. A read
// that cannot advance ends the file, so a file that shrinks while read gives what was there.
FileReadStatus readRegularFile(const std::string& path, std::string& bytes, std::size_t maxBytes);

// True when nothing is at `path` or it is a regular file: a place a file may be written to without
// replacing a folder, a pipe or a device that the user put there.
bool isRegularFileOrMissing(const std::string& path);

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF) without NUL bytes.
bool isWellFormedUtf8(const char* data, std::size_t size);

}  // namespace obel
