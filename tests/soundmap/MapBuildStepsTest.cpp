// A whole map build on a stand-in plug-in: the files each stop and each failure leaves (the previous
// pair, or the new one whole), and a cancel during a slow walk.
#include "soundmap/MapBuildSteps.h"

#include "platform/LockFile.h"
#include "presets/CJuceFileIO.h"
#include "soundmap/CBasicScalerEngine.h"
#include "soundmap/MapFileJob.h"
#include "soundmap/PresetMapData.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace obel {
namespace {

using test::FakeSoundMapSupport;
using test::TempDataFolder;

constexpr const char* kOldCache = "1001001,0,1.000000e+01,2.000000e+01,0,0,Older,Map\n";
constexpr const char* kOldBackground = "an older picture";

const std::vector<std::string> kStatusTexts = {"Analysing all presets (1-2 min.)...",
                                               "Placing presets on map (~10 min.)...",
                                               "Computing map background (~5 min.)...", "Completed !"};

// The map's pair as a previous build left it.
void writeOldPair(const TempDataFolder& folder) {
    test::writeBytes(folder.path("save/presetCache.dat"), kOldCache);
    test::writeBytes(folder.path("save/mapBackground.png"), kOldBackground);
}

// Which pair the folder holds: "old" (as writeOldPair left it), "new" (a cache whose names are said
// whole and exact, of `presets` entries, and a PNG), or what each file is; and nothing else beside them but the library's version kept with the
// cache.
std::string pairIn(const TempDataFolder& folder, int presets) {
    const std::string cache = test::readBytes(folder.path("save/presetCache.dat"));
    const std::string picture = test::readBytes(folder.path("save/mapBackground.png"));
    const bool oldCache = cache == kOldCache, oldPicture = picture == kOldBackground;
    const bool newCache = cache.rfind(std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n", 0) == 0 &&
                          std::count(cache.begin(), cache.end(), '\n') == 2 + presets;
    const bool newPicture = picture.substr(1, 3) == "PNG";
    std::string files;
    for (const std::string& name : test::listTree(folder.path("save")))
        if (name != "presetCache.dat" && name != "mapBackground.png" && name != "presetCache.version")
            files += " and " + name;
    if (oldCache && oldPicture) return "old" + files;
    if (newCache && newPicture) return "new" + files;
    return "cache " +
           (oldCache   ? std::string("old")
            : newCache ? "new"
                       : "[" + cache + "]") +
           ", picture " +
           (oldPicture   ? "old"
            : newPicture ? "new"
                         : "[" + picture + "]") +
           files;
}

TEST(MapBuild, StepsAndThePairEachStopLeaves) {
    const struct {
        int stopBefore;  // -1 runs to the end
        MapBuildResult::End end;
        int step;
        const char* pair;
    } cases[] = {
        {0, MapBuildResult::End::stopped, 0, "old"},
        {1, MapBuildResult::End::stopped, 1, "old"},
        {2, MapBuildResult::End::stopped, 2, "old"},
        {3, MapBuildResult::End::completed, 3, "new"},  // nothing is asked once the pair is replaced
        {-1, MapBuildResult::End::completed, 3, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopBefore);
        TempDataFolder folder;
        writeOldPair(folder);
        FakeSoundMapSupport support(test::fakeLibrary(6));
        std::vector<std::pair<int, std::string>> steps;
        MapBuildHooks hooks;
        hooks.shouldStop = [&](int step) { return c.stopBefore >= 0 && step >= c.stopBefore; };
        hooks.stepStarted = [&](int step, double progress, const char* status) {
            EXPECT_DOUBLE_EQ(progress, step * 0.25);
            steps.emplace_back(step, status);
        };
        const MapBuildResult result = runMapBuild(support, hooks);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.step, c.step);
        ASSERT_EQ(static_cast<int>(steps.size()), c.end == MapBuildResult::End::completed ? 4 : c.step);
        for (std::size_t k = 0; k < steps.size(); ++k) EXPECT_EQ(steps[k].second, kStatusTexts[k]);
        EXPECT_EQ(pairIn(folder, 6), c.pair);
        EXPECT_EQ(support.lock.count(), 0);
    }
}

// The background step asks for the stop before it renders, between entries while it renders, and
// once both new files are written, before they replace the pair: a stop at any of these leaves the
// previous pair, and nothing beside it.
TEST(MapBuild, AStopDuringTheBackgroundLeavesThePreviousPair) {
    auto run = [](int stopAtAsk, int& asksOfTheBackground) {
        FakeSoundMapSupport support(test::fakeLibrary(30));
        MapBuildHooks hooks;
        asksOfTheBackground = 0;
        hooks.shouldStop = [&](int step) { return step == 2 && ++asksOfTheBackground == stopAtAsk; };
        return runMapBuild(support, hooks);
    };
    int asks = 0;
    {
        TempDataFolder folder;
        writeOldPair(folder);
        ASSERT_TRUE(run(-1, asks).completed());
        ASSERT_GE(asks, 30) << "an ask per entry at least";
    }
    for (int stopAt : {1, 2, asks / 2, asks}) {
        SCOPED_TRACE(stopAt);
        TempDataFolder folder;
        writeOldPair(folder);
        int asked = 0;
        const MapBuildResult result = run(stopAt, asked);
        EXPECT_EQ(result.end, MapBuildResult::End::stopped);
        EXPECT_EQ(result.step, 2);
        EXPECT_EQ(asked, stopAt) << "no ask after the stop";
        EXPECT_EQ(pairIn(folder, 30), "old");
    }
}

// An engine whose placing fails as a failing solver or a failed allocation would.
class FailingEngine : public CMDSScalerEngine {
public:
    enum class Failure { solverError, noMemory, noConvergence };
    explicit FailingEngine(Failure failure) : failure(failure) {
        if (failure == Failure::noConvergence)
            for (SolverAttempt& attempt : solverAttempts) attempt = {attempt.lanczosVectors, 3, 0.0};
    }
    bool computeDistances(VectorRows& rows, const std::vector<FeatureVector>& vectors,
                          const StopRequest& stop) override {
        if (failure == Failure::noMemory) throw std::bad_alloc();
        return CMDSScalerEngine::computeDistances(rows, vectors, stop);
    }
    bool decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues, const VectorRows& rows,
                   const StopRequest& stop) override {
        if (failure == Failure::solverError) throw std::runtime_error("TridiagEigen: eigen decomposition failed");
        return CMDSScalerEngine::decompose(eigenvectors, eigenvalues, rows, stop);
    }

private:
    Failure failure;
};

