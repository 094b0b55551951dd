// File notes on extended attributes.
#include "platform/FileNote.h"

#include <sys/xattr.h>

namespace obel {

namespace {
// Writes longer than this are refused, and the read buffer has the same size, so a longer note
// made elsewhere reads as empty.
constexpr std::size_t kLongestNote = 256;
std::string attributeOf(const std::string& name) { return "user." + name; }
}  // namespace

bool writeFileNote(const std::string& path, const std::string& name, const std::string& text) {
    if (text.size() > kLongestNote) return false;
    // Flags 0 create the attribute or replace an existing one.
    return ::setxattr(path.c_str(), attributeOf(name).c_str(), text.data(), text.size(), 0) == 0;
}

std::string readFileNote(const std::string& path, const std::string& name) {
    char text[kLongestNote];
    const ssize_t length = ::getxattr(path.c_str(), attributeOf(name).c_str(), text, sizeof text);
    // Both an empty note (0) and any failure (-1: none, too long, unsupported) give an empty
    // string.
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace obel
