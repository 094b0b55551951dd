// The file-name rule for the patch files that bank files carry.
#include "presets/BankFileFormat.h"

#include <cctype>

namespace obel::bankfile {

namespace {
constexpr std::size_t kMaxFileNameBytes = 255;  // longest file name the folder listing keeps
}

bool isPatchFileName(const std::string& name) {
    static constexpr const char* patch = "patch";
    if (name.size() < 5) return false;
    for (std::size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != patch[i]) return false;
    return true;
}

std::string canonicalPatchFileName(const std::string& name) {
    // Only the names of the eight voices: "Patch" and one digit from 1 to 8.
    if (name.size() != 6 || !isPatchFileName(name) || name[5] < '1' || name[5] > '8') return name;
    return "Patch" + name.substr(5);
}

bool isSafePatchFileName(const std::string& name) {
    // Starting with "Patch" already rules out "." and ".."; separators would name a sub-folder
    // or climb out, a NUL would cut the name short.
    return isPatchFileName(name) && name.size() <= kMaxFileNameBytes &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace obel::bankfile
