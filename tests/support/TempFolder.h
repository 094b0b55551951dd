// A fresh folder under the system's temporary folder, removed with everything in it at the end of
// the scope.
#pragma once

#include <string>

namespace obel::test {

class TempFolder {
public:
    // The running test fails when no folder can be made; `path` is empty then.
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

}  // namespace obel::test
