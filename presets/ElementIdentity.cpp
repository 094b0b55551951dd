// The tokens that the library's elements keep in their folders.
#include "presets/ElementIdentity.h"

#include "parameters/Fnv1a.h"
#include "parameters/ProgramRecord.h"
#include "platform/LockFile.h"
#include "presets/PresetPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

namespace obel {

namespace {

constexpr std::size_t kTokenDigits = 16;
// Where a proof is made before it takes its name.
constexpr const char* kNamedTokenDraft = ".element~";
// Between a token's digits and the digests in the name of its digest's file.
constexpr char kDigestMark = '=';
// An interrupted call is tried again this often; after that the folder counts as unreadable this time.
constexpr int kInterruptedTries = 8;
// A proof's modification time is set 1 ns before its birth time; a file system that keeps coarser times
// rounds it down to its own step. A file's times never go so by themselves (it is modified at or after its
// birth), and a copy that keeps the modification time is born milliseconds after its original at least.
constexpr std::int64_t kProofStepLimitNs = 1000;
constexpr unsigned int kProofFields = STATX_TYPE | STATX_INO | STATX_MTIME | STATX_BTIME;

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

// The digits' file: 16 hexadecimal digits and a line end, as written (or cut just before its line end);
// anything else is no token.
std::uint64_t parseDigitsFile(std::string_view text) {
    std::uint64_t value = 0;
    if (text.size() < kTokenDigits || !parseHex(text.substr(0, kTokenDigits), value)) return 0;
    const std::string_view rest = text.substr(kTokenDigits);
    return rest.empty() || rest == "\n" ? value : 0;
}

// The kinds of files named after a token.
enum class NameKind { none, proof, digest, earlier };

struct TokenName {
    NameKind kind = NameKind::none;
    std::uint64_t token = 0;
    std::uint64_t number = 0;  // an earlier version's: the inode its file was made under
    ElementDigest digest;
};

TokenName parseTokenName(std::string_view name) {
    TokenName parsed;
    const std::string_view prefix = kElementTokenNamePrefix;
    if (name.size() < prefix.size() + kTokenDigits || name.substr(0, prefix.size()) != prefix) return parsed;
    name.remove_prefix(prefix.size());
    if (!parseHex(name.substr(0, kTokenDigits), parsed.token) || parsed.token == 0) return parsed;
    const std::string_view rest = name.substr(kTokenDigits);
    if (rest.empty()) {
        parsed.kind = NameKind::proof;
    } else if (rest[0] == kDigestMark && rest.size() == 1 + 2 * kTokenDigits) {
        if (parseHex(rest.substr(1, kTokenDigits), parsed.digest.names) &&
            parseHex(rest.substr(1 + kTokenDigits), parsed.digest.sound))
            parsed.kind = NameKind::digest;
    } else if (rest[0] == '-' && parseHex(rest.substr(1), parsed.number)) {
        parsed.kind = NameKind::earlier;
    }
    return parsed;
}

std::string proofFileOf(std::uint64_t token) {
    return std::string(kElementTokenNamePrefix) + hexOf(token, kTokenDigits);
}

std::string digestFileOf(std::uint64_t token, const ElementDigest& digest) {
    return proofFileOf(token) + kDigestMark + hexOf(digest.names, kTokenDigits) + hexOf(digest.sound, kTokenDigits);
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

// A descriptor, closed at its end.
struct FolderHandle {
    explicit FolderHandle(int descriptor) : descriptor(descriptor) {}
    ~FolderHandle() {
        if (descriptor >= 0) ::close(descriptor);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int descriptor;
};

std::int64_t nanosecondsOf(const struct statx_timestamp& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

TokenProof proofOf(const struct statx& info) {
    if ((info.stx_mask & STATX_BTIME) == 0) return TokenProof::unprovable;
    const std::int64_t before = nanosecondsOf(info.stx_btime) - nanosecondsOf(info.stx_mtime);
    return before > 0 && before <= kProofStepLimitNs ? TokenProof::madeHere : TokenProof::stale;
}

// An earlier version's file proves where it was made by its number, and (where the file system keeps birth
// times) by the times it was made with, which no copy and no number given again keeps.
TokenProof earlierProofOf(const struct statx& info, std::uint64_t number) {
    if (info.stx_ino != number) return TokenProof::stale;
    if ((info.stx_mask & STATX_BTIME) == 0) return TokenProof::madeHere;
    return nanosecondsOf(info.stx_btime) == nanosecondsOf(info.stx_mtime) ? TokenProof::madeHere : TokenProof::stale;
}

// Sets the file's modification time just before its birth time; false where it keeps none.
bool setProofTimes(int folder, const char* name, int file) {
    struct statx info {};
    const int looked = file >= 0 ? ::statx(file, "", AT_EMPTY_PATH, kProofFields, &info)
                                 : ::statx(folder, name, AT_SYMLINK_NOFOLLOW, kProofFields, &info);
    if (looked != 0 || (info.stx_mask & STATX_BTIME) == 0) return false;
    std::int64_t at = nanosecondsOf(info.stx_btime) - 1;
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)}};
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        --times[1].tv_sec;
    }
    return file >= 0 ? ::futimens(file, times) == 0 : ::utimensat(folder, name, times, AT_SYMLINK_NOFOLLOW) == 0;
}

enum class DigitsFile { absent, damaged, unreadable, token };

// The digits' file, opened without waiting (a named pipe in its place would hold the opening until a writer
// came) and read only when it is a regular file.
DigitsFile readDigitsFile(int folder, const char* name, std::uint64_t& value) {
    const int file = openRetrying(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) return errno == ENOENT ? DigitsFile::absent : DigitsFile::unreadable;
    const FolderHandle closer(file);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return DigitsFile::unreadable;
    char text[kTokenDigits + 2] = {};
    std::size_t got = 0;
    for (int tries = 0; got < sizeof text;) {
        const ssize_t part = ::read(file, text + got, sizeof text - got);
        if (part < 0 && errno == EINTR && ++tries < kInterruptedTries) continue;
        if (part < 0) return DigitsFile::unreadable;
        if (part == 0) break;
        got += static_cast<std::size_t>(part);
        // A file read whole at once: no second call for its end.
        if (static_cast<off_t>(got) >= info.st_size) break;
    }
    value = parseDigitsFile(std::string_view(text, got));
    return value != 0 ? DigitsFile::token : DigitsFile::damaged;
}

// What one listing of a folder found, with what a writer needs to complete or replace it.
struct Look {
    FolderToken result;
    std::vector<std::string> tokenFiles;  // every file named after a token, whatever its token
    std::vector<std::string> otherFiles;  // of them, those of another token than the one kept
    bool digitsFileWhole = false;         // the digits' file holds the kept token
    bool proofFile = false;               // this version's proof of the kept token is there
};

Look lookAt(int folder) {
    Look look;
    const auto unreadable = [&look] {
        look.result = FolderToken{TokenReading::unreadable, {}, TokenProof::none, false, false};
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
    struct Named {
        std::string name;
        TokenName parsed;
        struct statx info;
    };
    std::vector<Named> named;
    bool failed = false;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            failed = errno != 0;
            break;
        }
        const TokenName parsed = parseTokenName(entry->d_name);
        if (parsed.kind == NameKind::none) continue;
        struct statx info {};
        if (::statx(folder, entry->d_name, AT_SYMLINK_NOFOLLOW, kProofFields, &info) != 0) {
            if (errno == ENOENT) continue;  // removed since the listing
            failed = true;
            break;
        }
        if (!S_ISREG(info.stx_mode)) continue;  // not a file of ours
        named.push_back({entry->d_name, parsed, info});
    }
    ::closedir(entries);
    if (failed) return unreadable();