// Refuses to open files for writing (by a part of their paths) or to replace files (by the end of the
// path replaced), as a full disk, a locked folder or a file held by another program would.
class RefusingFileIO : public CJuceFileIO {
public:
    RefusingFileIO(const PathSettings& settings, std::vector<std::string> refusedWrites,
                   std::vector<std::string> refusedReplaces)
        : CJuceFileIO(settings), refusedWrites(std::move(refusedWrites)), refusedReplaces(std::move(refusedReplaces)) {}
    int openInDataFolder(const char* path, const char* mode) override {
        if (std::string(mode).find('w') != std::string::npos && holdsOneOf(path, refusedWrites)) return kFileOpenFailed;
        return CJuceFileIO::openInDataFolder(path, mode);
    }
    int replaceFile(const char* from, const char* to) override {
        return endsWithOneOf(to, refusedReplaces) ? kFileOperationFailed : CJuceFileIO::replaceFile(from, to);
    }

private:
    static bool holdsOneOf(const std::string& path, const std::vector<std::string>& parts) {
        for (const std::string& part : parts)
            if (path.find(part) != std::string::npos) return true;
        return false;
    }
    static bool endsWithOneOf(const std::string& path, const std::vector<std::string>& ends) {
        for (const std::string& end : ends)
            if (path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0) return true;
        return false;
    }
    std::vector<std::string> refusedWrites, refusedReplaces;
};

