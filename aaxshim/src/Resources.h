// Finds the shim's files (log.conf, the hosted plug-in) in a fixed list of folders.
#pragma once

#include "aaxshim/src/CSingleton.h"

#include <string>
#include <utility>
#include <vector>

namespace Corvane {

// The folders, in search order: the shim's own folder, its resources folder, ../resources beside
// it, the current directory (empty entry), then ProgramData/Corvane/<shim file stem>/ and that
// folder's resources folder (the doubled separator there is kept; the system accepts it).
// Candidates are always absolute: the empty entry stands for the current directory at the time
// of the search.
class Resources : public CSingleton<Resources> {
public:
    using Acceptance = bool (*)(const std::string& candidate);

    bool Init();
    // True with the first candidate that opens for reading in path; else path is unchanged and one
    // warning lists every candidate tried.
    bool FindFile(const std::string& name, std::string& path);
    // Every candidate for name, in search order, each with whether accept holds for it. Logs each
    // accepted one, or one warning listing all when none is.
    std::vector<std::pair<std::string, bool>> FindAll(const std::string& name, Acceptance accept);
    const std::vector<std::string>& SearchFolders() const { return folders; }

private:
    std::vector<std::string> Candidates(const std::string& name);

    std::vector<std::string> folders;
};

}  // namespace Corvane
