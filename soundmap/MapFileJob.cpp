// The map files' writers: their names, their locks, and what a dead one leaves.
#include "soundmap/MapFileJob.h"

#include "parameters/Fnv1a.h"
#include "platform/RegularFile.h"
#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "soundmap/ISoundMapSupport.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

namespace obel {

namespace {

constexpr const char* kNewSuffix = ".new-";
constexpr const char* kPreviousSuffix = ".previous-";
constexpr const char* kLockSuffix = ".job-";
constexpr const char* kCacheExtension = ".dat";
constexpr const char* kVersionExtension = ".version";
// Larger than any cache the map reads (PresetMapData::loadCache's limits).
constexpr std::size_t kLargestFingerprintedCache = std::size_t{64} << 20;

std::string leafOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }
std::string folderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The full path of a file given relative to the user data folder, as the file layer resolves it;
// empty when there is no data folder.
std::string fullPathOf(const PathSettings& settings, std::string relative) {
    const std::string folder = settings.dataFolder(false);
    if (folder.empty()) return {};
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return folder + "/" + relative;
}

std::string lockFileOf(ISoundMapSupport& support, const std::string& token) {
    return fullPathOf(support.getPathSettings(), support.getPresetCachePath() + kLockSuffix + token);
}

bool isTokenCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The files a job left, by the kind of each whole one (the file layer's temporaries count only as
// files to delete).
struct LeftFiles {
    bool newCache = false, newPicture = false, previousCache = false, newVersion = false;
    std::vector<std::string> names;  // leaf names in the folder, but for the lock file
};

// Whether `name` is "<leaf><suffix><job>" or a temporary beside it ("<leaf><suffix><job>.…"); `whole`
// tells which. A job's token is uniqueToken()'s; one of letters, digits and dashes of another form
// (the process and a number, as earlier versions named their jobs) is read all the same.
bool namesJobFile(const std::string& name, const std::string& leaf, const char* suffix, std::string& token,
                  bool& whole) {
    const std::string start = leaf + suffix;
    if (name.compare(0, start.size(), start) != 0) return false;
    const auto first = name.begin() + static_cast<std::ptrdiff_t>(start.size());
    const auto end = std::find_if_not(first, name.end(), isTokenCharacter);
    if (end == first) return false;
    token.assign(first, end);
    whole = end == name.end();
    return whole || *end == '.';
}

// The right to put a dead job's files right, held while that is done: its own lock file, taken now
// that nothing holds it, or, when that file is gone (the job ended keeping files for the next one to
// put right, or was named without a lock), a lock file made under its name. Not taken while the job
// runs, nor while another build or map open puts the same job right.
class DeadJob {
public:
    explicit DeadJob(const std::string& lockFile) : abandoned(lockFile) {
        std::error_code error;
        if (!abandoned.taken() && !std::filesystem::exists(lockFile, error) && !error) made.emplace(lockFile);
    }
    bool taken() const { return abandoned.taken() || (made && made->holds()); }
    // Last: the lock file goes while it is still held.
    void removeLockFile() { abandoned.removeFile(); }  // a made one goes with the object

private:
    AbandonedLockFile abandoned;
    std::optional<HeldLockFile> made;
};

}  // namespace

MapFileJob::MapFileJob(ISoundMapSupport& support) : token(uniqueToken()), lock(lockFileOf(support, token)) {}

std::string MapFileJob::newName(const std::string& path) const { return path + kNewSuffix + token; }
std::string MapFileJob::previousName(const std::string& path) const { return path + kPreviousSuffix + token; }

void recoverMapFiles(ISoundMapSupport& support) {
    try {
        const std::string cache = support.getPresetCachePath(), picture = support.getMapBackgroundPath(false);
        const std::string folder = folderOf(cache), cacheLeaf = leafOf(cache), pictureLeaf = leafOf(picture);
        const std::string separator = cache.substr(folder.size(), folder.empty() ? 0 : 1);
        if (folderOf(picture) != folder) return;  // the pair always shares the save folder
        auto file = createFileIO(support.getPathSettings());

        std::map<std::string, LeftFiles> jobs;  // by token
        for (const std::string& name : file->fileNames(folder.c_str())) {
            std::string token;
            bool whole = false;
            if (namesJobFile(name, cacheLeaf, kLockSuffix, token, whole)) {
                if (whole) jobs[token];  // a lock file alone: a job that died before its first file
                continue;
            }
            bool LeftFiles::*kind = nullptr;
            if (namesJobFile(name, cacheLeaf, kNewSuffix, token, whole))
                kind = &LeftFiles::newCache;
            else if (namesJobFile(name, pictureLeaf, kNewSuffix, token, whole))
                kind = &LeftFiles::newPicture;
            else if (namesJobFile(name, cacheLeaf, kPreviousSuffix, token, whole))
                kind = &LeftFiles::previousCache;
            else if (namesJobFile(name, leafOf(cacheVersionPath(cache)), kNewSuffix, token, whole))
                kind = &LeftFiles::newVersion;
            else
                continue;
            LeftFiles& left = jobs[token];
            left.names.push_back(name);
            left.*kind = left.*kind || whole;
        }

        for (auto& [token, left] : jobs) {
            DeadJob dead(lockFileOf(support, token));
            if (!dead.taken()) continue;
            auto path = [&](const std::string& leaf, const char* suffix) {
                return folder + separator + leaf + suffix + token;
            };
            // The previous cache is kept only once both new files are whole, and the new cache leaves
            // its name only by replacing the cache: the job died between its two replacements.
            if (left.previousCache && !left.newCache && left.newPicture) {
                const std::string newPicture = path(pictureLeaf, kNewSuffix);
                if (file->replaceFile(newPicture.c_str(), picture.c_str()) != kFileOk &&
                    file->fileExists(newPicture.c_str()) &&
                    file->replaceFile(path(cacheLeaf, kPreviousSuffix).c_str(), cache.c_str()) != kFileOk) {
                    juce::Logger::writeToLog(
                        "Sound MAP: a map build that ended early left its cache file and "
                        "picture from two builds, and neither could be put in place; its "
                        "files stay beside them (" +
                        juce::String(newPicture) + ")");
                    continue;
                }
            }
            // The previous cache first: a recovery cut short here never leaves what reads as a job
            // between its two replacements.
            const std::string previous = cacheLeaf + kPreviousSuffix;
            std::stable_partition(left.names.begin(), left.names.end(),
                                  [&](const std::string& name) { return name.rfind(previous, 0) == 0; });
            for (const std::string& name : left.names) file->deleteFile((folder + separator + name).c_str());
            dead.removeLockFile();
        }
    } catch (const std::exception& failure) {
        juce::Logger::writeToLog(juce::String("Sound MAP: the map's leftover files could not be looked at (") +
                                 failure.what() + ")");
    }
}

namespace {
// The cache's bytes as a short text: its length and a 64-bit hash of them (FNV-1a); empty when the
// file cannot be read.
std::string fingerprintOf(const PathSettings& settings, const std::string& cachePath) {
    std::string bytes;
    const std::string path = fullPathOf(settings, cachePath);
    if (path.empty() || readRegularFile(path, bytes, kLargestFingerprintedCache) != FileReadStatus::ok) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(Fnv1a::of(bytes)));
    return text;
}
}  // namespace

