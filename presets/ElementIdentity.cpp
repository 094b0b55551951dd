// The tokens that the library's elements keep in their folders.
#include "presets/ElementIdentity.h"

#include "platform/LockFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

namespace obel {

namespace {

constexpr std::size_t kTokenDigits = 16;
// Where the named file is made before it takes its name, which holds the number it was given.
constexpr const char* kNamedTokenDraft = ".element~";
// An interrupted call is tried again this often; after that the folder counts as unreadable this time.
constexpr int kInterruptedTries = 8;

int hexDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; }

// Up to 16 lowercase hexadecimal digits, all of `text`; false for anything else.
bool parseHex(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > kTokenDigits) return false;
    value = 0;
    for (const char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

std::string hexOf(std::uint64_t value, std::size_t digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(digits, '0');
    for (std::size_t i = 0; i < digits; ++i) text[digits - 1 - i] = kDigits[(value >> (4 * i)) & 0xF];
    return text;
}

std::string hexOf(std::uint64_t value) {
    std::size_t digits = 1;
    while (digits < kTokenDigits && (value >> (4 * digits)) != 0) ++digits;
    return hexOf(value, digits);
}

// The digits' file: 16 hexadecimal digits and a line end, as written (or cut just before its line end);
// anything else is no token.
std::uint64_t parseDigitsFile(std::string_view text) {
    std::uint64_t value = 0;
    if (text.size() < kTokenDigits || !parseHex(text.substr(0, kTokenDigits), value)) return 0;
    const std::string_view rest = text.substr(kTokenDigits);
    return rest.empty() || rest == "\n" ? value : 0;
}

// A named token file: the token and the number its file was given where it was made.
bool parseNamedFile(std::string_view name, std::uint64_t& token, std::uint64_t& number) {
    const std::string_view prefix = kElementTokenNamePrefix;
    if (name.size() <= prefix.size() + kTokenDigits + 1 || name.substr(0, prefix.size()) != prefix) return false;
    name.remove_prefix(prefix.size());
    if (name[kTokenDigits] != '-') return false;
    return parseHex(name.substr(0, kTokenDigits), token) && token != 0 &&
           parseHex(name.substr(kTokenDigits + 1), number);
}

std::string namedFileOf(std::uint64_t token, std::uint64_t number) {
    return std::string(kElementTokenNamePrefix) + hexOf(token, kTokenDigits) + "-" + hexOf(number);
}

std::uint64_t newTokenValue() {
    for (;;)
        if (const std::uint64_t value = std::strtoull(uniqueToken().c_str(), nullptr, 16); value != 0) return value;
}

int openRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
    int file = -1;
    for (int tries = 0; tries < kInterruptedTries; ++tries) {
        file = folder < 0 ? ::open(name, flags, mode) : ::openat(folder, name, flags, mode);
        if (file >= 0 || errno != EINTR) break;
    }
    return file;
}

// A folder's descriptor, closed at its end.
struct FolderHandle {
    explicit FolderHandle(int descriptor) : descriptor(descriptor) {}
    ~FolderHandle() {
        if (descriptor >= 0) ::close(descriptor);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int descriptor;
};

// What one look at a folder found, with what a writer needs to complete or replace it.
struct Look {
    FolderToken result;
    std::vector<std::string> namedFiles;  // every named token file, whatever its token
    bool digitsFileWhole = false;         // the digits' file holds the kept token
};

enum class DigitsFile { absent, damaged, unreadable, token };

// The digits' file of the open folder: its token, or why there is none. Opened only when it is a regular
// file, and without waiting (a named pipe in its place would hold the opening until a writer came).
DigitsFile readDigitsFile(int folder, std::uint64_t& value) {
    struct stat info {};
    if (::fstatat(folder, kElementTokenFile, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? DigitsFile::absent : DigitsFile::unreadable;
    if (!S_ISREG(info.st_mode)) return DigitsFile::unreadable;
    const int file = openRetrying(folder, kElementTokenFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) return errno == ENOENT ? DigitsFile::absent : DigitsFile::unreadable;
    const FolderHandle closer(file);
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return DigitsFile::unreadable;
    char text[kTokenDigits + 2] = {};
    std::size_t got = 0;
    for (int tries = 0; got < sizeof text;) {
        const ssize_t part = ::read(file, text + got, sizeof text - got);
        if (part < 0 && errno == EINTR && ++tries < kInterruptedTries) continue;
        if (part < 0) return DigitsFile::unreadable;
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
    }
    value = parseDigitsFile(std::string_view(text, got));
    return value != 0 ? DigitsFile::token : DigitsFile::damaged;
}

Look lookAt(int folder) {
    Look look;
    const auto unreadable = [&look] {
        look.result = FolderToken{TokenReading::unreadable, {}, false};
        return look;
    };
    // The listing reads a descriptor of its own: `folder` stays open for the caller.
    const int listed = ::dup(folder);
    if (listed < 0) return unreadable();
    DIR* const entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return unreadable();
    }
    ::rewinddir(entries);
    std::set<std::uint64_t> tokens;
    bool madeHere = false;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            failed = errno != 0;
            break;
        }
        std::uint64_t token = 0, number = 0;
        if (!parseNamedFile(entry->d_name, token, number)) continue;
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // removed since the listing
            failed = true;
            break;
        }
        if (!S_ISREG(info.st_mode)) continue;  // not a file of ours
        look.namedFiles.emplace_back(entry->d_name);
        tokens.insert(token);
        madeHere = madeHere || static_cast<std::uint64_t>(info.st_ino) == number;
    }
    ::closedir(entries);
    if (failed) return unreadable();

