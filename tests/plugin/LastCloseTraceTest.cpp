// The host's last close of an instance, traced (strace): no call on the host's thread waits for the
// disk's write-back, which beside other programs' unwritten data takes seconds.
#include "tests/plugin/HostProcess.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace obel {
namespace {

constexpr const char* kLastCloseBegins = "lifecycle_host: the last close begins";
constexpr const char* kLastCloseEnds = "lifecycle_host: the last close ends";

// One completed call of a trace: its thread, name, arguments as strace writes them and result.
struct Call {
    std::string thread;
    std::string name;
    std::string arguments;
    std::string result;
    std::string line;
};

// The calls of `strace -f -o FILE` in the order they completed; a call another thread's interrupted is
// joined with its resumption.
std::vector<Call> readTrace(const std::filesystem::path& file) {
    std::vector<Call> calls;
    std::map<std::string, std::string> unfinished;
    std::ifstream trace(file);
    for (std::string line; std::getline(trace, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string thread = line.substr(0, space);
        std::string rest = line.substr(line.find_first_not_of(' ', space));
        const std::string cut = " <unfinished ...>";
        if (rest.size() >= cut.size() && rest.compare(rest.size() - cut.size(), cut.size(), cut) == 0) {
            unfinished[thread] = rest.substr(0, rest.size() - cut.size());
            continue;
        }
        if (rest.rfind("<... ", 0) == 0) {
            const std::size_t resumed = rest.find("resumed>");
            if (resumed == std::string::npos) continue;
            rest = unfinished[thread] + rest.substr(resumed + 8);
            unfinished.erase(thread);
        }
        const std::size_t open = rest.find('(');
        const std::size_t equals = rest.rfind(" = ");
        if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
        const std::size_t close = rest.rfind(')', equals);
        calls.push_back(
            {thread, rest.substr(0, open), rest.substr(open + 1, close - open - 1), rest.substr(equals + 3), line});
    }
    return calls;
}

// The quoted strings among a call's arguments, unescaped as far as paths need.
std::vector<std::string> quoted(const std::string& arguments) {
    std::vector<std::string> strings;
    for (std::size_t at = arguments.find('"'); at != std::string::npos; at = arguments.find('"', at + 1)) {
        std::string text;
        for (++at; at < arguments.size() && arguments[at] != '"'; ++at) {
            if (arguments[at] == '\\' && at + 1 < arguments.size()) ++at;
            text += arguments[at];
        }
        strings.push_back(text);
    }
    return strings;
}

bool succeeded(const Call& call) { return call.result.rfind("-1", 0) != 0 && call.result.rfind('?', 0) != 0; }

// The calls that wait for the write-back of data to the disk: the flushes, and on ext4 (auto_da_alloc)
// a rename over an existing file and the truncation of one (its close then waits).
TEST(LastCloseTrace, NoCallOnTheHostsThreadWaitsForTheDisk) {
    ASSERT_STRNE(OBEL_STRACE_PATH, "") << "strace is needed: tools/install-deps.sh installs it";
    const std::set<std::string> flushes = {"fsync", "fdatasync", "syncfs", "sync", "sync_file_range", "msync"};
    for (const char* plugin : {OBEL_STEREO_PLUGIN_PATH, OBEL_TEN_OUTPUT_PLUGIN_PATH}) {
        SCOPED_TRACE(plugin);
        test::TempDataFolder folder;
        test::writeFixtureLibrary(folder);
        // A first host leaves the library's files as a host's last close leaves them: the name cache is there.
        expectCleanEnd(runHost(OBEL_LIFECYCLE_HOST_PATH, {"last-close", plugin}), "first host");
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.root))
            if (entry.is_regular_file()) files.insert(entry.path().string());
        ASSERT_TRUE(files.count(folder.path("ambt.dat").string()) == 1) << "no name cache to replace";

        const std::filesystem::path trace = folder.root / "trace";
        expectCleanEnd(runHost(OBEL_STRACE_PATH, {"-f", "-qq", "-s", "65535", "-o", trace.string(), "-e",
                                                  "trace=%file,fsync,fdatasync,syncfs,sync,sync_file_range,msync",
                                                  OBEL_LIFECYCLE_HOST_PATH, "last-close", plugin}),
                       "traced host");

        // Which files exist as each call completes, from the calls of every thread; and what the host's
        // thread calls between the two marks.
        std::string host;
        bool closing = false;
        bool closed = false;
        std::vector<std::string> waiting;
        for (const Call& call : readTrace(trace)) {
            const auto paths = quoted(call.arguments);
            if (call.name == "access" && !paths.empty() && paths[0] == kLastCloseBegins) {
                host = call.thread;
                closing = true;
            } else if (call.name == "access" && !paths.empty() && paths[0] == kLastCloseEnds && call.thread == host) {
                closing = false;
                closed = true;
            }
            const bool onHost = closing && call.thread == host;
            if (onHost && flushes.count(call.name) != 0) waiting.push_back(call.line);
            if (!succeeded(call) || paths.empty()) continue;
            if (call.name == "open" || call.name == "openat" || call.name == "creat") {
                const bool creates = call.name == "creat" || call.arguments.find("O_CREAT") != std::string::npos;
                const bool truncates = call.name == "creat" || call.arguments.find("O_TRUNC") != std::string::npos;
                if (onHost && truncates && files.count(paths[0]) != 0) waiting.push_back(call.line);
                if (creates) files.insert(paths[0]);
            } else if (call.name == "unlink" || call.name == "unlinkat") {
                files.erase(paths[0]);
            } else if ((call.name == "rename" || call.name == "renameat" || call.name == "renameat2") &&
                       paths.size() == 2) {
                if (onHost && files.count(paths[1]) != 0) waiting.push_back(call.line);
                if (files.erase(paths[0]) != 0) files.insert(paths[1]);
            }
        }
        EXPECT_TRUE(closed) << "the trace shows no last close";
        EXPECT_EQ(waiting, std::vector<std::string>{}) << "calls that wait for the disk on the host's thread";
    }
}

}  // namespace
}  // namespace obel