    std::uint64_t digits = 0;
    const DigitsFile digitsFile = readDigitsFile(folder, kElementTokenFile, digits);
    if (digitsFile == DigitsFile::unreadable) return unreadable();
    // Each token named, and the kinds of file naming it.
    std::map<std::uint64_t, std::vector<NameKind>> kinds;
    // Digests last: a renewal cut short never leaves a token's proof without its digest.
    std::stable_partition(named.begin(), named.end(),
                          [](const Named& file) { return file.parsed.kind != NameKind::digest; });
    for (const Named& file : named) {
        kinds[file.parsed.token].push_back(file.parsed.kind);
        look.tokenFiles.push_back(file.name);
    }
    const auto has = [&kinds](std::uint64_t token, NameKind kind) {
        const auto found = kinds.find(token);
        return found != kinds.end() && std::count(found->second.begin(), found->second.end(), kind) > 0;
    };
    FolderToken& result = look.result;
    std::uint64_t kept = 0;
    const bool digitsWhole = digitsFile == DigitsFile::token;
    const auto namedOnlyByEarlier = [&](std::uint64_t token) {
        return has(token, NameKind::earlier) && !has(token, NameKind::proof) && !has(token, NameKind::digest);
    };
    if (kinds.empty()) {
        // Kept by the digits alone (a folder the version before named files gave its token).
        if (digitsWhole)
            kept = digits;
        else
            result.reading = digitsFile == DigitsFile::damaged ? TokenReading::damaged : TokenReading::absent;
    } else if (digitsWhole && has(digits, NameKind::proof)) {
        // The digits and their proof agree; what another token left beside them (a mirror that copies without
        // removing) is no token of this folder's, and whether the folder still holds what the token named is
        // for its digest to say.
        kept = digits;
    } else if (digitsWhole && namedOnlyByEarlier(digits) &&
               std::none_of(kinds.begin(), kinds.end(), [&](const auto& other) {
                   return other.first != digits && has(other.first, NameKind::earlier);
               })) {
        // An earlier version gave the folder a new token (a copy it told apart) and knew nothing of this
        // version's files of the one before, which stay behind: its digits and its own file agree.
        kept = digits;
    } else if (kinds.size() == 1 && (!digitsWhole || digits == kinds.begin()->first)) {
        // The digits may be missing or damaged (a write cut short): the named files keep the token.
        kept = kinds.begin()->first;
    } else {
        result.reading = TokenReading::conflicting;
    }
    if (kept == 0) return look;