    std::uint64_t digits = 0;
    const DigitsFile digitsFile = readDigitsFile(folder, digits);
    if (digitsFile == DigitsFile::unreadable) return unreadable();
    FolderToken& result = look.result;
    if (tokens.size() > 1) {
        result.reading = TokenReading::conflicting;
    } else if (tokens.size() == 1) {
        // The digits may be missing or damaged (a write cut short): the named file keeps the token.
        const std::uint64_t named = *tokens.begin();
        if (digitsFile == DigitsFile::token && digits != named) {
            result.reading = TokenReading::conflicting;
        } else {
            result = FolderToken{TokenReading::kept, ElementToken{named, false}, madeHere};
            look.digitsFileWhole = digitsFile == DigitsFile::token;
        }
    } else if (digitsFile == DigitsFile::token) {
        // Kept by the digits alone (a folder an earlier version gave its token): where it was made is unknown.
        result = FolderToken{TokenReading::kept, ElementToken{digits, false}, false};
        look.digitsFileWhole = true;
    } else {
        result.reading = digitsFile == DigitsFile::damaged ? TokenReading::damaged : TokenReading::absent;
    }
    return look;
}

int openFolder(const std::string& fullFolderPath) {
    if (fullFolderPath.empty()) {
        errno = ENOENT;
        return -1;
    }
    return openRetrying(-1, fullFolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

FolderToken folderNotOpened() {
    // A folder that is not there keeps nothing; one that could not be opened is unread.
    return FolderToken{
        errno == ENOENT || errno == ENOTDIR ? TokenReading::absent : TokenReading::unreadable, {}, false};
}

// The named file for `token`: made under a draft name, then named after the number it was given (a
// rename keeps it). Its name, or empty when it could not be made.
std::string makeNamedFile(int folder, std::uint64_t token) {
    ::unlinkat(folder, kNamedTokenDraft, 0);  // a writer's leftover: only the library's lock holder writes
    const int file = openRetrying(folder, kNamedTokenDraft, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return {};
    struct stat info {};
    const bool numbered = ::fstat(file, &info) == 0;
    const bool closed = ::close(file) == 0;
    const std::string name = namedFileOf(token, static_cast<std::uint64_t>(info.st_ino));
    if (numbered && closed && ::renameat(folder, kNamedTokenDraft, folder, name.c_str()) == 0) return name;
    ::unlinkat(folder, kNamedTokenDraft, 0);
    return {};
}

// The digits' file for `token`, made whole or not at all, in place of whatever stood there.
bool writeDigitsFile(int folder, std::uint64_t token) {
    if (::unlinkat(folder, kElementTokenFile, 0) != 0 && errno != ENOENT) return false;
    const int file =
        openRetrying(folder, kElementTokenFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return false;
    const std::string text = hexOf(token, kTokenDigits) + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(file, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    const bool closed = ::close(file) == 0;
    if (written == text.size() && closed) return true;
    ::unlinkat(folder, kElementTokenFile, 0);
    return false;
}

// A new token in place of what the folder keeps: its named file first, then the others' names go, then the
// digits are replaced. Killed after the first step the folder keeps two tokens (conflicting); after the
// second, a named file and digits that differ (conflicting) or none (the named file's token): either way
// the next writer gives it a new token again, or keeps this one.
ElementToken replaceToken(int folder, const std::vector<std::string>& oldNamedFiles) {
    const std::uint64_t token = newTokenValue();
    const std::string named = makeNamedFile(folder, token);
    if (named.empty()) return {};
    for (const auto& old : oldNamedFiles)
        if (::unlinkat(folder, old.c_str(), 0) != 0 && errno != ENOENT) return {};
    if (::unlinkat(folder, kElementTokenFile, 0) != 0 && errno != ENOENT) return {};
    // Made whole or not at all: where the digits cannot be written (a full disk), the named file goes too,
    // and the folder keeps no token, as before.
    if (writeDigitsFile(folder, token)) return ElementToken{token, false};
    ::unlinkat(folder, named.c_str(), 0);
    return {};
}

}  // namespace

FolderToken readFolderToken(const std::string& fullFolderPath) {
    const FolderHandle folder(openFolder(fullFolderPath));
    if (folder.descriptor < 0) return folderNotOpened();
    return lookAt(folder.descriptor).result;
}

ElementToken readElementToken(const std::string& fullFolderPath) {
    const FolderToken found = readFolderToken(fullFolderPath);
    return found.reading == TokenReading::kept ? found.token : ElementToken{};
}

FolderToken giveFolderToken(const std::string& fullFolderPath) {
    const FolderHandle folder(openFolder(fullFolderPath));
    if (folder.descriptor < 0) return folderNotOpened();
    const Look look = lookAt(folder.descriptor);
    switch (look.result.reading) {
        case TokenReading::unreadable: return look.result;
        case TokenReading::kept: {
            // Completed where a file of it is missing: the named file of a folder an earlier version gave its
            // token (made here, so from now on this folder is where it was made), the digits where a write
            // was cut short.
            FolderToken kept = look.result;
            if (look.namedFiles.empty() && !makeNamedFile(folder.descriptor, kept.token.value).empty())
                kept.madeHere = true;
            if (!look.digitsFileWhole) writeDigitsFile(folder.descriptor, kept.token.value);
            return kept;
        }
        case TokenReading::absent:
        case TokenReading::damaged:
        case TokenReading::conflicting: break;
    }
    const ElementToken given = replaceToken(folder.descriptor, look.namedFiles);
    if (!given.known()) return FolderToken{TokenReading::unreadable, {}, false};
    return FolderToken{TokenReading::kept, given, true};
}

ElementToken giveElementToken(const std::string& fullFolderPath) {
    const FolderToken given = giveFolderToken(fullFolderPath);
    return given.reading == TokenReading::kept ? given.token : ElementToken{};
}

ElementToken renewElementToken(const std::string& fullFolderPath) {
    const FolderHandle folder(openFolder(fullFolderPath));
    if (folder.descriptor < 0) return {};
    const Look look = lookAt(folder.descriptor);
    if (look.result.reading == TokenReading::unreadable) return {};
    return replaceToken(folder.descriptor, look.namedFiles);
}

ElementToken localElementToken() {
    // Counted, never random: only equality within this process matters.
    static std::atomic<std::uint64_t> next{1};
    return {next++, true};
}

bool isElementIdentityFile(const std::string& fileName) {
    return fileName == kElementTokenFile || fileName == kNamedTokenDraft ||
           fileName.compare(0, std::strlen(kElementTokenNamePrefix), kElementTokenNamePrefix) == 0;
}

std::vector<std::string> elementIdentityFiles(const std::string& fullFolderPath) {
    std::vector<std::string> files;
    DIR* const entries = fullFolderPath.empty() ? nullptr : ::opendir(fullFolderPath.c_str());
    if (entries == nullptr) return files;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (name != kNamedTokenDraft && isElementIdentityFile(name)) files.push_back(fullFolderPath + "/" + name);
    }
    ::closedir(entries);
    return files;
}

}  // namespace obel
