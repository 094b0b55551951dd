// The map files' writers: their names, their register in this process, and what a dead one leaves.
#include "soundmap/MapFileJob.h"

#include "platform/RunningProcess.h"
#include "presets/CCPFileIO.h"
#include "soundmap/ISoundMapSupport.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace obel {

namespace {

constexpr const char* kNewSuffix = ".new-";
constexpr const char* kPreviousSuffix = ".previous-";

// The numbers of the jobs this process runs. A leaf lock: held only to change or read the set. Made
// once and never destroyed, so that a job still running on a thread of a host that quits without
// closing finds it.
struct JobRegister {
    std::mutex mutex;
    unsigned next = 0;
    std::set<unsigned> running;
};

JobRegister& jobRegister() {
    static JobRegister* const jobs = new JobRegister;
    return *jobs;
}

bool runsInThisProcess(unsigned number) {
    JobRegister& jobs = jobRegister();
    const std::lock_guard<std::mutex> lock(jobs.mutex);
    return jobs.running.count(number) != 0;
}

struct JobName {
    ProcessStamp process;
    unsigned number = 0;
};

// "<pid>-<start>-<number>" at the start of `text`; `end` is where it stops.
bool parseToken(const char* text, const char* last, JobName& job, const char*& end) {
    auto field = [&](const char*& cursor, auto& value, bool dash) {
        const auto [stop, error] = std::from_chars(cursor, last, value);
        if (error != std::errc() || stop == cursor || (dash && (stop == last || *stop != '-'))) return false;
        cursor = dash ? stop + 1 : stop;
        return true;
    };
    const char* cursor = text;
    if (!field(cursor, job.process.pid, true) || !field(cursor, job.process.startTicks, true) ||
        !field(cursor, job.number, false))
        return false;
    end = cursor;
    return true;
}

std::string tokenOf(const JobName& job) {
    return std::to_string(job.process.pid) + "-" + std::to_string(job.process.startTicks) + "-" +
           std::to_string(job.number);
}

std::string leafOf(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }
std::string folderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The files a job left, by the kind of each whole one (the file layer's temporaries count only as
// files to delete).
struct LeftFiles {
    JobName job;
    bool newCache = false, newPicture = false, previousCache = false;
    std::vector<std::string> names;  // leaf names in the folder
};

// Whether `name` is "<leaf><suffix><job>" or a temporary beside it ("<leaf><suffix><job>.…"); `whole`
// tells which.
bool namesJobFile(const std::string& name, const std::string& leaf, const char* suffix, JobName& job, bool& whole) {
    const std::string start = leaf + suffix;
    if (name.compare(0, start.size(), start) != 0) return false;
    const char* const last = name.data() + name.size();
    const char* end = nullptr;
    if (!parseToken(name.data() + start.size(), last, job, end)) return false;
    whole = end == last;
    return whole || *end == '.';
}

}  // namespace

MapFileJob::MapFileJob() {
    JobRegister& jobs = jobRegister();
    {
        const std::lock_guard<std::mutex> lock(jobs.mutex);
        number = jobs.next++;
        jobs.running.insert(number);
    }
    token = tokenOf({thisProcessStamp(), number});
}

MapFileJob::~MapFileJob() {
    JobRegister& jobs = jobRegister();
    const std::lock_guard<std::mutex> lock(jobs.mutex);
    jobs.running.erase(number);
}

std::string MapFileJob::newName(const std::string& path) const { return path + kNewSuffix + token; }
std::string MapFileJob::previousName(const std::string& path) const { return path + kPreviousSuffix + token; }

void recoverMapFiles(ISoundMapSupport& support) {
    try {
        const std::string cache = support.getPresetCachePath(), picture = support.getMapBackgroundPath(false);
        const std::string folder = folderOf(cache), cacheLeaf = leafOf(cache), pictureLeaf = leafOf(picture);
        const std::string separator = cache.substr(folder.size(), folder.empty() ? 0 : 1);
        if (folderOf(picture) != folder) return;  // the pair always shares the save folder
        auto file = createFileIO(support.getPathSettings());

        std::map<std::string, LeftFiles> jobs;  // by "<pid>-<start>-<number>"
        for (const std::string& name : file->fileNames(folder.c_str())) {
            JobName job;
            bool whole = false;
            bool LeftFiles::*kind = nullptr;
            if (namesJobFile(name, cacheLeaf, kNewSuffix, job, whole))
                kind = &LeftFiles::newCache;
            else if (namesJobFile(name, pictureLeaf, kNewSuffix, job, whole))
                kind = &LeftFiles::newPicture;
            else if (namesJobFile(name, cacheLeaf, kPreviousSuffix, job, whole))
                kind = &LeftFiles::previousCache;
            else
                continue;
            LeftFiles& left = jobs[tokenOf(job)];
            left.job = job;
            left.names.push_back(name);
            left.*kind = left.*kind || whole;
        }

        const ProcessStamp own = thisProcessStamp();
        for (auto& [token, left] : jobs) {
            const bool ownProcess = left.job.process.pid == own.pid && left.job.process.startTicks == own.startTicks;
            if (ownProcess ? runsInThisProcess(left.job.number) : processMayRun(left.job.process)) continue;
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
        }
    } catch (const std::exception& failure) {
        juce::Logger::writeToLog(juce::String("Sound MAP: the map's leftover files could not be looked at (") +
                                 failure.what() + ")");
    }
}

}  // namespace obel
