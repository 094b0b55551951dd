// A library's folders listed for a test's comparison, its token files named after their tokens shown alike.
#pragma once

#include "presets/ElementIdentity.h"
#include "tests/support/Files.h"

#include <filesystem>
#include <string>
#include <vector>

namespace obel::test {

// test::listTree, with each token file named after its (random) token shown as ".element-*", and a digest's
// file (named after its token and digests) as ".element-*=*".
inline std::vector<std::string> listLibraryTree(const std::filesystem::path& folder) {
    std::vector<std::string> entries = listTree(folder);
    for (auto& entry : entries) {
        const std::size_t slash = entry.rfind('/', entry.size() - 2);
        const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
        if (entry.back() != '/' && entry.compare(name, std::string::npos, kElementTokenFile) != 0 &&
            isElementIdentityFile(entry.substr(name)))
            entry = entry.substr(0, name) + kElementTokenNamePrefix + "*" +
                    (entry.find('=', name) != std::string::npos ? "=*" : "");
    }
    return entries;
}

}  // namespace obel::test