// A build that fails in any step ends as a stopped one does, saying why: the previous pair stays
// whole, and nothing is left beside it. Nothing it throws leaves runMapBuild.
TEST(MapBuild, AFailedBuildLeavesThePreviousPair) {
    using Failure = FailingEngine::Failure;
    const struct {
        const char* what;
        const char* failingCall;
        bool outOfMemory;
        int engineFailure;  // a Failure, or -1 for the engine of the build
        std::vector<std::string> refusedWrites, refusedReplaces;
        bool oldPair;  // false: the folder holds only the old picture
        int step;
        const char* failure;  // the start of what the result says
        const char* pair;
    } cases[] = {
        {"a call of the walk throws", "getPresetProgram", false, -1, {}, {}, true, 0, "getPresetProgram", "old"},
        {"an allocation of the walk fails", "getPresetName", true, -1, {}, {}, true, 0, "not enough memory", "old"},
        {"the eigen solver fails", "", false, int(Failure::solverError), {}, {}, true, 1, "TridiagEigen", "old"},
        {"an allocation of the placing fails",
         "",
         false,
         int(Failure::noMemory),
         {},
         {},
         true,
         1,
         "not enough memory",
         "old"},
        {"the eigenpairs do not converge",
         "",
         false,
         int(Failure::noConvergence),
         {},
         {},
         true,
         1,
         "the eigen solver found the map's two axes in none",
         "old"},
        {"the new picture cannot be written",
         "",
         false,
         -1,
         {"mapBackground.png.new"},
         {},
         true,
         2,
         "the background picture cannot be written",
         "old"},
        {"the new cache cannot be written",
         "",
         false,
         -1,
         {"presetCache.dat.new"},
         {},
         true,
         2,
         "the cache file cannot be written",
         "old"},
        {"the previous cache cannot be kept aside",
         "",
         false,
         -1,
         {"presetCache.dat.previous"},
         {},
         true,
         2,
         "the previous cache file cannot be kept aside",
         "old"},
        {"the cache cannot be replaced",
         "",
         false,
         -1,
         {},
         {"presetCache.dat"},
         true,
         2,
         "the cache file cannot be replaced",
         "old"},
        {"the picture cannot be replaced: the previous cache is put back",
         "",
         false,
         -1,
         {},
         {"mapBackground.png"},
         true,
         2,
         "the background picture cannot be replaced; the previous map stays",
         "old"},
        {"the picture cannot be replaced where there was no cache: the new one goes",
         "",
         false,
         -1,
         {},
         {"mapBackground.png"},
         false,
         2,
         "the background picture cannot be replaced; the previous map stays",
         "cache [], picture old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataFolder folder;
        if (c.oldPair)
            writeOldPair(folder);
        else
            test::writeBytes(folder.path("save/mapBackground.png"), kOldBackground);
        FakeSoundMapSupport support(test::fakeLibrary(8));
        support.failingCall = c.failingCall;
        support.failingCallRunsOutOfMemory = c.outOfMemory;
        MapBuildHooks hooks;
        if (c.engineFailure >= 0)
            hooks.engine = [&] { return std::make_unique<FailingEngine>(static_cast<Failure>(c.engineFailure)); };
        setFileIOFactory([&](const PathSettings& settings) {
            return std::make_unique<RefusingFileIO>(settings, c.refusedWrites, c.refusedReplaces);
        });
        const MapBuildResult result = runMapBuild(support, hooks);
        setFileIOFactory(nullptr);
        EXPECT_EQ(result.end, MapBuildResult::End::failed);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.failure.rfind(c.failure, 0), 0u) << result.failure;
        EXPECT_EQ(pairIn(folder, 8), c.pair);
        EXPECT_EQ(support.lock.count(), 0);
    }
}