    result.reading = TokenReading::kept;
    result.token = ElementToken{kept, false};
    look.digitsFileWhole = digitsFile == DigitsFile::token;
    TokenProof earlier = TokenProof::none;
    for (const Named& file : named) {
        if (file.parsed.token != kept) {
            look.otherFiles.push_back(file.name);
        } else if (file.parsed.kind == NameKind::proof) {
            look.proofFile = true;
            result.proof = proofOf(file.info);
        } else if (file.parsed.kind == NameKind::earlier && earlier != TokenProof::madeHere) {
            earlier = earlierProofOf(file.info, file.parsed.number);
        }
    }
    if (!look.proofFile) result.proof = earlier;
    result.madeHere = result.proof == TokenProof::madeHere;
    result.whole = look.digitsFileWhole && look.proofFile && look.otherFiles.empty() &&
                   (result.madeHere || result.proof == TokenProof::unprovable);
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
    return FolderToken{errno == ENOENT || errno == ENOTDIR ? TokenReading::absent : TokenReading::unreadable,
                       {},
                       TokenProof::none,
                       false,
                       false};
}

FolderToken listFolderToken(const std::string& fullFolderPath) {
    const FolderHandle folder(openFolder(fullFolderPath));
    if (folder.descriptor < 0) return folderNotOpened();
    return lookAt(folder.descriptor).result;
}

