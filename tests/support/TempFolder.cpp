// The temporary folder: made by mkdtemp, removed recursively.
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace obel::test {

TempFolder::TempFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer.
    const std::string pattern = (std::filesystem::temp_directory_path() / "obel-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr)
        path = buffer.data();
    else
        ADD_FAILURE() << "no temporary folder could be made from " << pattern;
}

TempFolder::~TempFolder() {
    // A failed construction leaves `path` empty, and there is nothing to remove.
    if (path.empty()) return;
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; anything that cannot be removed
    // stays behind.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace obel::test
