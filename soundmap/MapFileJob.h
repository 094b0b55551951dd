// Writing the map's two files beside them under names of the writer's own, and putting right what
// such a writer leaves when its process dies.
#pragma once

#include <string>

namespace obel {

class ISoundMapSupport;

// One writing of the map's files ("presetCache.dat" and "mapBackground.png" in the save folder). Its
// new files are written whole beside them as "<file>.new-<job>", and the cache it replaces is kept as
// "presetCache.dat.previous-<job>" until the picture is in place; the file layer writes each of these
// through a temporary name of its own that starts with the same name. <job> is the process (pid and
// start time) and a number that this process holds registered while the job runs: the next build or
// map open, in this process or another, tells a running job's files from those of a job whose process
// has died, however the pids have been given out since.
class MapFileJob {
public:
    MapFileJob();
    ~MapFileJob();
    MapFileJob(const MapFileJob&) = delete;
    MapFileJob& operator=(const MapFileJob&) = delete;

    // `path` (relative to the user data folder) followed by the job's own suffix.
    std::string newName(const std::string& path) const;
    std::string previousName(const std::string& path) const;

private:
    std::string token;
    unsigned number;
};

// What jobs whose process died left beside the map's files: a job that died between replacing the
// cache and the picture is completed (its picture put in place) or, when that cannot be done, undone
// (the previous cache put back), so that the pair comes from one build; then every file of such a job
// goes. The files of jobs still running, in this process or another, stay. Runs at every build's start
// and every map open, on their threads; it throws nothing, and says in the log only what it cannot
// put right.
void recoverMapFiles(ISoundMapSupport& support);

}  // namespace obel