std::string cacheVersionPath(const std::string& cachePath) {
    const std::size_t extension = cachePath.size() - std::min(cachePath.size(), std::strlen(kCacheExtension));
    const bool hasExtension = cachePath.compare(extension, std::string::npos, kCacheExtension) == 0;
    return (hasExtension ? cachePath.substr(0, extension) : cachePath) + kVersionExtension;
}

bool writeCacheLibraryVersion(const PathSettings& settings, const std::string& cachePath,
                              const std::string& versionPath, const std::string& version) {
    const std::string fingerprint = fingerprintOf(settings, cachePath);
    if (fingerprint.empty() || version.empty() || version.find_first_of(" \r\n") != std::string::npos) return false;
    const std::string line = fingerprint + " " + version + "\n";
    auto file = createFileIO(settings);
    if (file->openInDataFolder(versionPath.c_str(), "w") != kFileOk) return false;
    const bool written = file->write(line.data(), 1, static_cast<int>(line.size())) == kFileOk;
    return file->close() == kFileOk && written;
}

std::string cacheLibraryVersion(const PathSettings& settings, const std::string& cachePath) {
    std::string line;
    const std::string path = fullPathOf(settings, cacheVersionPath(cachePath));
    if (path.empty() || readRegularFile(path, line, 256) != FileReadStatus::ok) return {};
    const std::size_t blank = line.find(' '), end = line.find('\n');
    if (blank == std::string::npos || end == std::string::npos || end <= blank + 1) return {};
    const std::string fingerprint = fingerprintOf(settings, cachePath);
    return !fingerprint.empty() && line.compare(0, blank, fingerprint) == 0 ? line.substr(blank + 1, end - blank - 1)
                                                                            : std::string();
}

}  // namespace obel