// The proof of `token`: made under a draft name, its times set, then named (a rename keeps them). Its name,
// or empty when it could not be made.
std::string makeProofFile(int folder, std::uint64_t token) {
    ::unlinkat(folder, kNamedTokenDraft, 0);  // a writer's leftover: only the library's lock holder writes
    const int file = openRetrying(folder, kNamedTokenDraft, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return {};
    // Where the file system keeps no birth time, the file names the token all the same.
    setProofTimes(folder, nullptr, file);
    const bool closed = ::close(file) == 0;
    const std::string name = proofFileOf(token);
    if (closed && ::renameat(folder, kNamedTokenDraft, folder, name.c_str()) == 0) return name;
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

// A new token in place of what the folder keeps: its proof first, then the other tokens' files go, then the
// digits are replaced. Killed after the first step the folder keeps two tokens (conflicting); after the
// second, a proof and digits that differ (conflicting) or none (the proof's token): either way the next
// writer gives it a new token again, or keeps this one.
ElementToken replaceToken(int folder, const std::vector<std::string>& tokenFiles) {
    const std::uint64_t token = newTokenValue();
    const std::string proof = makeProofFile(folder, token);
    if (proof.empty()) return {};
    for (const auto& old : tokenFiles)
        if (::unlinkat(folder, old.c_str(), 0) != 0 && errno != ENOENT) return {};
    if (::unlinkat(folder, kElementTokenFile, 0) != 0 && errno != ENOENT) return {};
    // Made whole or not at all: where the digits cannot be written (a full disk), the proof goes too, and the
    // folder keeps no token, as before.
    if (writeDigitsFile(folder, token)) return ElementToken{token, false};
    ::unlinkat(folder, proof.c_str(), 0);
    return {};
}

// The whole bytes of the regular file `name` in the open folder; false where it could not be read.
bool readWholeFile(int folder, const char* name, std::string& bytes) {
    const int file = openRetrying(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) return false;
    const FolderHandle closer(file);
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    bytes.clear();
    char buffer[8192];
    for (int tries = 0;;) {
        const ssize_t part = ::read(file, buffer, sizeof buffer);
        if (part < 0 && errno == EINTR && ++tries < kInterruptedTries) continue;
        if (part < 0) return false;
        if (part == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(part));
    }
}

// The files that make a preset's sound, by name, in the order their digest takes them.
const std::vector<std::string>& soundFileNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made{kParametresFile};
        for (int patch = 1; patch <= kPatchCount; ++patch) made.push_back(kPatchFilePrefix + std::to_string(patch));
        return made;
    }();
    return names;
}

// One listing of the open folder: its digest files for `token` (when not 0), and the sound files it holds.
struct DigestLook {
    std::vector<std::string> digestFiles;
    ElementDigest digest;  // of the last digest file listed
    std::vector<std::string> soundFiles;
};

bool lookForDigest(int folder, std::uint64_t token, DigestLook& look) {
    const int listed = ::dup(folder);
    if (listed < 0) return false;
    DIR* const entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return false;
    }
    ::rewinddir(entries);
    const auto& sounds = soundFileNames();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) break;
        if (std::find(sounds.begin(), sounds.end(), entry->d_name) != sounds.end()) {
            look.soundFiles.emplace_back(entry->d_name);
            continue;
        }
        const TokenName parsed = parseTokenName(entry->d_name);
        if (parsed.kind != NameKind::digest || parsed.token != token) continue;
        look.digestFiles.emplace_back(entry->d_name);
        look.digest = parsed.digest;
    }
    const bool whole = errno == 0;
    ::closedir(entries);
    return whole;
}

// The digest of the sound files a listing found in the open folder.
bool soundDigestIn(int folder, const DigestLook& look, std::uint64_t& digest) {
    PresetFileBytes files;
    for (const auto& name : look.soundFiles) {
        std::string bytes;
        if (!readWholeFile(folder, name.c_str(), bytes)) return false;
        files.emplace_back(name, std::move(bytes));
    }
    digest = soundDigest(files);
    return true;
}

