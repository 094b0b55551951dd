// The shim's log engine: level test, line format, rings and writer, configuration files, date
// texts of the output file, and engine release while other threads log.
#include "aaxshim/src/CLog.h"
#include "tests/aaxshim/ShimTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <thread>

namespace obel::shimtest {
namespace {

// This is shared by every test and read through FakeClock, so the engines see a time the test
// sets. SetUp resets it because one test moves it forward.
int64_t fakeNow = 0;
int64_t FakeClock() { return fakeNow; }

// This gives seconds since the Unix epoch times 10^7, that is 100-ns ticks. timegm reads the
// fields as UTC. For example, 2026-12-13 03:53:12 enters as tm_year 126 and tm_mon 11.
int64_t FileTimeUtc(int year, int month, int day, int hour, int minute, int second) {
    std::tm moment{};
    moment.tm_year = year - 1900;
    moment.tm_mon = month - 1;
    moment.tm_mday = day;
    moment.tm_hour = hour;
    moment.tm_min = minute;
    moment.tm_sec = second;
    return static_cast<int64_t>(timegm(&moment)) * 10000000;
}

// Each engine of these tests lives with its own HOME and ProgramData and a silent default load.
class LogEngine : public testing::Test {
protected:
    void SetUp() override {
        UseHome(folder);
        // With TZ set to UTC, the engine's date text matches the UTC times built by FileTimeUtc,
        // whichever zone the machine uses. tzset makes the change take effect.
        setenv("TZ", "UTC", 1);
        tzset();
        // Output file names carry this moment as "2026_Dec_13_03-53-12".
        fakeNow = FileTimeUtc(2026, 12, 13, 3, 53, 12);
    }

    // Loads text as a configuration into a fresh engine; answers what the engine reported.
    std::string Load(CLog& log, const std::string& text) {
        // Every call overwrites the same file, so an engine that loads twice reads the second
        // text.
        const std::string path = folder / "case.conf";
        writeBytes(path, text);
        // The capture is made before LoadConf and read after it, so it holds exactly what this
        // load wrote.
        CapturedCout captured;
        log.LoadConf(path);
        return captured.Text();
    }