// The previous cache is kept aside while the pair is replaced; when neither the new picture can be
// replaced nor that cache put back, the map is left with new positions on the previous picture, and
// the build says so and where the previous cache is. Both files stay, and the next map open (once
// the file layer replaces again) puts the new pair in place.
TEST(MapBuild, APictureThatCannotBeReplacedNorTheCachePutBackIsSaid) {
    TempDataFolder folder;
    writeOldPair(folder);
    FakeSoundMapSupport support(test::fakeLibrary(8));
    // The put-back replaces the cache a second time: refused once the new cache is in place.
    int cacheReplaces = 0;
    class SecondCacheReplaceRefused : public RefusingFileIO {
    public:
        SecondCacheReplaceRefused(const PathSettings& settings, int& replaces)
            : RefusingFileIO(settings, {}, {"mapBackground.png"}), replaces(replaces) {}
        int replaceFile(const char* from, const char* to) override {
            if (std::string(to).find("presetCache.dat") != std::string::npos && ++replaces > 1)
                return kFileOperationFailed;
            return RefusingFileIO::replaceFile(from, to);
        }

    private:
        int& replaces;
    };
    setFileIOFactory([&](const PathSettings& settings) {
        return std::make_unique<SecondCacheReplaceRefused>(settings, cacheReplaces);
    });
    const MapBuildResult result = runMapBuild(support, {});
    setFileIOFactory(nullptr);
    EXPECT_EQ(result.end, MapBuildResult::End::failed);
    EXPECT_NE(result.failure.find("nor the previous cache file put back"), std::string::npos) << result.failure;
    const std::vector<std::string> files = test::listTree(folder.path("save"));
    ASSERT_EQ(files.size(), 4u);
    const std::string newPicture = files[1], previousCache = files[3];
    EXPECT_EQ(pairIn(folder, 8), "cache new, picture old and " + newPicture + " and " + previousCache);
    EXPECT_EQ(newPicture.rfind("mapBackground.png.new-", 0), 0u);
    EXPECT_EQ(previousCache.rfind("presetCache.dat.previous-", 0), 0u);
    EXPECT_NE(result.failure.find(previousCache), std::string::npos) << "the failure says where the cache is";
    EXPECT_EQ(test::readBytes(folder.path("save/" + previousCache)), kOldCache);

    recoverMapFiles(support);
    EXPECT_EQ(pairIn(folder, 8), "new");
}

TEST(MapBuild, CancelDuringASlowWalkEndsSoonWithoutFiles) {
    TempDataFolder folder;
    FakeSoundMapSupport support(test::fakeLibrary(100));
    support.loadTime = std::chrono::milliseconds(50);
    std::atomic<bool> cancelled{false};
    MapBuildHooks hooks;
    hooks.shouldStop = [&](int) { return cancelled.load(); };

    std::atomic<bool> finished{false};
    MapBuildResult result;
    std::thread worker([&] {
        result = runMapBuild(support, hooks);
        finished = true;
    });
    while (support.loadsDone < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(support.lock.count(), 0) << "the walk leaves the audio playing";
    const auto cancelAt = std::chrono::steady_clock::now();
    cancelled = true;
    worker.join();
    const auto took = std::chrono::steady_clock::now() - cancelAt;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(result.end, MapBuildResult::End::stopped);
    EXPECT_EQ(result.step, 0);
    EXPECT_LT(support.loadsDone.load(), 100);
    EXPECT_EQ(support.lock.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/presetCache.dat")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/mapBackground.png")));
}

// ---- What a build whose process died leaves, put right at the next build or map open ----

// As a build writes it: its names said whole and exact, then its entries.
const std::string kNewerCache = std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n" +
                                "1001001,1,1.000000e+01,2.000000e+01,0,0,Newer,Map\n"
                                "1001002,1,3.000000e+01,4.000000e+01,0,0,Newest,Map\n";