// The folder's digest for `token` becomes `digest`: one rename of the one it keeps, or a file made.
bool writeDigest(int folder, std::uint64_t token, const std::vector<std::string>& files, const ElementDigest& digest) {
    const std::string name = digestFileOf(token, digest);
    // One rename: the folder keeps the old digest or the new one, never none, at any kill.
    bool recorded = false;
    for (const auto& old : files) {
        if (!recorded && (old == name || ::renameat(folder, old.c_str(), folder, name.c_str()) == 0))
            recorded = true;
        else if (old != name)
            ::unlinkat(folder, old.c_str(), 0);
    }
    if (recorded) return true;
    const int file = openRetrying(folder, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return false;
    return ::close(file) == 0;
}

}  // namespace

FolderToken readFolderToken(const std::string& fullFolderPath) {
    if (fullFolderPath.empty()) return FolderToken{};
    // The digits, and the proof they name: two looks, where a listing of the folder would read every name in it.
    // Opened without waiting and read at once: anything but a regular file holding a whole token (a folder, a
    // named pipe, a file cut short) is looked at again, by kind first, as the listing looks.
    const std::string digitsPath = fullFolderPath + "/" + kElementTokenFile;
    const int file = openRetrying(-1, digitsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        // A file that could not be opened is left as it is; a folder that is not one keeps nothing.
        if (errno != ENOENT && errno != ENOTDIR)
            return FolderToken{TokenReading::unreadable, {}, TokenProof::none, false, false};
        return listFolderToken(fullFolderPath);
    }
    char text[kTokenDigits + 2] = {};
    ssize_t got = -1;
    for (int tries = 0; tries < kInterruptedTries && got < 0; ++tries) {
        got = ::read(file, text, sizeof text);
        if (got < 0 && errno != EINTR) break;
    }
    ::close(file);
    const std::uint64_t digits = got > 0 ? parseDigitsFile(std::string_view(text, static_cast<std::size_t>(got))) : 0;
    if (digits == 0) return listFolderToken(fullFolderPath);
    struct statx info {};
    const std::string proofPath = fullFolderPath + "/" + proofFileOf(digits);
    if (::statx(AT_FDCWD, proofPath.c_str(), AT_SYMLINK_NOFOLLOW, kProofFields, &info) != 0 || !S_ISREG(info.stx_mode))
        return listFolderToken(fullFolderPath);
    FolderToken found{TokenReading::kept, ElementToken{digits, false}, proofOf(info), false, false};
    found.madeHere = found.proof == TokenProof::madeHere;
    found.whole = found.madeHere || found.proof == TokenProof::unprovable;
    return found;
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
            // Completed: the digits where a write was cut short, the proof made (a folder an earlier version
            // gave its token) or made anew (a restore, a new disk, a mirror gave its files new times), so that a
            // later copy is told from it again; what another token left goes.
            FolderToken kept = look.result;
            if (kept.whole) return kept;
            for (const auto& other : look.otherFiles) ::unlinkat(folder.descriptor, other.c_str(), 0);
            if (!look.digitsFileWhole) writeDigitsFile(folder.descriptor, kept.token.value);
            const std::string proof = proofFileOf(kept.token.value);
            if (!look.proofFile)
                makeProofFile(folder.descriptor, kept.token.value);
            else if (kept.proof == TokenProof::stale)
                setProofTimes(folder.descriptor, proof.c_str(), -1);
            struct statx info {};
            if (::statx(folder.descriptor, proof.c_str(), AT_SYMLINK_NOFOLLOW, kProofFields, &info) == 0) {
                kept.proof = proofOf(info);
                kept.madeHere = kept.proof == TokenProof::madeHere;
            }
            return kept;
        }
        case TokenReading::absent:
        case TokenReading::damaged:
        case TokenReading::conflicting: break;
    }
    const ElementToken given = replaceToken(folder.descriptor, look.tokenFiles);
    if (!given.known()) return FolderToken{TokenReading::unreadable, {}, TokenProof::none, false, false};
    FolderToken made{TokenReading::kept, given, TokenProof::none, false, false};
    struct statx info {};
    if (::statx(folder.descriptor, proofFileOf(given.value).c_str(), AT_SYMLINK_NOFOLLOW, kProofFields, &info) == 0)
        made.proof = proofOf(info);
    made.madeHere = made.proof == TokenProof::madeHere;
    made.whole = made.madeHere || made.proof == TokenProof::unprovable;
    return made;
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
    return replaceToken(folder.descriptor, look.tokenFiles);
}

