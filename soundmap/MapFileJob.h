// Writing the map's two files beside them under names of the writer's own, putting right what such
// a writer leaves when its process dies, and the library's version kept with the cache.
#pragma once

#include "platform/LockFile.h"

#include <string>

namespace obel {

class ISoundMapSupport;
class PathSettings;

// One writing of the map's files ("presetCache.dat" and "mapBackground.png" in the save folder). Its
// new files are written whole beside them as "<file>.new-<job>", and the cache it replaces is kept as
// "presetCache.dat.previous-<job>" until the picture is in place; the file layer writes each of these
// through a temporary name of its own that starts with the same name. <job> is a token unique among
// the jobs of every process. From before its first file is written until after its last one has gone,
// the job holds the lock on "presetCache.dat.job-<job>" beside them: the next build or map open, in
// this process or another, in this pid namespace or another (a sandbox, a container), tells a running
// job's files from those of a job whose process has died by that lock alone.
class MapFileJob {
public:
    // Makes the job's lock file and takes its lock; locked() tells whether that worked (the save
    // folder must exist). A job without its lock writes nothing: its files would pass for a dead job's.
    explicit MapFileJob(ISoundMapSupport& support);
    MapFileJob(const MapFileJob&) = delete;
    MapFileJob& operator=(const MapFileJob&) = delete;

    bool locked() const { return lock.holds(); }
    // `path` (relative to the user data folder) followed by the job's own suffix.
    std::string newName(const std::string& path) const;
    std::string previousName(const std::string& path) const;

private:
    std::string token;
    HeldLockFile lock;  // after the token, which names its file
};

// What jobs whose process died left beside the map's files: a job that died between replacing the
// cache and the picture is completed (its picture put in place) or, when that cannot be done, undone
// (the previous cache put back), so that the pair comes from one build; then every file of such a job
// goes, its lock file last. A job whose lock is held, in this process or another, is left alone; one
// whose lock file is missing has ended. Runs at every build's start and every map open, on their
// threads; it throws nothing, and says in the log only what it cannot put right.
void recoverMapFiles(ISoundMapSupport& support);

// The version of the library (ISoundMapSupport::getLibraryVersion) whose presets a cache file holds
// (paths relative to the user data folder) is kept in a file of its own beside it,
// "presetCache.version", with a fingerprint of the cache's bytes: the version is the cache's only
// while those bytes are the ones fingerprinted, whatever file system the two lie on and however they
// were copied. A build writes it under its job's name (MapFileJob::newName of cacheVersionPath) from
// its new cache, and puts it in place after the cache.
std::string cacheVersionPath(const std::string& cachePath);
// False when it cannot be written (nor the cache read).
bool writeCacheLibraryVersion(const PathSettings& settings, const std::string& cachePath,
                              const std::string& versionPath, const std::string& version);
// The version, or empty when the file has none for the cache's bytes as they are now.
std::string cacheLibraryVersion(const PathSettings& settings, const std::string& cachePath);

}  // namespace obel
