// The resource locator's search list and file lookup.
#include "aaxshim/src/Resources.h"

#include "aaxshim/src/CLog.h"
#include "aaxshim/src/PathFunctions.h"

namespace Corvane {

namespace {
// Log category of every message from the locator.
constexpr const char* kCategory = "description";
}

// Fills folders in the search order Resources.h describes. On failure nothing is added, so the
// next lookup tries again. Entries are appended, so a second successful call lists each folder
// twice.
bool Resources::Init() {
    std::string programData;
    if (!GetKnownFolder(KnownFolder::ProgramData, programData)) {
        LogError(kCategory, "[CONF] ProgramData not found - Path : ", programData);
        return false;
    }
    LogInfo(kCategory, "[CONF] ProgramData Path : ", programData);
    const std::string modulePath = ModulePath();
    LogNotice(kCategory, "[CONF] GetDyLibFullPath filename:", modulePath);
    if (modulePath.empty()) {
        LogNotice(kCategory, "[CONF] DyLibFullPath not found - Path : ", modulePath);
        return false;
    }
    // For /opt/x/lib/Foo.so the stem is Foo, the module folder is /opt/x/lib/ and the product data
    // folder is <ProgramData>/Corvane/Foo/.
    const std::string productFolderName = StemOf(FileNameOf(modulePath));
    LogNotice(kCategory, "[CONF] productname:", productFolderName);
    const std::string moduleFolder = FolderOf(modulePath) + kSeparator;
    LogNotice(kCategory, "[CONF] Get Current Binary Folder absolute path:", moduleFolder);

    folders.push_back(moduleFolder);
    folders.push_back(moduleFolder + "resources" + kSeparator);
    folders.push_back(moduleFolder + ".." + kSeparator + "resources" + kSeparator);
    // An empty prefix leaves the name relative, and AbsolutePath later resolves it against the
    // current directory.
    folders.push_back("");
    const std::string productData =
        programData + kSeparator + kMakerFolder + kSeparator + productFolderName + kSeparator;
    LogNotice(kCategory, "[CONF] Get Program Data Product Absolute path:", productData);
    folders.push_back(productData);
    folders.push_back(productData + kSeparator + "resources" + kSeparator);
    return true;
}

std::vector<std::string> Resources::Candidates(const std::string& name) {
    // The folder list is built on first use. While Init keeps failing the list stays empty, and
    // every lookup finds nothing.
    if (folders.empty()) Init();
    std::vector<std::string> candidates;
    for (const std::string& folder : folders) {
        const std::string candidate = AbsolutePath(folder + name);
        // A candidate is dropped only when the current directory cannot be read for a relative
        // entry.
        if (!candidate.empty()) candidates.push_back(candidate);
    }
    return candidates;
}

bool Resources::FindFile(const std::string& name, std::string& path) {
    std::string tried;
    for (const std::string& candidate : Candidates(name)) {
        if (CanOpenForReading(candidate)) {
            path = candidate;
            LogInfo(kCategory, "[CONF] File found on ", candidate);
            return true;
        }
        // Each failed candidate goes on its own line of the single warning.
        tried += candidate + "\n";
    }
    LogWarning(kCategory, "[CONF] File not found on ", tried);
    return false;
}

std::vector<std::pair<std::string, bool>> Resources::FindAll(const std::string& name, Acceptance accept) {
    std::vector<std::pair<std::string, bool>> found;
    std::string tried;
    bool any = false;
    // Unlike FindFile this does not stop at the first match: accept runs on every candidate.
    for (const std::string& candidate : Candidates(name)) {
        const bool accepted = accept(candidate);
        found.emplace_back(candidate, accepted);
        tried += candidate + "\n";
        if (accepted) {
            any = true;
            LogInfo(kCategory, "[CONF] File found on ", candidate);
        }
    }
    if (!any) LogWarning(kCategory, "[CONF] File not found on ", tried);
    return found;
}

}  // namespace Corvane