bool readElementDigest(const std::string& fullFolderPath, const ElementToken& token, ElementDigest& digest) {
    if (!token.known() || token.local) return false;
    const FolderHandle folder(openFolder(fullFolderPath));
    DigestLook look;
    if (folder.descriptor < 0 || !lookForDigest(folder.descriptor, token.value, look)) return false;
    digest = look.digest;
    return look.digestFiles.size() == 1;
}

bool recordElementDigest(const std::string& fullFolderPath, const ElementToken& token, const ElementDigest& digest) {
    if (!token.known() || token.local) return false;
    const FolderHandle folder(openFolder(fullFolderPath));
    DigestLook look;
    if (folder.descriptor < 0 || !lookForDigest(folder.descriptor, token.value, look)) return false;
    return writeDigest(folder.descriptor, token.value, look.digestFiles, digest);
}

bool recordPresetDigestIfNone(const std::string& fullFolderPath, const ElementToken& token, std::uint64_t names) {
    if (!token.known() || token.local) return false;
    const FolderHandle folder(openFolder(fullFolderPath));
    DigestLook look;
    if (folder.descriptor < 0 || !lookForDigest(folder.descriptor, token.value, look)) return false;
    if (!look.digestFiles.empty()) return true;
    ElementDigest digest{names, 0};
    return soundDigestIn(folder.descriptor, look, digest.sound) &&
           writeDigest(folder.descriptor, token.value, look.digestFiles, digest);
}

std::vector<std::string> elementDigestFiles(const std::string& fullFolderPath, const ElementToken& token) {
    DigestLook look;
    if (!token.known() || token.local) return look.digestFiles;
    const FolderHandle folder(openFolder(fullFolderPath));
    if (folder.descriptor >= 0) lookForDigest(folder.descriptor, token.value, look);
    return look.digestFiles;
}

std::string elementDigestFile(const ElementToken& token, const ElementDigest& digest) {
    return digestFileOf(token.value, digest);
}

std::uint64_t namesDigest(const std::vector<std::string>& names) {
    Fnv1a hash;
    // A NUL after each name: "ab" then "c" is not "a" then "bc".
    for (const auto& name : names) {
        hash.add(name);
        hash.add(static_cast<unsigned char>('\0'));
    }
    return hash.value();
}

std::uint64_t soundDigest(const PresetFileBytes& files) {
    Fnv1a hash;
    for (const auto& name : soundFileNames())
        for (const auto& [file, bytes] : files)
            if (file == name) {
                hash.add(file);
                hash.add(static_cast<unsigned char>('\0'));
                hash.add(std::to_string(bytes.size()));
                hash.add(static_cast<unsigned char>('\0'));
                hash.add(bytes);
            }
    return hash.value();
}

bool readSoundDigest(const std::string& fullFolderPath, std::uint64_t& digest) {
    const FolderHandle folder(openFolder(fullFolderPath));
    DigestLook look;
    return folder.descriptor >= 0 && lookForDigest(folder.descriptor, 0, look) &&
           soundDigestIn(folder.descriptor, look, digest);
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
