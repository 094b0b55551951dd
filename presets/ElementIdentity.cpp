// The tokens that the library's elements keep in their folders.
#include "presets/ElementIdentity.h"

#include "platform/LockFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace obel {

namespace {

constexpr std::size_t kTokenDigits = 16;

std::string tokenFileOf(const std::string& folder) { return folder + "/" + kElementTokenFile; }

// 16 hexadecimal digits and a line end, as written; anything else is no token.
std::uint64_t parseToken(std::string_view text) {
    if (text.size() < kTokenDigits) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kTokenDigits; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return 0;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    const std::string_view rest = text.substr(kTokenDigits);
    return rest.empty() || rest == "\n" ? value : 0;
}

std::uint64_t newTokenValue() {
    for (;;)
        if (const std::uint64_t value = std::strtoull(uniqueToken().c_str(), nullptr, 16); value != 0) return value;
}

}  // namespace

ElementToken readElementToken(const std::string& fullFolderPath) {
    ElementToken token;
    if (fullFolderPath.empty()) return token;
    const int file = ::open(tokenFileOf(fullFolderPath).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) return token;
    char text[kTokenDigits + 2] = {};
    ssize_t got = 0;
    do {
        got = ::read(file, text, sizeof text);
    } while (got < 0 && errno == EINTR);
    ::close(file);
    if (got > 0) token.value = parseToken(std::string_view(text, static_cast<std::size_t>(got)));
    return token;
}

ElementToken giveElementToken(const std::string& fullFolderPath) {
    if (const ElementToken kept = readElementToken(fullFolderPath); kept.known() || fullFolderPath.empty()) return kept;
    const std::string path = tokenFileOf(fullFolderPath);
    // What is there is no token: a write that a kill or a full disk cut short (the writer holds the
    // library's lock, which its end let go), or a file of another kind under this name.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return {};
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) return {};
    ElementToken token{newTokenValue(), false};
    static constexpr char kDigits[] = "0123456789abcdef";
    char text[kTokenDigits + 1];
    for (std::size_t i = 0; i < kTokenDigits; ++i)
        text[i] = kDigits[(token.value >> (4 * (kTokenDigits - 1 - i))) & 0xF];
    text[kTokenDigits] = '\n';
    std::size_t written = 0;
    while (written < sizeof text) {
        const ssize_t put = ::write(file, text + written, sizeof text - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        written += static_cast<std::size_t>(put);
    }
    const bool closed = ::close(file) == 0;
    if (written != sizeof text || !closed) {
        ::unlink(path.c_str());
        return {};
    }
    return token;
}

bool isElementIdentityFile(const std::string& fileName) { return fileName == kElementTokenFile; }

std::vector<std::string> elementIdentityFiles(const std::string& fullFolderPath) {
    std::vector<std::string> files;
    if (::access(tokenFileOf(fullFolderPath).c_str(), F_OK) == 0) files.push_back(tokenFileOf(fullFolderPath));
    return files;
}

ElementToken localElementToken() {
    // Counted, never random: only equality within this process matters.
    static std::atomic<std::uint64_t> next{1};
    return {next++, true};
}

}  // namespace obel