constexpr const char* kNewerPicture = "\x89PNG, a newer picture";

// The token of a job in the tests below, and the name of its lock file.
constexpr const char* kToken = "0123456789abcdef";
std::string lockFileOf(const std::string& token) { return "presetCache.dat.job-" + token; }

// Another process that holds the lock on a file, as a job's process holds its lock file, until it is
// killed (as a crash ends it).
class LockHoldingProcess {
public:
    explicit LockHoldingProcess(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            // Only calls safe in the child of a process with threads.
            const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            const char byte = descriptor >= 0 && ::flock(descriptor, LOCK_EX) == 0 ? 'y' : 'n';
            [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
            for (;;) ::pause();
        }
        char byte = 0;
        holds = pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHoldingProcess() { kill(); }
    LockHoldingProcess(const LockHoldingProcess&) = delete;
    LockHoldingProcess& operator=(const LockHoldingProcess&) = delete;

    void kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool holds = false;

private:
    pid_t pid = -1;
};

// The files in the save folder beside the map's pair.
std::vector<std::string> leftovers(const TempDataFolder& folder) {
    std::vector<std::string> names;
    for (const std::string& name : test::listTree(folder.path("save")))
        if (name != "presetCache.dat" && name != "mapBackground.png") names.push_back(name);
    return names;
}

// A job's files are left alone while its lock is held, by this process or another, and go once
// nothing holds it, or its lock file is missing; a lock file that nothing holds goes as well.
TEST(MapFileRecovery, TheFilesOfAJobStayWhileItsLockIsHeldAndGoOnceItIsFree) {
    enum class Lock { heldHere, heldElsewhere, ofAKilledProcess, free, missing };
    const struct {
        const char* whose;
        std::string token;
        Lock lock;
        bool files;  // false: the lock file alone
        bool kept;
    } cases[] = {
        {"a job that runs in this process", kToken, Lock::heldHere, true, true},
        {"a job that runs in another process", kToken, Lock::heldElsewhere, true, true},
        {"a job whose process was killed", kToken, Lock::ofAKilledProcess, true, false},
        {"a job whose lock nothing holds", kToken, Lock::free, true, false},
        {"a job whose lock file is missing", kToken, Lock::missing, true, false},
        {"a job named by its process, as earlier versions named it", "4242-171717-3", Lock::missing, true, false},
        {"a job that runs and has written nothing yet", kToken, Lock::heldElsewhere, false, true},
        {"a job that died before its first file", kToken, Lock::free, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whose);
        TempDataFolder folder;
        writeOldPair(folder);
        // A job that died while it kept the previous cache aside: both new files whole.
        std::vector<std::string> files;
        if (c.files)
            files = {"mapBackground.png.new-" + c.token, "presetCache.dat.new-" + c.token,
                     "presetCache.dat.previous-" + c.token + ".part-12-3"};
        for (const std::string& file : files) test::writeBytes(folder.path("save/" + file), "left");
        const std::string lockFile = folder.path("save/" + lockFileOf(c.token));
        if (c.lock != Lock::missing) files.push_back(lockFileOf(c.token));
        HeldLockFile here;
        std::optional<LockHoldingProcess> elsewhere;
        if (c.lock == Lock::heldHere) here = HeldLockFile(lockFile);
        if (c.lock == Lock::heldElsewhere || c.lock == Lock::ofAKilledProcess) {
            elsewhere.emplace(lockFile);
            ASSERT_TRUE(elsewhere->holds);
        }
        if (c.lock == Lock::ofAKilledProcess) elsewhere->kill();
        if (c.lock == Lock::free) test::writeBytes(lockFile, "");

        FakeSoundMapSupport support(test::fakeLibrary(2));
        recoverMapFiles(support);
        std::vector<std::string> expected = c.kept ? files : std::vector<std::string>{};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(leftovers(folder), expected);
        std::string beside;
        for (const std::string& name : expected) beside += " and " + name;
        EXPECT_EQ(pairIn(folder, 2), "old" + beside);
    }
}

// Two instances of one process: a job that runs in the one is left alone when the other opens its
// map or builds; once it has ended, what it left goes.
TEST(MapFileRecovery, AJobOfThisProcessIsLeftAloneWhileItRuns) {
    TempDataFolder folder;
    writeOldPair(folder);
    FakeSoundMapSupport support(test::fakeLibrary(2));
    std::string file;
    {
        const MapFileJob running(support);
        ASSERT_TRUE(running.locked());
        file = running.newName("mapBackground.png") + ".part-1-1";
        test::writeBytes(folder.path("save/" + file), "being written");
        const std::string lockFile = lockFileOf(running.newName("").substr(std::string(".new-").size()));
        recoverMapFiles(support);
        EXPECT_EQ(leftovers(folder), (std::vector<std::string>{file, lockFile}));
    }
    recoverMapFiles(support);
    EXPECT_TRUE(leftovers(folder).empty());
    EXPECT_EQ(pairIn(folder, 2), "old");
}

// A job that died at each point of its writing: the pair is the previous one, or the new one whole
// when the job had replaced the cache; nothing of the job stays.
TEST(MapFileRecovery, APairIsAlwaysFromOneBuildAfterAJobDiedAnywhere) {
    auto named = [&](const char* file, const char* suffix) { return std::string(file) + suffix + kToken; };
    const std::string newPicture = named("mapBackground.png", ".new-"), newCache = named("presetCache.dat", ".new-");
    const std::string previousCache = named("presetCache.dat", ".previous-");
    const struct {
        const char* when;
        bool cacheReplaced, pictureReplaced;
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes
        bool pictureRefused;                                     // the file layer refuses to replace the picture
        const char* pair;
    } cases[] = {
        {"writing the picture", false, false, {{newPicture + ".part-5-0", "\x89PNG"}}, false, "old"},
        {"writing the cache",
         false,
         false,
         {{newPicture, kNewerPicture}, {newCache + ".part-5-1", "1001001,"}},
         false,
         "old"},
        {"keeping the previous cache aside",
         false,
         false,
         {{newPicture, kNewerPicture}, {newCache, kNewerCache}, {previousCache + ".part-5-2", "1001"}},
         false,
         "old"},
        {"before replacing the cache",
         false,
         false,
         {{newPicture, kNewerPicture}, {newCache, kNewerCache}, {previousCache, kOldCache}},
         false,
         "old"},
        {"between the two replacements",
         true,
         false,
         {{newPicture, kNewerPicture}, {previousCache, kOldCache}},
         false,
         "new"},
        {"between the two replacements, the new picture refused",
         true,
         false,
         {{newPicture, kNewerPicture}, {previousCache, kOldCache}},
         true,
         "old"},
        {"after both replacements", true, true, {{previousCache, kOldCache}}, false, "new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        TempDataFolder folder;
        test::writeBytes(folder.path("save/presetCache.dat"), c.cacheReplaced ? kNewerCache : kOldCache);
        test::writeBytes(folder.path("save/mapBackground.png"), c.pictureReplaced ? kNewerPicture : kOldBackground);
        for (const auto& [name, bytes] : c.files) test::writeBytes(folder.path("save/" + name), bytes);
        test::writeBytes(folder.path("save/" + lockFileOf(kToken)), "");  // nothing holds it
        if (c.pictureRefused)
            setFileIOFactory([](const PathSettings& settings) {
                return std::make_unique<RefusingFileIO>(settings, std::vector<std::string>{},
                                                        std::vector<std::string>{"mapBackground.png"});
            });
        FakeSoundMapSupport support(test::fakeLibrary(2));
        recoverMapFiles(support);
        setFileIOFactory(nullptr);
        EXPECT_EQ(pairIn(folder, 2), c.pair);
    }
}

}  // namespace
}  // namespace obel