    TempFolder folder;
};

TEST_F(LogEngine, ConfigurationLinesGiveCategoriesLevelsAndMessages) {
    struct Case {
        const char* name;
        std::string text;
        // The transparent comparator has to match the map type that Categories returns, or
        // EXPECT_EQ cannot compare them.
        std::map<std::string, int, std::less<>> categories;
        const char* report;  // a text the loader must write, or ""
    };
    // The 300-character line is too long for the reader. The case then checks that reading stops
    // there, so "process debug" after it never enters the table.
    const std::string longLine(300, 'x');
    // The expected numbers give the level values seen here: debug 0, info 1, notice 2 and error 4.
    // An unknown level name such as "Info" also ends up at 4.
    const Case cases[] = {
        {"one category", "description info\n", {{"description", 1}}, "## Category : description  level : info"},
        {"debug-all lowers what follows", "DebugAllFlag 1\nprocess error\n", {{"process", 0}}, "## DebugAllFlag : 1"},
        {"debug-all leaves what came before", "process error\nDebugAllFlag 1\n", {{"process", 4}}, ""},
        {"indented slashes are a category", "  // info\n", {{"//", 1}}, ""},
        {"comment and blank lines", "// gui debug\n\n \t \nmidi notice\n", {{"midi", 2}}, ""},
        {"level names are case-sensitive", "gui Info\n", {{"gui", 4}}, "Log level Info not existing."},
        {"three tokens are not well-formed",
         "OutputFile /a b/c.txt\n",
         {},
         "## WARNING : this line is ignored as not well-formed OutputFile /a b/c.txt"},
        {"first line of a category wins", "gui info\ngui error\n", {{"gui", 1}}, ""},
        {"carriage returns ignored", "gui\tnotice\r\nprocess debug\r\n", {{"gui", 2}, {"process", 0}}, ""},
        {"a long line ends the reading",
         "gui info\n" + longLine + "\nprocess debug\n",
         {{"gui", 1}},
         "## WARNING : this line is ignored as not well-formed"},
        {"debug-all needs digits", "DebugAllFlag x1\nprocess error\n", {{"process", 4}}, ""},
        {"what follows the first MiB is ignored",
         std::string(CLog::kMaxConfBytes, '\n') + "gui info\n",
         {},
         "## WARNING : only the first 1048576 bytes of the configuration are read, the rest is ignored"},
        {"the first MiB is read",
         "gui info\n" + std::string(CLog::kMaxConfBytes, '\n'),
         {{"gui", 1}},
         "## WARNING : only the first 1048576 bytes"},
        {"a file of one MiB is read whole",
         std::string(CLog::kMaxConfBytes - 9, '\n') + "gui info\n",
         {{"gui", 1}},
         "## Category : gui          level : info"},
    };
    // A fresh engine per case keeps one case's table and DebugAllFlag out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLog log(FakeClock);
        const std::string report = Load(log, c.text);
        EXPECT_EQ(log.Categories(), c.categories);
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
    }
}

// Each case first loads one category and then a failing load. This shows a failed load empties the
// table rather than keeping the old one.
TEST_F(LogEngine, LoadReplacesTheTableAndReportsMissingFiles) {
    struct Case {
        const char* name;
        std::string path;
        const char* report;
    };
    const Case cases[] = {
        {"missing file", folder / "absent.conf", "not found."},
        {"empty path", "", "#### Log conf file empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLog log(FakeClock);
        Load(log, "gui info\n");
        ASSERT_EQ(log.Categories().size(), 1u);
        CapturedCout captured;
        log.LoadConf(c.path);
        EXPECT_TRUE(log.Categories().empty());
        EXPECT_NE(captured.Text().find(c.report), std::string::npos) << captured.Text();
        // With no category left, even the highest level, LOG_ASSERT, is off.
        EXPECT_FALSE(log.IsEnabled("gui", LOG_ASSERT));
    }
}

// A level passes when it is at or above the category's threshold, here info. Category names match
// case-sensitively, and a category missing from the table is off at every level.
TEST_F(LogEngine, LevelTestFollowsTheCategoryThreshold) {
    CLog log(FakeClock);
    Load(log, "process info\n");
    const struct {
        const char* category;
        int level;
        bool enabled;
    } cases[] = {
        {"process", LOG_DEBUG, false}, {"process", LOG_INFO, true}, {"process", LOG_ERROR, true},
        {"process", LOG_ASSERT, true}, {"gui", LOG_ASSERT, false},  {"Process", LOG_ERROR, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log.IsEnabled(c.category, c.level), c.enabled) << c.category << " " << c.level;
}

TEST_F(LogEngine, DateTextsOfTheOutputFile) {
    const struct {
        int64_t time;
        const char* text;
    } cases[] = {
        {FileTimeUtc(2026, 12, 13, 3, 53, 12), "2026_Dec_13_03-53-12"},
        {FileTimeUtc(2026, 12, 3, 3, 53, 12), "2026_Dec__3_03-53-12"},
        {FileTimeUtc(2027, 1, 1, 0, 0, 0), "2027_Jan__1_00-00-00"},
        {FileTimeUtc(2030, 7, 31, 23, 59, 59), "2030_Jul_31_23-59-59"},
    };
    // Single-digit days are padded with an underscore, so day 3 reads "__3" after "Dec". Hours,
    // minutes and seconds are zero-padded to two digits.
    for (const auto& c : cases) EXPECT_EQ(CLog::DateText(c.time), c.text);
}

TEST_F(LogEngine, OutputFileNames) {
    // A bare file name is placed under HOME's Desktop, so that folder must exist for the first
    // case to open.
    fs::create_directories(folder / "Desktop");
    const std::string absolute = folder / "out/log.txt";
    fs::create_directories(folder / "out");
    const struct {
        const char* name;
        std::string conf;
        std::string file;
        bool opens;
    } cases[] = {
        {"bare name goes to the desktop with the date", "OutputFile shim.txt\ndescription info\n",
         folder / "Desktop/shim.txt_2026_Dec_13_03-53-12", true},
        {"a path is used as it is", "OutputFile " + absolute + "\n", absolute, true},
        {"a folder that does not exist", "OutputFile " + (folder / "none/x.txt") + "\n", folder / "none/x.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string report;
        {
            // The capture outlives the engine. When the engine is destroyed, standard output
            // returns to the capture, which is how "after the engine" reaches report.
            CapturedCout captured;
            {
                CLog log(FakeClock);
                const std::string path = folder / "case.conf";
                writeBytes(path, c.conf);
                log.LoadConf(path);
                EXPECT_EQ(log.OutputFileName(), c.file);
                // Written while the engine is alive, so it has to reach the output file when that
                // file opened.
                std::cout << "after the load" << std::endl;
            }
            std::cout << "after the engine" << std::endl;
            report = captured.Text();
        }
        if (c.opens) {
            const std::string written = readBytes(c.file);
            EXPECT_NE(written.find("#### Stdout redirected to file " + c.file), std::string::npos);
            EXPECT_NE(written.find("after the load"), std::string::npos);
            // standard output has its own buffer back before the file closes
            EXPECT_EQ(written.find("after the engine"), std::string::npos);
            EXPECT_NE(report.find("after the engine"), std::string::npos);
        } else {
            EXPECT_NE(report.find("#### Output file not open (" + c.file + ")"), std::string::npos) << report;
        }
    }
}

// The output file is only ever a regular file that is no program or library: anything else is left
// as it is, without waiting for it, and the log stays on standard output.
TEST_F(LogEngine, OutputFilesThatAreNoPlainFileAreLeftAlone) {
    // The running test program itself is one of the targets, taken through its canonical path.
    const std::string program = fs::canonical("/proc/self/exe");
    const std::string library = folder / "library.so", loaded = folder / "loaded.so";
    fs::copy_file(std::string(OBEL_FIXTURE_DIR) + "/fixture_corvane.so", library);
    fs::copy_file(std::string(OBEL_FIXTURE_DIR) + "/fixture_corvane.so", loaded);
    // One copy is mapped into this process and the other is not, so both a loaded and an unloaded
    // library get refused. The mapping stays until after the loop.
    void* handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string link = folder / "link.txt";
    writeBytes(folder / "target.txt", "kept\n");
    fs::create_symlink(folder / "target.txt", link);
    fs::create_directories(folder / "folder");
    const std::string cases[] = {program, loaded, library, pipe, link, folder / "folder"};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        // symlink_status does not follow the link, so the symlink counts as non-regular and its
        // target is checked separately.
        const bool regular = fs::is_regular_file(fs::symlink_status(name));
        const std::string before = regular ? readBytes(name) : "";
        std::string report;
        {
            CLog log(FakeClock);
            report = Load(log, "OutputFile " + name + "\n");
        }
        // A refused name is reported, and standard output is never redirected.
        EXPECT_NE(report.find("#### Output file not open (" + name + ")"), std::string::npos) << report;
        EXPECT_EQ(report.find("#### Stdout redirected"), std::string::npos) << report;
        if (regular) {
            EXPECT_EQ(readBytes(name), before);
        }
    }
    EXPECT_EQ(readBytes(folder / "target.txt"), "kept\n");
    dlclose(handle);
}

TEST_F(LogEngine, TheFirstOpenedOutputFileStays) {
    // The capture is declared before the engine, so it is destroyed after it and takes back the
    // output the engine held while redirected.
    CapturedCout captured;
    CLog log(FakeClock);
    const std::string first = folder / "first.txt", second = folder / "second.txt";
    Load(log, "OutputFile " + first + "\n");
    Load(log, "OutputFile " + second + "\n");
    // The second OutputFile line must not open or create its file once a first one is open.
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST_F(LogEngine, LinesCarryElapsedTimeThreadCategoryAndLevel) {
    const int64_t start = fakeNow;
    CLog log(FakeClock);
    // 10000 ticks make one millisecond, so this moves the clock 12345 ms past the engine's start.
    // The line shows 12345, left-aligned in a seven-character column.
    fakeNow = start + 12345 * 10000LL;
    std::ostringstream message;
    message << "hello";
    const std::string line = log.FormatLine("process", LOG_WARNING, message);
    // The line is made of the elapsed time, a numeric thread id, the category padded to 16
    // characters, the level name and the message.
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\[LOG\] 12345  \| \d+\s* \| process         \| warning \| hello\n)")))
        << line;
    // a new engine counts from its own start
    CLog next(FakeClock);
    // The new engine starts at the already advanced fakeNow, so its elapsed time is 0. The 13
    // characters cover "[LOG] " plus the seven-character time column.
    EXPECT_EQ(next.FormatLine("x", LOG_DEBUG, message).substr(0, 13), "[LOG] 0      ");
}

// Lines of one thread keep their order; the writer drains them to standard output.
TEST_F(LogEngine, RingsKeepEachThreadsOrderAndWarnPastTwentyThreads) {
    std::string written;
    {
        CapturedCout captured;
        {
            CLogBuffers buffers("module");
            for (int i = 0; i < 50; ++i) {
                const std::string line = "line " + std::to_string(i) + "\n";
                // The main thread's 50 lines go into its own ring before any other thread starts.
                // That is why their order can be checked across the whole output.
                buffers.Push(line.data(), static_cast<int>(line.size()));
            }
            std::vector<std::thread> threads;
            for (int t = 0; t < 20; ++t)
                threads.emplace_back([&buffers, t] {
                    const std::string line = "thread " + std::to_string(t) + "\n";
                    buffers.Push(line.data(), static_cast<int>(line.size()));
                });
            for (std::thread& thread : threads) thread.join();
            // StopThread drains the rings and prints "LOG FLUSH DONE module". Only after that is
            // the capture read.
            buffers.StopThread();
        }
        written = captured.Text();
    }
    size_t at = 0;
    for (int i = 0; i < 50; ++i) {
        const size_t found = written.find("line " + std::to_string(i) + "\n", at);
        ASSERT_NE(found, std::string::npos) << i;
        // Each search starts where the previous line was found, so a line written out of order is
        // not found.
        at = found;
    }
    // the main thread holds one slot, so exactly one of the twenty others finds none
    EXPECT_EQ(Count(written, "WARNING : TOO MANY THREADS ARE WORKING TOGETHER- LOG CAN BE CORRUPTED."), 1u);
    for (int t = 0; t < 20; ++t) EXPECT_NE(written.find("thread " + std::to_string(t) + "\n"), std::string::npos) << t;
    EXPECT_NE(written.find("LOG FLUSH DONE module"), std::string::npos);
}

TEST_F(LogEngine, WritingFasterThanTheWriterWarnsAndKeepsTheLine) {
    CapturedCout captured;
    {
        CLogBuffers buffers("module");
        // Stopping the writer first leaves Push to start it again, which sets up the race the next
        // comment describes.
        buffers.StopThread();
        const std::string line(4000, 'a');
        // Push restarts the writer, which drains at most once while six 4000-byte lines go in: one
        // side of that drain holds more than a ring
        for (int i = 0; i < 6; ++i) buffers.Push(line.data(), static_cast<int>(line.size()));
    }
    // The buffers are destroyed at the end of the inner block, so every warning is already in the
    // capture here.
    EXPECT_NE(captured.Text().find(" [WRITE] Writing too fast, no time to read ! Msg: "), std::string::npos);
}

// Releasing the engine while other threads log: they never touch a freed engine, and the next line
// starts a new engine with its banner.
TEST_F(LogEngine, ReleaseWhileAnotherThreadLogs) {
    // The default load of each new engine is expected to read this ProgramData file. It enables
    // debug lines of the "race" category, so every LogDebug call writes and needs a live engine.
    writeBytes(folder / "pd/Corvane/log.conf", "race debug\n");
    std::string written;
    {
        CapturedCout captured;
        std::atomic<bool> stop{false};
        std::thread logger([&stop] {
            // The logger keeps calling LogDebug while the main thread deletes the engine. Each
            // call after a deletion has to create a new engine rather than use the freed one.
            for (int i = 0; !stop.load(); ++i) LogDebug("race", "line ", i);
        });
        for (int round = 0; round < 20; ++round) {
            LogDebug("race", "main ", round);
            // Each of the 20 rounds logs first, which creates an engine if none exists, and then
            // deletes it. That gives at least 20 initialization banners.
            CSingleton<CLog>::DeleteInstance();
        }
        stop.store(true);
        logger.join();
        CSingleton<CLog>::DeleteInstance();
        // After the logger has joined and the last engine is deleted, no retired engine may
        // remain.
        EXPECT_EQ(CSingleton<CLog>::RetiredCount(), 0u);
        written = captured.Text();
    }
    EXPECT_GE(Count(written, "#### Log engine initialization."), 20u);
    // Equal counts show that every engine created, whether by the main thread or the logger, was
    // also destroyed.
    EXPECT_EQ(Count(written, "#### Log engine initialization."), Count(written, "#### Log engine destruction."));
}

}  // namespace
}  // namespace obel::shimtest
